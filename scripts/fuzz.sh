#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a
# bounded time (default 60 s each), as many at once as there are cores
# (ORVANE_FUZZ_JOBS overrides). Fails on the first finding; the input that
# caused it is left in build/fuzz/artifacts/<target>/, the target's output in
# build/fuzz/logs/<target>.log.
#
#   bash scripts/fuzz.sh [seconds-per-target] [target...]
#
# New corpus entries go to build/fuzz/work/<target>/ (kept between runs); the
# checked-in seeds in fuzz/corpus/<target>/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(parse_input_fuzz format_result_fuzz sweep_fuzz sweep_budget_fuzz sweep_differential_fuzz exact_solution_fuzz fit_fuzz measured_curve_fuzz)

build=build/fuzz  # the fuzz preset's binary directory
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "${targets[@]}"

# Long digit strings matter to the conversion (its accumulator leaves the
# extended range only past 4932 digits), so the text targets may grow large.
declare -A max_len=([parse_input_fuzz]=8192 [format_result_fuzz]=16 [sweep_fuzz]=1024 [sweep_budget_fuzz]=512
  [sweep_differential_fuzz]=512 [exact_solution_fuzz]=65 [fit_fuzz]=1081 [measured_curve_fuzz]=4096)

fuzz_one() {
  local t=$1
  mkdir -p "$build/work/$t" "$build/artifacts/$t"
  exec "$build/fuzz/$t" -max_total_time="$seconds" -max_len="${max_len[$t]:-4096}" \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" "$build/work/$t" "fuzz/corpus/$t"
}

# Each target on a core of its own; a finding stops the others.
jobs=${ORVANE_FUZZ_JOBS:-$(nproc)}
mkdir -p "$build/logs"
declare -A running=()  # pid -> target
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local t=${running[$pid]}
  unset "running[$pid]"
  cat "$build/logs/$t.log"
  if ((status != 0)); then
    echo "fuzz: $t FAILED (status $status); see $build/artifacts/$t/"
    ((${#running[@]})) && kill "${!running[@]}" 2>/dev/null
    wait
    exit 1
  fi
}
for t in "${targets[@]}"; do
  ((${#running[@]} < jobs)) || finish_one
  echo "fuzz: $t for ${seconds}s"
  fuzz_one "$t" >"$build/logs/$t.log" 2>&1 &
  running[$!]=$t
done
while ((${#running[@]})); do finish_one; done
echo "fuzz: no findings"

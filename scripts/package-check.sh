#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree (default:
# build/default), checks it with lintian, installs it into this machine with
# apt-get, runs what it installed, and removes it again. Needs root.
#   bash scripts/package-check.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath "${1:-build/default}")
export DEBIAN_FRONTEND=noninteractive

step() { echo "package-check: $*"; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }

installed() { [[ $(dpkg-query -W -f='${Status}' orvane 2>/dev/null) == "install ok installed" ]]; }

[[ $(id -u) -eq 0 ]] || fail "run as root (it installs and removes the package)"
if installed; then
  fail "orvane is already installed; remove it first (apt-get remove orvane)"
fi

step "building the package in $build_dir"
rm -f "$build_dir"/orvane_*.deb
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/orvane_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  fail "expected one orvane_*.deb, found: ${debs[*]}"
fi
deb=${debs[0]}
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}')

step "lintian $(basename "$deb")"
lintian --fail-on error "$deb" || fail "lintian reports errors"

# From here on the package is on the machine: take it off again whatever
# happens.
scratch=$(mktemp -d)
cleanup() {
  rm -rf "$scratch"
  if installed; then apt-get remove -y orvane >/dev/null || true; fi
}
trap cleanup EXIT

step "installing"
(cd "$build_dir" && apt-get install -y "./$(basename "$deb")")
installed || fail "dpkg does not list orvane as installed"
for f in "${files[@]}"; do
  [[ -e $f ]] || fail "$f is in the package but not on the machine"
done

step "running orvane-cli"
[[ $(command -v orvane-cli) == /usr/bin/orvane-cli ]] || fail "orvane-cli is not /usr/bin/orvane-cli"
summary=$(orvane-cli)
grep -qxF 'Voc = 0.66 [V]' <<<"$summary" || fail "unexpected summary:"$'\n'"$summary"
grep -qxF 'FF = 0.761413' <<<"$summary" || fail "unexpected summary:"$'\n'"$summary"
status=0
orvane-cli --Rs abc >/dev/null 2>&1 || status=$?
((status == 1)) || fail "orvane-cli --Rs abc exited with $status, not 1"

step "orvane-cli --batch"
batch=$(printf 'id,S,Jo,Jph,Rs,Rsh,n,T\nx,0.5,1e-13,0.01,10,50000,1,300\n' |
        orvane-cli --batch - --decimal-separator=.)
grep -q '^x,0.65496156' <<<"$batch" || fail "unexpected batch output:"$'\n'"$batch"

if dpkg-deb -c "$deb" | grep '/dist-packages/orvane/' >/dev/null; then
  step "the Python package"
  (cd "$scratch" && /usr/bin/python3 -c '
import orvane, numpy as np
k = orvane.key_points(np.array([0.5, 1.0]), 1e-13, 0.01, 10, 50000, 1, 300)
assert k["Voc"].shape == (2,) and abs(k["Voc"][0] - 0.654961) < 1e-6, k
assert orvane.sweep()["fields"]["FF"] == "0.761413"
assert orvane.__file__.startswith("/usr/lib/python3/dist-packages/"), orvane.__file__
') || fail "python3 -c 'import orvane; ...'"
fi

step "manual page"
[[ $(man -w orvane-cli) == /usr/share/man/man1/orvane-cli.1.gz ]] || fail "man -w orvane-cli"
MANPAGER=cat MANWIDTH=80 man orvane-cli 2>/dev/null | grep 'TRACE FORMAT' >/dev/null ||
  fail "man orvane-cli does not show the page"

step "linking the installed library"
cmake -S "$source_dir/tests/consumer" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH=/usr -DORVANE_EXPECTED_PREFIX=/usr >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/orvane_consumer" | grep -qxF 'Voc = 0.66' || fail "the consumer's output"

if [[ -e /usr/bin/orvane ]]; then
  step "desktop program files"
  desktop-file-validate /usr/share/applications/orvane.desktop || fail "desktop entry"
  for f in /usr/share/icons/hicolor/32x32/apps/orvane.png \
           /usr/share/icons/hicolor/scalable/apps/orvane.svg /usr/share/pixmaps/orvane.xpm; do
    [[ -f $f ]] || fail "$f is missing"
  done
fi

if [[ -d build/wasm/web ]]; then
  step "web page"
  for f in index.html app.js chart.js worker.js style.css orvane.js; do
    [[ -f /usr/share/orvane/web/$f ]] || fail "/usr/share/orvane/web/$f is missing"
  done
fi

step "removing"
apt-get remove -y orvane
! installed || fail "orvane is still installed"
hash -r
! command -v orvane-cli >/dev/null || fail "orvane-cli is still on the PATH"
for f in "${files[@]}"; do
  [[ ! -e $f ]] || fail "$f is still there after removal"
done
step "passed"

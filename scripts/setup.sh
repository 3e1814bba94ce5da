#!/usr/bin/env bash
# Installs what the build needs from Debian 12's packages (as root, only what
# is missing), then configures and builds.
#
#   bash scripts/setup.sh app   the desktop program only: its packages, then
#                               the default preset's `orvane` target
#   bash scripts/setup.sh       everything the test suite needs, then the
#                               default preset, the arm64 cross build
#                               (tests under qemu user emulation) and the
#                               wasm preset (the web page, its tests' npm
#                               packages from tests/web/package-lock.json)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-all}
if [[ $mode != app && $mode != all ]]; then
  echo "usage: bash scripts/setup.sh [app]" >&2
  exit 2
fi

# The desktop program (the header-only libraries of the command-line tool
# and of the fit are part of every configure).
app_packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev libeigen3-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev qt6-translations-l10n
  fonts-ipafont-gothic fonts-ipafont-mincho
)
# The test suite, benchmarks, package checks and fuzzing.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libmpfr-dev libgmp-dev python3-mpmath
  python3-dev pybind11-dev python3-numpy python3-pytest
  python3-pandas python3-dask python3-distributed
  xvfb xauth locales openbox x11-utils libxcb1-dev
  dpkg-dev file lintian desktop-file-utils man-db groff-base poppler-utils
  clang-14 libclang-rt-14-dev
)
# The arm64 cross build and its emulator (no binfmt registration needed).
cross_packages=(
  g++-aarch64-linux-gnu qemu-user-static
)
# The web page: emscripten for the module, Node and npm for its tests,
# chromium for the browser test, Python's web server to serve it. Node's own npm is kept where Node comes with
# one (Debian's npm package would conflict with it).
web_packages=(
  emscripten nodejs chromium python3
)
if ! command -v npm >/dev/null; then web_packages+=(npm); fi
packages=("${app_packages[@]}")
if [[ $mode == all ]]; then
  packages+=("${test_packages[@]}" "${cross_packages[@]}" "${web_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing Debian packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [[ $mode == app ]]; then
  cmake --preset default -DBUILD_TESTING=OFF -DORVANE_BUILD_BENCHMARKS=OFF
  cmake --build --preset default --target orvane -j2
  exit 0
fi

# A locale whose decimal separator is "," for the separator tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && [[ $(id -u) -eq 0 ]]; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not build the de_DE.UTF-8 locale" >&2
fi

cmake --preset default -DBUILD_TESTING=ON -DORVANE_BUILD_BENCHMARKS=ON
cmake --build --preset default -j2
cmake --preset arm64
cmake --build --preset arm64
# puppeteer-core drives Debian's chromium and never downloads a browser.
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix tests/web --no-audit --no-fund
cmake --preset wasm
cmake --build --preset wasm

#!/usr/bin/env bash
# Installs what the build needs from Debian 12's packages (as root, only what
# is missing), then configures and builds the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libmpfr-dev libgmp-dev
  python3-dev pybind11-dev python3-numpy python3-pytest
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-ipafont-gothic fonts-ipafont-mincho
  xvfb xauth locales
  dpkg-dev file lintian desktop-file-utils man-db groff-base
  clang-14 libclang-rt-14-dev
)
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

# A locale whose decimal separator is "," for the separator tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && [[ $(id -u) -eq 0 ]]; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not build the de_DE.UTF-8 locale" >&2
fi

cmake --preset default
cmake --build --preset default -j2

#!/usr/bin/env bash
# Builds the web page (the wasm preset, in build/wasm/web) and serves it on
# this machine; the address to open is printed. The page needs nothing from
# the network beyond this server.
#   bash scripts/serve-web.sh [port]
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}
[[ -f build/wasm/CMakeCache.txt ]] || cmake --preset wasm
cmake --build --preset wasm
echo "serve-web: open http://127.0.0.1:$port/index.html"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/wasm/web

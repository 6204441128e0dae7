#!/usr/bin/env bash
# Builds the web page (the converter built to WebAssembly, preset wasm) into build/wasm/site and
# serves that folder on http://localhost:PORT (default 8765) until interrupted.
#   bash scripts/web.sh            build and serve
#   bash scripts/web.sh --build    build only
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
TONEBRIDGE_PACKAGES=("${TONEBRIDGE_WEB_PACKAGES[@]}")
tonebridge_install_deps

# Debian's emscripten runs its JavaScript optimiser with the system's node modules.
export NODE_PATH=/usr/share/nodejs
echo "== web: configure and build (preset wasm)"
cmake --preset wasm >/dev/null
cmake --build --preset wasm --target tonebridge_web
site=build/wasm/site
echo "web: built $(du -sh "$site" | cut -f1) in $site"
if [ "${1:-}" = "--build" ]; then
  exit 0
fi
port="${PORT:-8765}"
echo "web: serving http://localhost:$port/ (Ctrl+C ends)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"

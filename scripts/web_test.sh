#!/usr/bin/env bash
# The web page's test: builds the page (preset wasm) and the command line (preset dev), then
# drives the page in headless Chromium (tests/web/page_test.mjs): files dropped, GD75 with the
# fit, the piano roll, the download compared with the command line's bytes, bad input.
#   bash scripts/web_test.sh [--screenshot FILE]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
screenshot=""
if [ "${1:-}" = "--screenshot" ]; then
  screenshot="$(realpath -m "$2")"
fi
bash scripts/web.sh --build
echo "== web: the command line to compare with (preset dev)"
cmake --preset dev >/dev/null
cmake --build --preset dev --target tonebridge-cli tonebridge_plugins
echo "== web: the browser test's driver (npm ci)"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
echo "== web: the page in headless Chromium"
(cd tests/web && node page_test.mjs "$PWD/../../build/wasm/site" \
  "$PWD/../../build/dev/stage/tonebridge-cli" "$PWD/../../build/dev/stage/plugins" "$PWD/../.." \
  $screenshot)

#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy (every finding an error) on the C++ sources
# of the dev build's compilation database.
#   scripts/tidy.sh            the sources changed since origin/main, or since HEAD~1 without it
#   scripts/tidy.sh BASE       the sources changed since the git revision BASE
#   scripts/tidy.sh --all      every source (what CI runs)
# Exits non-zero when clang-tidy reports any error or warning, or a run of it fails.
# TIDY_JOBS: how many sources are checked at once (default: the processors).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

TIDY="$(command -v clang-tidy-14 || command -v clang-tidy || true)"
if [ -z "$TIDY" ]; then
  echo "tidy: clang-tidy is not installed (apt-get install clang-tidy)" >&2
  exit 2
fi
if [ ! -f build/dev/compile_commands.json ]; then
  cmake --preset dev >/dev/null
fi

# Only sources the dev build compiles have the flags clang-tidy needs.
mapfile -t known < <(python3 -c '
import json, os, sys
root = sys.argv[1]
for entry in json.load(open(os.path.join(root, "build/dev/compile_commands.json"))):
    path = os.path.relpath(entry["file"], root)
    if not path.startswith("build/"):
        print(path)' "$ROOT" | sort -u)

if [ "${1:-}" = "--all" ]; then
  files=("${known[@]}")
else
  base="${1:-}"
  if [ -z "$base" ]; then
    base="$(git rev-parse -q --verify origin/main || git rev-parse HEAD~1)"
  fi
  mapfile -t changed < <(git diff --name-only --diff-filter=d "$(git merge-base "$base" HEAD)" -- '*.cpp' '*.c' | sort -u)
  mapfile -t files < <(comm -12 <(printf '%s\n' "${known[@]}") <(printf '%s\n' "${changed[@]}"))
fi

if [ "${#files[@]}" -eq 0 ] || [ -z "${files[0]}" ]; then
  echo "tidy: no source to check"
  exit 0
fi
total=${#files[@]}
echo "tidy: ${total} source(s)"
start=$SECONDS
jobs="${TIDY_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Each source is checked on its own, its output and exit status kept in a file: the verdict
# is taken from what clang-tidy printed and how each run ended, never from a pipeline's
# status (one run's error must not be lost behind a later command that succeeds).
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
check_one() {
  local status=0
  "$TIDY" -p build/dev --quiet "$2" >"$logs/$1.log" 2>&1 || status=$?
  echo "$status" >"$logs/$1.status"
}
# A line per ten sources checked, and one at least every half minute while a slow source
# (or a busy machine) holds them up.
launched=0
finished=0
said=$SECONDS
reported=0
while [ "$finished" -lt "$total" ]; do
  while [ "$launched" -lt "$total" ] && [ $((launched - finished)) -lt "$jobs" ]; do
    check_one "$launched" "${files[$launched]}" &
    launched=$((launched + 1))
  done
  sleep 1
  finished=$(find "$logs" -name '*.status' | wc -l)
  if [ $((finished / 10)) -gt $((reported / 10)) ] || [ "$finished" -eq "$total" ] ||
    [ $((SECONDS - said)) -ge 30 ]; then
    echo "tidy: ${finished} of ${total} checked ($((SECONDS - start)) s)"
    said=$SECONDS
    reported=$finished
  fi
done
wait

bad=()
for i in "${!files[@]}"; do
  status="$(cat "$logs/$i.status" 2>/dev/null || echo "no status")"
  if [ "$status" != 0 ] || grep -qE ": (error|warning): " "$logs/$i.log"; then
    bad+=("${files[$i]}")
    echo "--- ${files[$i]} (clang-tidy exit status: ${status})" >&2
    grep -E ": (error|warning|note): |^ " "$logs/$i.log" >&2 || cat "$logs/$i.log" >&2
  fi
done
if [ "${#bad[@]}" -ne 0 ]; then
  echo "tidy: FAILED: findings in ${#bad[@]} of ${total} source(s): ${bad[*]}" >&2
  exit 1
fi
echo "tidy: ${total} source(s) clean ($((SECONDS - start)) s)"

#!/usr/bin/env bash
# Runs the tests that only try something when permission bits stop the user, as such a user.
# As root (how CI runs) it makes a throw-away system user, runs them as that user through
# setpriv and removes the user again; as anyone else it runs them as that user. A test that
# skips fails here: these tests are run for the very case the ordinary run skips.
#
#   scripts/unprivileged_tests.sh [BUILD_DIR]      (default build/dev; build it first)
#
# The throw-away user must be able to reach the build: a folder above it that others may not
# pass through (a checkout under /root, say) is opened for passing through (o+x, not reading)
# while the tests run, and closed again afterwards.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build/dev}")"
CHECK_USER=tonebridge-check
# PROGRAM:TEST of every test that needs a user whom permission bits stop (root writes into a
# read-only folder all the same).
TESTS=(
  tests/robustness/safe_output_test:SafeOutput.ReadOnlyFolderKeepsItsFiles
)

work="$(mktemp -d)"
made_user=0
opened=()
cleanup() {
  rm -rf "$work"
  local dir
  for dir in "${opened[@]}"; do
    chmod o-x "$dir" 2>/dev/null || true
  done
  if [ "$made_user" -eq 1 ]; then
    userdel "$CHECK_USER" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# open_path DIR: every folder from / down to DIR that others may not pass through, opened.
open_path() {
  local dir="$1"
  while [ "$dir" != "/" ] && [ -n "$dir" ]; do
    if [ -d "$dir" ] && [ "$(( $(stat -c '%#a' "$dir") & 1 ))" -eq 0 ]; then
      chmod o+x "$dir"
      opened+=("$dir")
    fi
    dir="$(dirname "$dir")"
  done
}

as_user=()
who="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  if ! id -u "$CHECK_USER" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$CHECK_USER"
    made_user=1
  fi
  uid="$(id -u "$CHECK_USER")"
  gid="$(id -g "$CHECK_USER")"
  chown "$uid:$gid" "$work"
  open_path "$BUILD"
  as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
  who="$CHECK_USER (uid $uid)"
fi

passed=0
failed=0
for entry in "${TESTS[@]}"; do
  program="$BUILD/${entry%%:*}"
  test="${entry#*:}"
  log="$work/$(basename "$program").log"
  if ! "${as_user[@]}" test -x "$program"; then
    echo "FAIL: $test: $who cannot run $program (build it, and open the folders above it to others)" >&2
    failed=$((failed + 1))
    continue
  fi
  status=0
  (cd "$work" && "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work" \
    "$program" --gtest_filter="$test" >"$log" 2>&1) || status=$?
  if [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' "$log" && ! grep -q 'SKIPPED' "$log"; then
    echo "ok: $test"
    passed=$((passed + 1))
  else
    echo "FAIL: $test (exit status $status, as $who):" >&2
    cat "$log" >&2
    failed=$((failed + 1))
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "unprivileged tests: FAILED: $failed of ${#TESTS[@]} failed or skipped as $who" >&2
  exit 1
fi
echo "unprivileged tests: all $passed passed as $who"

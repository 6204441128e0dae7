# Progress for the long, quiet parts of the scripts, so that no step of CI is silent for
# more than a minute. Sourced by the scripts that need it.

# tonebridge_quietly LABEL LOG COMMAND...: runs COMMAND with its output in LOG and, while it
# runs, prints every TONEBRIDGE_HEARTBEAT seconds (default 30) how long it has taken and the
# last line of LOG. Returns COMMAND's exit status; on a failure the end of LOG is shown.
tonebridge_quietly() {
  local label=$1 log=$2
  shift 2
  local every="${TONEBRIDGE_HEARTBEAT:-30}" started=$SECONDS status=0 pid next
  next=$((SECONDS + every))
  "$@" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ "$SECONDS" -ge "$next" ] && kill -0 "$pid" 2>/dev/null; then
      echo "$label: still running ($((SECONDS - started)) s): $(tail -n 1 "$log" | cut -c 1-100)"
      next=$((next + every))
    fi
  done
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$label: FAILED (exit status $status); the end of $log:" >&2
    tail -n 30 "$log" >&2
  fi
  return "$status"
}

# tonebridge_build_progress LABEL: filters a Ninja build's output (on stdin) down to a line
# per target linked, a count every 25 steps, and every diagnostic the compilers print.
tonebridge_build_progress() {
  awk -v label="$1" '
    /^\[[0-9]+\/[0-9]+\] / {
      split(substr($1, 2), n, "/")
      if ($0 ~ / Linking /) { printf "%s: [%s] linked %s\n", label, substr($1, 2, length($1) - 2), $NF }
      else if (n[1] % 25 == 0) { printf "%s: [%s]\n", label, substr($1, 2, length($1) - 2) }
      fflush(); next
    }
    { print; fflush() }'
}

#!/usr/bin/env bash
# Start-up of tonebridge-cli with and without the audio plug-ins in its plug-in folder: the
# median of many runs of `--list-formats` for each (hyperfine), and the shared objects a run
# that writes no audio loads (LD_DEBUG=libs). The audio plug-ins load their engine only when
# they code, so the two medians should lie within 1.5 ms of each other and no run below loads
# FluidSynth, libsndfile or FFmpeg's libraries.
#
#   bench/startup.sh                         the staged tree of build/release, 200 runs
#   STAGE=build/dev/stage RUNS=500 bench/startup.sh
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
STAGE="${STAGE:-build/release/stage}"
case "$STAGE" in /*) ;; *) STAGE="$ROOT/$STAGE" ;; esac
RUNS="${RUNS:-200}"
# The runs are made in rounds that alternate the two folders, so that other work on the
# machine weighs on both alike.
ROUNDS="${ROUNDS:-20}"
CLI="$STAGE/tonebridge-cli"
AUDIO_LIBS='fluidsynth|sndfile|avcodec|avformat|avutil|audio_engine'

[ -x "$CLI" ] || { echo "no $CLI: build the CLI and the plug-ins first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/with" "$WORK/without"
cp -r "$STAGE/plugins/." "$WORK/with/"
find "$STAGE/plugins" -maxdepth 1 -type f ! -name 'audio_*' -exec cp {} "$WORK/without/" \;
cp "$ROOT/examples/tune.mid" "$WORK/tune.mid"

echo "Shared objects loaded (LD_DEBUG=libs), audio ones among them:"
for run in "--list-formats" "--format gd75 --dest $WORK $WORK/tune.mid"; do
  # shellcheck disable=SC2086 # the run's words are separate arguments
  LD_DEBUG=libs "$CLI" --plugins "$WORK/with" $run >/dev/null 2>"$WORK/ld.log" || true
  total=$(grep -c 'calling init:' "$WORK/ld.log" || true)
  audio=$(grep 'calling init:' "$WORK/ld.log" | grep -cE "$AUDIO_LIBS" || true)
  printf '  %-40s %3d objects, %d audio\n' "$run" "$total" "$audio"
done

echo "Start-up, tonebridge-cli --list-formats, median of $RUNS runs each:"
for round in $(seq "$ROUNDS"); do
  hyperfine -N --warmup 3 --runs $(( (RUNS + ROUNDS - 1) / ROUNDS )) \
    --export-json "$WORK/times-$round.json" \
    -n with "$CLI --plugins $WORK/with --list-formats" \
    -n without "$CLI --plugins $WORK/without --list-formats" >/dev/null 2>&1
done
python3 - "$WORK"/times-*.json <<'PY'
import json, statistics, sys
times, cpu = {}, {}
for path in sys.argv[1:]:
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
        cpu.setdefault(result["command"], []).append(result["user"] + result["system"])
median = {name: statistics.median(t) * 1000 for name, t in times.items()}
busy = {name: statistics.mean(c) * 1000 for name, c in cpu.items()}
print(f"  {'':28} {'wall':>10} {'cpu (user+system)':>18}")
for name in median:
    print(f"  {name + ' audio plug-ins':28} {median[name]:7.2f} ms {busy[name]:15.2f} ms"
          f"  ({len(times[name])} runs)")
print(f"  {'difference':28} {median['with'] - median['without']:7.2f} ms"
      f" {busy['with'] - busy['without']:15.2f} ms  (goal: at most 1.50 ms)")
PY

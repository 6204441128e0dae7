#!/usr/bin/env bash
# Builds the benchmarks (release preset, when needed), runs them and prints one table of
# figures beside the last recorded ones (bench/figures.tsv) and their goals. Every figure is
# the best of several runs: the machine may be busy with other work, and the best run is the
# one least disturbed by it. Ratios are taken within one run, never across runs.
#
#   scripts/bench.sh                       build/release, 3 runs
#   scripts/bench.sh --peers DIR           also two public MIDI readers, built from the
#                                          sources in DIR/minimidi and DIR/midifile
#   scripts/bench.sh --record              write the figures of this run to bench/figures.tsv
#   BUILD_DIR=build/perf RUNS=5 scripts/bench.sh   (BATCH_RUNS: the runs of whole programs, 3 x RUNS)
#
# The peers are never fetched, built or kept by the repository: DIR is a scratch folder
# outside it into which they were cloned by hand (bench/README.md says from where).
# BUILD_DIR other than build/release is configured without the desktop program. The
# benchmark inputs are generated (bench/bench_data.cpp), so every run measures the same bytes.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-build/release}"
case "$BUILD_DIR" in /*) BUILD="$BUILD_DIR" ;; *) BUILD="$ROOT/$BUILD_DIR" ;; esac
RUNS="${RUNS:-3}"
BATCH_FILES="${BATCH_FILES:-1000}"
# A run of a whole program (the batch, the rewrite) takes tens of milliseconds, where a
# moment's load on the machine shows: more runs than the rest, so that the best of them is one
# the load left alone.
BATCH_RUNS="${BATCH_RUNS:-$((RUNS * 3))}"
BATCH_FORMAT="Panasonic GD85/95"
REWRITE_FORMAT="Midi"
FIGURES="$ROOT/bench/figures.tsv"
PEERS_DIR=""
RECORD=0
while [ $# -gt 0 ]; do
  case "$1" in
    --peers) PEERS_DIR="$(cd "$2" && pwd)"; shift 2 ;;
    --record) RECORD=1; shift ;;
    *) echo "usage: $0 [--peers DIR] [--record]" >&2; exit 2 ;;
  esac
done

cd "$ROOT"
if [ ! -f "$BUILD/build.ninja" ]; then
  if [ "$BUILD" = "$ROOT/build/release" ]; then
    cmake --preset release >/dev/null
  else
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONEBRIDGE_BUILD_BENCH=ON \
      -DTONEBRIDGE_BUILD_GUI=OFF >/dev/null
  fi
fi
targets=(tonebridge_bench tonebridge_bench_gen tonebridge-cli midi_reader midi_writer gd75_reader
  gd95_reader gd75_writer gd95_writer lsp_coder lsp_decoder binary_to_text text_to_binary)
if [ -n "$PEERS_DIR" ]; then
  cmake "$BUILD" -DTONEBRIDGE_BENCH_PEERS_DIR="$PEERS_DIR" >/dev/null
  targets+=(tonebridge_peer_bench)
fi
# Only what the figures need: the benchmarks, the generator, the CLI and the plug-ins.
cmake --build "$BUILD" -j"${JOBS:-2}" --target "${targets[@]}" >/dev/null

WORK="$BUILD/bench-run"
rm -rf "$WORK"
mkdir -p "$WORK"
NOW="$WORK/now.tsv"
: >"$NOW"
put() { printf '%s\t%s\n' "$1" "$2" >>"$NOW"; }

# ---- In-process benchmarks ---------------------------------------------------------------
for run in $(seq "$RUNS"); do
  echo "benchmarks: run $run of $RUNS" >&2
  "$BUILD/bench/tonebridge_bench" --benchmark_format=json --benchmark_min_time="${MIN_TIME:-0.5}" \
    >"$WORK/codec_$run.json" 2>/dev/null
  if [ -n "$PEERS_DIR" ]; then
    "$BUILD/bench/tonebridge_peer_bench" --benchmark_format=json \
      --benchmark_min_time="${MIN_TIME:-0.5}" --benchmark_enable_random_interleaving=true \
      >"$WORK/peers_$run.json" 2>/dev/null
  fi
done

# Google Benchmark JSON, one field per line: per benchmark, the lowest CPU time (ms) of all
# runs, as "name<TAB>ms".
best_times() {
  awk '
    /"name":/ { gsub(/[",]/, "", $2); name = $2 }
    /"cpu_time":/ { v = $2 + 0 }
    /"time_unit":/ { gsub(/[",]/, "", $2); ms = $2 == "us" ? v / 1000 : $2 == "ns" ? v / 1e6 : v
                     if (!(name in best) || ms < best[name]) best[name] = ms }
    /"error_message":/ { print "benchmark " name " failed: " $0 > "/dev/stderr" }
    END { for (n in best) printf "%s\t%.6f\n", n, best[n] }
  ' "$@"
}
best_times "$WORK"/codec_*.json >"$WORK/codec.tsv"
[ -z "$PEERS_DIR" ] || best_times "$WORK"/peers_*.json >"$WORK/peers.tsv"
ms_of() { awk -F'\t' -v n="$1" '$1 == n { print $2 }' "$2"; }

"$BUILD/bench/tonebridge_bench_gen" large "$WORK/large.mid" >/dev/null
large_bytes=$(wc -c <"$WORK/large.mid")
mb() { awk -v b="$large_bytes" -v ms="$1" 'BEGIN { printf "%.0f", b / 1e6 / (ms / 1000) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for step in Read Free Write; do
  ms=$(ms_of "Midi$step" "$WORK/codec.tsv")
  put "midi_${step,,}_mb_s" "$(mb "$ms")"
done
for n in 10000 20000 32766; do
  put "repeat_${n}_ms" "$(awk -v v="$(ms_of "RepeatSearch/$n" "$WORK/codec.tsv")" 'BEGIN { printf "%.2f", v }')"
done
put "repeat_doubling" "$(ratio "$(ms_of RepeatSearch/20000 "$WORK/codec.tsv")" \
  "$(ms_of RepeatSearch/10000 "$WORK/codec.tsv")")"
for shape in random worst half; do
  put "code_${shape}_doubling" "$(ratio "$(ms_of "CodeLsp/$shape/20000" "$WORK/codec.tsv")" \
    "$(ms_of "CodeLsp/$shape/10000" "$WORK/codec.tsv")")"
done
if [ -n "$PEERS_DIR" ]; then
  for step in Read Free Write; do
    ours=$(ms_of "${step}Tonebridge" "$WORK/peers.tsv")
    for peer in Minimidi Midifile; do
      put "${step,,}_vs_${peer,,}" "$(ratio "$(ms_of "$step$peer" "$WORK/peers.tsv")" "$ours")"
    done
  done
fi

# ---- Whole programs: a batch of small files against cp, and the rewrite of a large file ----
# Wall-clock and CPU (user + system) milliseconds of a command, as "wall cpu": on a busy
# machine the wall-clock time is mostly waiting for a core, the CPU time is not.
timed() {
  local TIMEFORMAT='%3R %3U %3S' out
  out=$({ time "$@" >/dev/null 2>"$WORK/cmd.err"; } 2>&1) || {
    echo "$* failed; see $WORK/cmd.err" >&2
    exit 1
  }
  awk '{ printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$out"
}
# Keeps the lower of two figures in variable $1.
keep_lower() { if [ -z "${!1}" ] || [ "$2" -lt "${!1}" ]; then printf -v "$1" '%s' "$2"; fi; }
# The staged program, started directly as cp is (no subshell to time with it); it loads the
# plug-ins of the folder beside it.
cli() { "$BUILD/stage/tonebridge-cli" "$@"; }

mkdir -p "$WORK/small"
"$BUILD/bench/tonebridge_bench_gen" small "$WORK/small" "$BATCH_FILES"
# On the disk the build lives on, and in memory (tmpfs) when there is one.
places=("disk:$WORK/batch")
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  SHM="$(mktemp -d /dev/shm/tonebridge-bench.XXXXXX)"
  trap 'rm -rf "$SHM"' EXIT
  places+=("tmpfs:$SHM")
fi
for place in "${places[@]}"; do
  name="${place%%:*}"
  dir="${place#*:}"
  mkdir -p "$dir/in"
  cp "$WORK/small"/*.mid "$dir/in/"
  # The names are listed once, so that no run times the shell's listing of the folder.
  inputs=("$dir/in"/*.mid)
  cli_wall="" cli_cpu="" cp_wall="" cp_cpu=""
  for run in $(seq "$BATCH_RUNS"); do
    echo "batch on $name: run $run of $BATCH_RUNS" >&2
    rm -rf "$dir/out-cp" "$dir/out-cli"
    mkdir -p "$dir/out-cp" "$dir/out-cli"
    sync
    read -r wall cpu < <(timed cp "${inputs[@]}" "$dir/out-cp/")
    keep_lower cp_wall "$wall"
    keep_lower cp_cpu "$cpu"
    read -r wall cpu < <(timed cli --format "$BATCH_FORMAT" --dest "$dir/out-cli" "${inputs[@]}")
    keep_lower cli_wall "$wall"
    keep_lower cli_cpu "$cpu"
    converted=$(find "$dir/out-cli" -name '*.gd85_95' | wc -l)
    if [ "$converted" -ne "$BATCH_FILES" ]; then
      echo "tonebridge-cli wrote $converted of $BATCH_FILES files" >&2
      exit 1
    fi
  done
  put "batch_${name}_cli_ms" "$cli_wall"
  put "batch_${name}_cp_ms" "$cp_wall"
  put "batch_${name}_ratio" "$(ratio "$cli_wall" "$cp_wall")"
  put "batch_${name}_cpu_ratio" "$(ratio "$cli_cpu" "$((cp_cpu > 0 ? cp_cpu : 1))")"
done

rewrite_wall=""
rewrite_cpu=""
# Each run into an empty folder, so that every run writes a new file as the first one does.
for run in $(seq "$BATCH_RUNS"); do
  rm -rf "$WORK/rewrite"
  mkdir -p "$WORK/rewrite"
  read -r wall cpu < <(timed cli --format "$REWRITE_FORMAT" --dest "$WORK/rewrite" "$WORK/large.mid")
  keep_lower rewrite_wall "$wall"
  keep_lower rewrite_cpu "$cpu"
done
rate() { awk -v b="$large_bytes" -v ms="$1" 'BEGIN { printf "%.0f", (ms > 0 ? b / 1e3 / ms : 0) }'; }
put "rewrite_mb_s" "$(rate "$rewrite_wall")"
put "rewrite_cpu_mb_s" "$(rate "$rewrite_cpu")"

# ---- The table ---------------------------------------------------------------------------
load="$(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf 'Best of %d runs (whole programs: %d); in-process figures are CPU time, whole programs\n' \
  "$RUNS" "$BATCH_RUNS"
printf 'wall-clock time.\n'
printf 'MB = 10^6 bytes; the large file is %s bytes. Load average: %s.\n\n' "$large_bytes" "$load"
touch "$FIGURES"
awk -F'\t' -v files="$BATCH_FILES" '
  # Label, goal, and whether a higher figure is better, per key.
  BEGIN {
    split("midi_read_mb_s|MIDI read, MB/s|>= 100|hi;" \
          "midi_free_mb_s|MIDI Song freed, MB of file/s|>= 735|hi;" \
          "midi_write_mb_s|MIDI write, MB/s|>= 250|hi;" \
          "read_vs_minimidi|read: minimidi time / ours|>= 0.70|hi;" \
          "read_vs_midifile|read: midifile time / ours||hi;" \
          "free_vs_minimidi|free: minimidi time / ours||hi;" \
          "free_vs_midifile|free: midifile time / ours||hi;" \
          "write_vs_minimidi|write: minimidi time / ours||hi;" \
          "write_vs_midifile|write: midifile time / ours||hi;" \
          "repeat_10000_ms|repeat search, 10,000 codes (ms)||lo;" \
          "repeat_20000_ms|repeat search, 20,000 codes (ms)||lo;" \
          "repeat_32766_ms|repeat search, 32,766 codes (ms)|<= 20|lo;" \
          "repeat_doubling|repeat search, 20,000 / 10,000|<= 2.2|lo;" \
          "code_random_doubling|melody coder, random voice, 20k / 10k|<= 2.2|lo;" \
          "code_worst_doubling|melody coder, one note repeated, 20k / 10k|<= 2.2|lo;" \
          "code_half_doubling|melody coder, half repeated, 20k / 10k|<= 2.2|lo;" \
          "batch_disk_cli_ms|" files " files to GD85/95 on disk, CLI (ms)||lo;" \
          "batch_disk_cp_ms|the same with cp (ms)||lo;" \
          "batch_disk_ratio|CLI / cp on disk|<= 1.5|lo;" \
          "batch_disk_cpu_ratio|CLI / cp on disk, CPU time||lo;" \
          "batch_tmpfs_cli_ms|" files " files to GD85/95 on tmpfs, CLI (ms)||lo;" \
          "batch_tmpfs_cp_ms|the same with cp (ms)||lo;" \
          "batch_tmpfs_ratio|CLI / cp on tmpfs|<= 1.5|lo;" \
          "batch_tmpfs_cpu_ratio|CLI / cp on tmpfs, CPU time||lo;" \
          "rewrite_mb_s|whole-process rewrite of the large file, MB/s|>= 60|hi;" \
          "rewrite_cpu_mb_s|the same, MB per CPU second||hi", rows, ";")
    for (i = 1; i in rows; ++i) {
      split(rows[i], f, "|")
      order[i] = f[1]; label[f[1]] = f[2]; goal[f[1]] = f[3]; better[f[1]] = f[4]
    }
    count = i - 1
  }
  FILENAME == ARGV[1] { recorded[$1] = $2; next }
  { now[$1] = $2 }
  function met(key, value,   g, op, limit) {
    g = goal[key]
    if (g == "") return ""
    split(g, parts, " "); op = parts[1]; limit = parts[2] + 0
    return (op == ">=" ? value + 0 >= limit : value + 0 <= limit) ? "yes" : "NO"
  }
  END {
    printf "| %-46s | %9s | %9s | %-7s | %-4s |\n", "Measure", "Now", "Recorded", "Goal", "Met"
    printf "|%s|%s|%s|%s|%s|\n", "------------------------------------------------", \
      "-----------", "-----------", "---------", "------"
    for (i = 1; i <= count; ++i) {
      k = order[i]
      if (!(k in now)) continue
      printf "| %-46s | %9s | %9s | %-7s | %-4s |\n", label[k], now[k], \
        (k in recorded ? recorded[k] : "-"), goal[k], met(k, now[k])
    }
  }
' "$FIGURES" "$NOW"

if [ "$RECORD" = 1 ]; then
  {
    printf '# Recorded by scripts/bench.sh --record on %s; load average %s.\n' "$(date -u +%FT%TZ)" "$load"
    # Figures this run did not take (the peers) keep their last recorded value.
    awk -F'\t' 'FILENAME == ARGV[1] { now[$1] = $2; print; next } !/^#/ && !($1 in now) { print }' \
      "$NOW" "$FIGURES"
  } >"$FIGURES.new"
  mv "$FIGURES.new" "$FIGURES"
  echo "recorded in $FIGURES" >&2
fi

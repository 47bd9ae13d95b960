#!/usr/bin/env bash
# Builds the pulse demo and runs it on the simulated fingertip (no sensor needed): shows the
# beat rates as they come, then draws the filtered white channel and the beat rate over time.
# Everything lands in demo-output/ at the top of the repository; tools/demo.sh --help lists
# the options.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
. tools/version.sh
out=$root/demo-output
build=$root/build-demo

usage() {
    cat <<'EOF'
usage: tools/demo.sh [--seconds N] [--trace FILE [--rate N]] [--bidmc] [--sim SETTINGS]
Builds pulsedemo in build-demo/ and runs it on the simulated fingertip; what it writes lands
in demo-output/: the tick lines, white.txt, and the pictures white.png and bpm.png.
  --seconds N   how long the demo runs (20)
  --trace FILE  replay a light trace (lux, one value a line) in place of the synthetic pulse
  --rate N      samples per second of the trace (125)
  --bidmc       replay the recorded fingertip of the shared BIDMC record, made into a trace
  --sim S       simulator settings, as in LUMIRO_SIM (default: lux=1000,bpm=72,depth=0.02,
                or LUMIRO_SIM when it is set)
  --help        this text; --version: the version
EOF
}
refuse() {
    usage >&2
    exit 2
}

seconds=20 trace="" rate=125 rate_given=0 bidmc=0
sim=${LUMIRO_SIM:-lux=1000,bpm=72,depth=0.02}
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) [ $# -ge 2 ] || refuse; seconds=$2; shift 2 ;;
    --trace) [ $# -ge 2 ] || refuse; trace=$2; shift 2 ;;
    --rate) [ $# -ge 2 ] || refuse; rate=$2; rate_given=1; shift 2 ;;
    --bidmc) bidmc=1; shift ;;
    --sim) [ $# -ge 2 ] || refuse; sim=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    --version) echo "demo.sh $(lumiro_version)"; exit 0 ;;
    *) echo "$1: unknown option" >&2; refuse ;;
    esac
done
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "--seconds $seconds: not a whole number of seconds" >&2; exit 2; }
[ "$rate_given" = 0 ] || [ -n "$trace" ] || { echo "--rate needs --trace FILE: it is the sample rate of a replayed trace" >&2; exit 2; }
if [ -n "$trace" ]; then
    # Named relative to where the command was given; the simulator gets the whole path.
    case $trace in /*) ;; *) trace=$caller/$trace ;; esac
    [ -r "$trace" ] || { echo "open $trace: No such file or directory" >&2; exit 1; }
    trace=$(realpath "$trace")
fi
[ "$bidmc" = 0 ] || trace=$out/bidmc-trace.txt
# The simulator's settings are separated by commas, so a trace path cannot hold one.
case $trace in
*,*) echo "$trace: a trace path must not contain ',' (it separates the simulator's settings)" >&2; exit 2 ;;
esac

# Only what building and drawing the demo needs.
tools/install-deps.sh cmake g++ make libi2c-dev gnuplot-nox python3
mkdir -p "$out"
echo "Building pulsedemo (log in demo-output/build.log)..."
if ! { cmake -S . -B "$build" -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_BENCHMARKS=OFF &&
    cmake --build "$build" -j "$(nproc)" --target pulsedemo; } >"$out/build.log" 2>&1; then
    tail -n 30 "$out/build.log" >&2
    echo "build failed: see $out/build.log" >&2
    exit 1
fi

if [ "$bidmc" = 1 ]; then
    csv=$root/../shared/data/ppg/bidmc/bidmc_01_Signals.csv
    [ -r "$csv" ] || { echo "open $csv: No such file or directory" >&2; exit 1; }
    rate=125
    python3 tools/ppg_to_trace.py bidmc "$csv" "$trace" --rate "$rate"
fi
[ -z "$trace" ] || sim="trace=$trace,rate=$rate"

rm -f "$out"/{ticks.txt,white.txt,bpm.txt,pulsedemo.err,white.png,bpm.png}
: >"$out/ticks.txt"
: >"$out/bpm.txt"
echo "Running pulsedemo for $seconds s with LUMIRO_SIM=$sim"
echo "(its tick lines, up to 100,000 a second, go to demo-output/ticks.txt; the beat rates show here)"
start=$EPOCHREALTIME
(cd "$out" && LUMIRO_SIM=$sim exec "$build/bin/pulsedemo" >ticks.txt 2>pulsedemo.err) &
demo=$!
# Timestamps each "BPM: " line as it arrives, in seconds since the start.
tail -n +1 -F --pid="$demo" "$out/ticks.txt" 2>/dev/null | grep --line-buffered '^BPM: ' |
    while read -r _ rate_now; do
        t=$(awk -v now="$EPOCHREALTIME" -v start="$start" 'BEGIN { printf "%.2f", now - start }')
        printf '%7s s   BPM: %s\n' "$t" "$rate_now"
        echo "$t $rate_now" >>"$out/bpm.txt"
    done &
reader=$!
trap 'kill "$demo" 2>/dev/null || true' EXIT

for ((i = 0; i < seconds; i++)); do
    sleep 1
    kill -0 "$demo" 2>/dev/null || break
done
if ! kill "$demo" 2>/dev/null; then
    wait "$demo" || true
    cat "$out/pulsedemo.err" >&2
    echo "pulsedemo ended by itself after $i s" >&2
    exit 1
fi
wait "$demo" 2>/dev/null || true
elapsed=$(awk -v now="$EPOCHREALTIME" -v start="$start" 'BEGIN { printf "%.2f", now - start }')
wait "$reader" 2>/dev/null || true
trap - EXIT

ticks=$(wc -l <"$out/white.txt")
beats=$(wc -l <"$out/bpm.txt")
echo "Stopped after $elapsed s: $ticks ticks ($(awk -v n="$ticks" -v s="$elapsed" 'BEGIN { printf "%d", n / s }') a second), $beats beat rates."
tools/plot.sh white "$out/white.txt" "$out/white.png" "$elapsed" >/dev/null
echo "Filtered white channel: $out/white.png"
if [ "$beats" -gt 0 ]; then
    tools/plot.sh bpm "$out/bpm.txt" "$out/bpm.png" >/dev/null
    echo "Beat rate over time:    $out/bpm.png"
else
    echo "No beat rate was printed, so there is no beat-rate picture."
fi

#!/usr/bin/env bash
# Builds pulsemeter and runs it, no sensor needed, on the simulated fingertip and on a real
# recorded fingertip pulse at once: shows the beat and hrv lines as they come, then draws each
# run's light with its beats marked and its rate. --pulsedemo runs the original demo instead.
# Everything lands in demo-output/ at the top of the repository; --help lists the options.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
. tools/version.sh
out=$root/demo-output
build=$root/build-demo
bidmc_csv=$root/../shared/data/ppg/bidmc/bidmc_01_Signals.csv
bidmc_numerics=$root/../shared/data/ppg/bidmc/bidmc_01_Numerics.csv

usage() {
    cat <<'EOF'
usage: tools/demo.sh [--seconds N] [--sim SETTINGS] [--trace FILE [--rate N]] [--pulsedemo [--bidmc]]
Builds pulsemeter in build-demo/ and runs it at once on the simulated fingertip and on the
first seconds of BIDMC record 01 (../shared/data/ppg), showing its beat and hrv lines; then
draws each run's light with the beats marked and its rate. Everything lands in demo-output/.
  --seconds N   how long each run lasts (30; 20 with --pulsedemo)
  --sim S       the fingertip's simulator settings, as in LUMIRO_SIM (default: bpm=72,
                or LUMIRO_SIM when it is set)
  --trace FILE  replay this light trace (lux, one value a line) in place of the recording
  --rate N      samples per second of the trace (125)
  --pulsedemo   run the original demo, pulsedemo, on the fingertip instead, and draw its
                filtered white channel and its "BPM: " figures
  --bidmc       with --pulsedemo: replay BIDMC record 01 in place of the fingertip
  --help        this text; --version: the version
EOF
}
refuse() {
    usage >&2
    exit 2
}

seconds="" trace="" rate=125 rate_given=0 bidmc=0 pulsedemo=0 sim_given=0
sim=${LUMIRO_SIM:-}
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) [ $# -ge 2 ] || refuse; seconds=$2; shift 2 ;;
    --trace) [ $# -ge 2 ] || refuse; trace=$2; shift 2 ;;
    --rate) [ $# -ge 2 ] || refuse; rate=$2; rate_given=1; shift 2 ;;
    --bidmc) bidmc=1; shift ;;
    --pulsedemo) pulsedemo=1; shift ;;
    --sim) [ $# -ge 2 ] || refuse; sim=$2; sim_given=1; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    --version) echo "demo.sh $(lumiro_version)"; exit 0 ;;
    *) echo "$1: unknown option" >&2; refuse ;;
    esac
done
[ -n "$seconds" ] || seconds=$([ "$pulsedemo" = 1 ] && echo 20 || echo 30)
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "--seconds $seconds: not a whole number of seconds" >&2; exit 2; }
[ "$rate_given" = 0 ] || [ -n "$trace" ] || { echo "--rate needs --trace FILE: it is the sample rate of a replayed trace" >&2; exit 2; }
[ "$bidmc" = 0 ] || [ "$pulsedemo" = 1 ] || { echo "--bidmc needs --pulsedemo: pulsemeter replays BIDMC 01 anyway" >&2; exit 2; }
[ "$sim_given" = 1 ] || [ -n "$sim" ] || sim=$([ "$pulsedemo" = 1 ] && echo lux=1000,bpm=72,depth=0.02 || echo bpm=72)
if [ -n "$trace" ]; then
    # Named relative to where the command was given; the simulator gets the whole path.
    case $trace in /*) ;; *) trace=$caller/$trace ;; esac
    [ -r "$trace" ] || { echo "open $trace: No such file or directory" >&2; exit 1; }
    trace=$(realpath "$trace")
fi
# The simulator's settings are separated by commas, so a trace path cannot hold one.
case $trace in
*,*) echo "$trace: a trace path must not contain ',' (it separates the simulator's settings)" >&2; exit 2 ;;
esac

elapsed_since() {
    awk -v now="$EPOCHREALTIME" -v start="$1" 'BEGIN { printf "%.2f", now - start }'
}

# Only what building and drawing the demo needs; the build leaves out what needs more.
build_program() {
    tools/install-deps.sh cmake g++ make libi2c-dev gnuplot-nox python3
    mkdir -p "$out"
    echo "Building $1 (log in demo-output/build.log)..."
    if ! { cmake -S . -B "$build" -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_BENCHMARKS=OFF -DLUMIRO_BUILD_WEB=OFF &&
        cmake --build "$build" -j "$(nproc)" --target "$1"; } >"$out/build.log" 2>&1; then
        tail -n 30 "$out/build.log" >&2
        echo "build failed: see $out/build.log" >&2
        exit 1
    fi
}

bidmc_trace() {
    [ -r "$bidmc_csv" ] || { echo "open $bidmc_csv: No such file or directory (the shared recordings sit beside the repository)" >&2; exit 1; }
    python3 tools/ppg_to_trace.py bidmc "$bidmc_csv" "$1" --rate 125 >/dev/null
}

# The median of the numbers on standard input, empty when there are none.
median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.0f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs pulsemeter in demo-output/NAME/ on the given simulator settings, its lines to out.txt.
start_meter() {
    local dir=$out/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    : >"$dir/out.txt"
    (cd "$dir" && LUMIRO_SIM=$2 exec "$build/bin/pulsemeter" --seconds "$seconds" --samples samples.txt \
        >out.txt 2>err.txt)
}

# One run's closing line: its beats, their median rate, its last hrv line.
summary() {
    local dir=$out/$1 beats rate hrv
    beats=$(grep -c '^beat ' "$dir/out.txt" || true)
    rate=$(awk '$1 == "beat" { print $6 }' "$dir/out.txt" | median)
    hrv=$(grep '^hrv ' "$dir/out.txt" | tail -n 1 || true)
    printf '%-10s %s beats, median %s bpm%s; last: %s\n' "$1" "$beats" "${rate:-no}" "$2" "${hrv:-no hrv line}"
}

run_pulsemeter() {
    # The run before's results go first: a run stopped early (Ctrl-C) must not leave them
    # looking like its own.
    rm -rf "$out"/{fingertip,recording,slowfinger,trace} "$out"/{fingertip,recording,slowfinger,trace}.png
    build_program pulsemeter
    local second=recording second_sim reference="" second_heart=""
    if [ -n "$trace" ]; then
        second_sim="trace=$trace,rate=$rate"
        second=trace
    elif [ ! -r "$bidmc_csv" ]; then
        # A clone without the shared recordings beside it still shows a second, different pulse.
        echo "note: $bidmc_csv is not here (the shared recordings sit beside the repository); a slow simulated finger in dim light replays in its place" >&2
        second=slowfinger
        second_sim="lux=50,bpm=55,depth=0.02"
        second_heart=55
    else
        bidmc_trace "$out/bidmc01-trace.txt"
        second_sim="trace=$out/bidmc01-trace.txt,rate=125"
        # The ECG's rate over the seconds replayed, one figure a second, as the recording gives it.
        if [ -r "$bidmc_numerics" ]; then
            reference=$(awk -F, -v s="$seconds" 'NR > 1 && $1 + 0 < s && $2 + 0 > 0 { print $2 + 0 }' "$bidmc_numerics" | median)
        fi
    fi
    echo "Running pulsemeter for $seconds s, twice at once:"
    echo "  fingertip: the simulated fingertip, LUMIRO_SIM=$sim"
    if [ -n "$trace" ]; then
        echo "  trace:     $trace at $rate samples a second"
    elif [ "$second" = slowfinger ]; then
        echo "  slowfinger: a second simulated fingertip, LUMIRO_SIM=$second_sim"
    else
        echo "  recording: BIDMC record 01, a patient's fingertip pulse oximeter, its first $seconds s through the simulated sensor"
    fi
    start_meter fingertip "$sim" &
    local one=$!
    start_meter "$second" "$second_sim" &
    local two=$!
    trap 'kill "$one" "$two" 2>/dev/null || true' EXIT
    # Each run's lines as they come, named by the run.
    for name in fingertip "$second"; do
        sleep 0.2
        tail -n +1 -F --pid="$([ "$name" = fingertip ] && echo "$one" || echo "$two")" "$out/$name/out.txt" 2>/dev/null |
            sed -u "s/^/$(printf '%-10s ' "$name")/" &
    done
    local status=0
    wait "$one" || status=1
    wait "$two" || status=1
    sleep 0.3
    trap - EXIT
    if [ "$status" != 0 ]; then
        cat "$out"/fingertip/err.txt "$out/$second/err.txt" >&2
        echo "pulsemeter failed: see demo-output/fingertip/err.txt and demo-output/$second/err.txt" >&2
        exit 1
    fi
    wait
    echo
    local bpm
    bpm=$(tr ',' '\n' <<<"$sim" | sed -n 's/^bpm=//p')
    summary fingertip " (the simulated heart: ${bpm:-72})"
    if [ -n "$reference" ]; then
        summary "$second" " (its ECG: $reference bpm over the same $seconds s)"
    elif [ -n "$second_heart" ]; then
        summary "$second" " (the simulated heart: $second_heart)"
    else
        summary "$second" ""
    fi
    for name in fingertip "$second"; do
        if [ -s "$out/$name/beats.csv" ] && [ "$(wc -l <"$out/$name/beats.csv")" -gt 2 ]; then
            tools/plot.sh beats "$out/$name/beats.csv" "$out/$name.png" "$out/$name/samples.txt" >/dev/null
            echo "Picture of the $name run: demo-output/$name.png"
        else
            echo "The $name run found too few beats for a picture."
        fi
    done
    echo "The beats are in demo-output/*/beats.csv; --pulsedemo runs the original demo."
}

run_pulsedemo() {
    rm -f "$out"/{ticks.txt,white.txt,bpm.txt,pulsedemo.err,white.png,bpm.png}
    build_program pulsedemo
    if [ "$bidmc" = 1 ]; then
        trace=$out/bidmc-trace.txt rate=125
        bidmc_trace "$trace"
    fi
    [ -z "$trace" ] || sim="trace=$trace,rate=$rate"
    : >"$out/ticks.txt"
    : >"$out/bpm.txt"
    echo "Running pulsedemo for $seconds s with LUMIRO_SIM=$sim"
    echo "(its tick lines, up to 100,000 a second, go to demo-output/ticks.txt; the beat rates show here)"
    local start=$EPOCHREALTIME
    (cd "$out" && LUMIRO_SIM=$sim exec "$build/bin/pulsedemo" >ticks.txt 2>pulsedemo.err) &
    local demo=$!
    # Timestamps each "BPM: " line as it arrives, in seconds since the start.
    tail -n +1 -F --pid="$demo" "$out/ticks.txt" 2>/dev/null | grep --line-buffered '^BPM: ' |
        while read -r _ rate_now; do
            t=$(elapsed_since "$start")
            printf '%7s s   BPM: %s\n' "$t" "$rate_now"
            echo "$t $rate_now" >>"$out/bpm.txt"
        done &
    local reader=$!
    trap 'kill "$demo" 2>/dev/null || true' EXIT

    local i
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
    local elapsed ticks beats
    elapsed=$(elapsed_since "$start")
    wait "$reader" 2>/dev/null || true
    trap - EXIT

    ticks=$(wc -l <"$out/white.txt")
    beats=$(wc -l <"$out/bpm.txt")
    echo "Stopped after $elapsed s: $ticks ticks ($(awk -v n="$ticks" -v s="$elapsed" 'BEGIN { printf "%d", n / s }') a second), $beats beat rates."
    tools/plot.sh white "$out/white.txt" "$out/white.png" "$elapsed" >/dev/null
    echo "Filtered white channel: demo-output/white.png"
    if [ "$beats" -gt 0 ]; then
        # The caption holds the figures against the simulated pulse, when there is one.
        local true_bpm=""
        [ -n "$trace" ] || true_bpm=$(tr ',' '\n' <<<"$sim" | sed -n 's/^bpm=//p')
        [ -n "$trace" ] || [ -n "$true_bpm" ] || true_bpm=72
        tools/plot.sh bpm "$out/bpm.txt" "$out/bpm.png" $true_bpm | sed 's/^[^:]*: [^:]*: //; s/^/Beat rate over time:    demo-output\/bpm.png: /'
    else
        echo "No beat rate was printed, so there is no beat-rate picture."
    fi
    echo "Why the figures are what they are: docs/pulsedemo.md"
}

if [ "$pulsedemo" = 1 ]; then
    run_pulsedemo
else
    run_pulsemeter
fi

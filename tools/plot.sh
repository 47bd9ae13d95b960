#!/usr/bin/env bash
# Draws a PNG with gnuplot from what the pulse programs write.
#
#   tools/plot.sh white INPUT OUTPUT.png [SECONDS]   filtered white counts, one a line (white.txt),
#                                                     from 2 s on; SECONDS: how long the run took,
#                                                     so that the ticks spread over it (else 10 µs each)
#   tools/plot.sh bpm   INPUT OUTPUT.png [BPM]       "seconds bpm" lines (what tools/demo.sh records);
#                                                     BPM, the true rate, for the caption's count
#   tools/plot.sh beats INPUT OUTPUT.png [SAMPLES]   a beats.csv with columns time_s, ibi_ms, bpm;
#                                                     SAMPLES, pulsemeter's --samples file, adds the
#                                                     light with each beat marked
#   tools/plot.sh stress INPUT OUTPUT.png             a stress session's CSV (hrv/NAME/session-*.csv):
#                                                     the figure, RMSSD and the rate over the session
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/version.sh"
usage() {
    cat <<'EOF'
usage: tools/plot.sh white|bpm|beats|stress INPUT OUTPUT.png [SECONDS|BPM|SAMPLES]
Draws a PNG with gnuplot:
  white  a white.txt of pulsedemo; SECONDS, how long its run took, gives the time axis
  bpm    "seconds bpm" lines, as tools/demo.sh records them; BPM, the pulse's true rate,
         makes the caption count the figures near it
  beats  a beats.csv of pulsemeter (columns time_s and bpm); SAMPLES, the file of its
         --samples option, adds the light above the rate with each beat marked
  stress a stress session's CSV of pulsemeter --stress: the figure, RMSSD and the rate
  --help this text; --version: the version
EOF
}
refuse() {
    usage >&2
    exit 2
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
--version) echo "plot.sh $(lumiro_version)"; exit 0 ;;
esac
[ $# -ge 3 ] && [ $# -le 4 ] || refuse
kind=$1 input=$2 output=$3 extra=${4:-}
case $kind in
white | bpm | beats | stress) ;;
*) echo "$kind: unknown kind of picture (white, bpm, beats or stress)" >&2; refuse ;;
esac
seconds=$extra
# The picture is written over OUTPUT: a data file there (a pattern that matched two sessions'
# CSV files, say) would be lost.
if [ "$kind" = stress ] && [ -n "$extra" ]; then
    echo "stress: one session's CSV and the picture's name, nothing more (a pattern that matched more than one session?)" >&2
    refuse
fi
case $output in
*.png) ;;
*) echo "$output: not a .png name; the picture goes there, so it must end in .png" >&2; refuse ;;
esac

[ -r "$input" ] || { echo "open $input: No such file or directory" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "gnuplot: not installed (tools/install-deps.sh installs it)" >&2; exit 1; }
case $output in *\'*) echo "$output: a quote in the name is not supported" >&2; exit 2 ;; esac

data=$(mktemp)
trap 'rm -f "$data"' EXIT

xlabel="time (s)" note=""
case $kind in
white)
    lines=$(wc -l <"$input")
    # white.txt holds no times. SECONDS, the run's measured length, spreads its ticks evenly
    # over it; without it the axis counts ticks, as how many a second the timer delivered
    # is not known (on a busy machine far fewer than the nominal 100,000).
    if [ -n "$seconds" ]; then
        per=$(awk -v s="$seconds" -v n="$lines" 'BEGIN { if (n > 0) print s / n; else print 0 }')
        xlabel="time (s)"
    else
        per=1
        xlabel="tick"
    fi
    # The band-pass rings after the light comes on, at many times the pulse's height: after a
    # step its ringing falls to a ten-thousandth of the step only after 300,000 samples (3 s at
    # the 100,000 a second it was designed for). So the picture starts at that tick, whenever
    # the machine delivered it, unless the run is no longer.
    settle=300000
    skip=$(( lines > settle ? settle : 0 ))
    if [ "$skip" -gt 0 ]; then
        if [ -n "$seconds" ]; then
            from=$(awk -v k="$skip" -v per="$per" 'BEGIN { printf "%.1f s", k * per }')
        else
            from="tick $skip"
        fi
        heading="Filtered white channel from $from on, once the ringing of the band-pass has died down (white.txt, block averages)"
    else
        heading="Filtered white channel, the band-pass still ringing after the light came on (white.txt, block averages)"
    fi
    # Millions of samples are far more than a picture shows: average blocks down to ~5000 points.
    awk -v skip="$skip" -v step=$(( (lines - skip) / 5000 + 1 )) -v per="$per" '
        NR <= skip { next }
        { sum += $1; n++ }
        n == step { printf "%.6f %.3f\n", (NR - n / 2) * per, sum / n; sum = 0; n = 0 }
        END { if (n > 0) printf "%.6f %.3f\n", (NR - n / 2) * per, sum / n }' "$input" >"$data"
    note="Below zero the output of the band-pass is cut to 0, as it is written in unsigned counts."
    ylabel="white counts"
    style=lines
    ;;
bpm)
    awk 'NF >= 2 && $1 + 0 == $1 { print $1, $2 }' "$input" >"$data"
    heading="Beat rate (BPM lines of pulsedemo)"
    # The caption says what this run showed, held against the true rate when it is known.
    if [ -n "$extra" ]; then
        [[ $extra =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "$extra: not a rate in beats a minute" >&2; exit 2; }
        note=$(awk -v truth="$extra" '{ n++; d = $2 - truth; if (d <= 5 && d >= -5) near++ }
            END { printf "%d figures, %d of them (%d %%) within 5 bpm of the simulated pulse, %s bpm", n, near, n ? 100 * near / n : 0, truth }' "$data")
    else
        note=$(awk '{ n++; s += $2 } END { printf "%d figures, %.0f bpm on average", n, n ? s / n : 0 }' "$data")
    fi
    ylabel="beats per minute"
    style=linespoints
    ;;
beats)
    # Columns found by their header names.
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/[ \r]/, "", $i); col[$i] = i }
                       if (!("time_s" in col) || !("bpm" in col)) exit 3; next }
             { print $col["time_s"], $col["bpm"] }' "$input" >"$data" ||
        { echo "$input: no time_s and bpm columns in its header" >&2; exit 1; }
    heading="Beat rate (pulsemeter beats.csv)"
    ylabel="beats per minute"
    style=linespoints
    if [ -n "$extra" ]; then
        [ -r "$extra" ] || { echo "open $extra: No such file or directory" >&2; exit 1; }
        light=$(mktemp)
        trap 'rm -f "$data" "$light"' EXIT
        awk '$1 == "sample" && NF >= 3 { print $2, $3 }' "$extra" >"$light"
        [ -s "$light" ] || { echo "$extra: no sample lines" >&2; exit 1; }
    fi
    ;;
stress)
    # Columns by their header names; a withheld reading is a gap ("?").
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i
                       if (!("time_s" in col) || !("relative" in col) || !("rmssd_ms" in col)) exit 3; next }
             { r = $col["relative"]; m = $col["rmssd_ms"]; b = $col["rate_bpm"]
               print $col["time_s"], (r == "" ? "?" : r), (m == "" ? "?" : m), (b == "" ? "?" : b)
               if (m != "") shown++; else held++ }
             END { printf "%d readings shown, %d withheld\n", shown, held > "/dev/stderr" }' "$input" >"$data" 2>"$data.note" ||
        { rm -f "$data.note"; echo "$input: no time_s, relative and rmssd_ms columns in its header" >&2; exit 1; }
    note=$(cat "$data.note"); rm -f "$data.note"
    heading="Stress figure of a session (pulsemeter --stress)"
    ;;
esac

[ -s "$data" ] || { echo "$input: nothing to plot" >&2; exit 1; }
terminal=png
gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1 && terminal=pngcairo
if [ "$kind" = stress ]; then
    gnuplot -e "datafile='$data'; outfile='$output'; terminal='$terminal'; heading='$heading'" "$here/plot-stress.gp"
elif [ -n "${light:-}" ]; then
    beats=$(awk 'END { print NR }' "$data")
    heading="Light through the fingertip, $beats beats marked, and the beat rate (pulsemeter)"
    gnuplot -e "lightfile='$light'; beatfile='$data'; outfile='$output'; terminal='$terminal'; heading='$heading'" \
        "$here/plot-pulse.gp"
else
    gnuplot -e "datafile='$data'; outfile='$output'; terminal='$terminal'; heading='$heading'; note='$note'; xlabel='$xlabel'; ylabel='$ylabel'; style='$style'" \
        "$here/plot.gp"
fi
echo "$output: $heading${note:+: $note}"

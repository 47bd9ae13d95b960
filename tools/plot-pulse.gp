# Draws pulsemeter's light with each beat marked, above its beat rate. Set on the command line
# (gnuplot -e): lightfile (seconds, count), beatfile (seconds, bpm), outfile, terminal, heading.
if (terminal eq "pngcairo") {
    set terminal pngcairo size 1200,700 enhanced font "Sans,11"
} else {
    set terminal png size 1200,700
}
set output outfile
stats lightfile using 2 nooutput name "L"
stats lightfile using 1 nooutput name "T"
stats beatfile using 2 nooutput name "B"
set multiplot layout 2,1 title heading font ",12"
set grid
set lmargin 10
set key off
set xrange [T_min:T_max]
set ylabel "counts"
set title "the sensor's count at each conversion; a red line at each beat found"
pad = (L_max - L_min) * 0.05 + 1
set yrange [L_min - pad:L_max + pad]
plot lightfile using 1:2 with lines lw 1.2 lc rgb "#1f5fa8", \
     beatfile using 1:(L_min - pad):(0):(L_max - L_min + 2 * pad) with vectors nohead lw 1 lc rgb "#c0392b"
set title "the rate at each beat"
set xlabel "time (s)"
set ylabel "beats per minute"
# At least 20 bpm tall, so that a beat or two of difference does not look like a swing.
mid = (B_min + B_max) / 2
half = (B_max - B_min) / 2 + 3 > 10 ? (B_max - B_min) / 2 + 3 : 10
set yrange [mid - half:mid + half]
plot beatfile using 1:2 with linespoints lw 1.5 pt 7 ps 0.6 lc rgb "#1f5fa8"
unset multiplot

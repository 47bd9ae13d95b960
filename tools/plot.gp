# Draws one time series as a PNG. Set on the command line (gnuplot -e):
#   datafile  two columns: time in seconds, value
#   outfile   the PNG to write
#   terminal  pngcairo or png
#   heading, note (a second title line, or empty), xlabel, ylabel, style ("lines" or "linespoints")
if (terminal eq "pngcairo") {
    set terminal pngcairo size 1200,500 enhanced font "Sans,11"
} else {
    set terminal png size 1200,500
}
set output outfile
set title (strlen(note) > 0 ? heading . "\n" . note : heading)
set xlabel xlabel
set ylabel ylabel
set grid
set key off
set autoscale xfix
# Headroom above the highest point, so that peaks stand clear of the frame.
set offsets 0, 0, graph 0.05, 0
plot datafile using 1:2 with @style lw 1.5 lc rgb "#1f5fa8"

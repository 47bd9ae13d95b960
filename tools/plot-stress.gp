# Draws a stress session of pulsemeter: the 0-100 figure against the user's rest above RMSSD and
# the rate. Set on the command line (gnuplot -e): datafile (seconds, figure, RMSSD ms, rate bpm;
# "?" where withheld), outfile, terminal, heading.
if (terminal eq "pngcairo") {
    set terminal pngcairo size 1200,700 enhanced font "Sans,11"
} else {
    set terminal png size 1200,700
}
set output outfile
set datafile missing "?"
stats datafile using 1 nooutput name "T"
set multiplot layout 2,1 title heading font ",12"
set grid
set lmargin 10
set rmargin 10
set xrange [0:T_max]
set title "the figure of 100 every 5 s over the last minute of beats; 50 is the user's rest; gaps: withheld"
set ylabel "figure (0-100)"
set yrange [0:100]
set key off
plot 50 with lines dt 2 lc rgb "#9aa3b0", \
     datafile using 1:2 with linespoints lw 2 pt 7 ps 0.5 lc rgb "#1565c0"
set title "what it is made of: RMSSD (left) and the rate (right), over the same minute"
set xlabel "time (s)"
set ylabel "RMSSD (ms)"
set yrange [0:*]
set y2label "beats per minute"
set y2tics
set y2range [*:*]
set ytics nomirror
set key top left
plot datafile using 1:3 axes x1y1 with lines lw 2 lc rgb "#2e7d32" title "RMSSD", \
     datafile using 1:4 axes x1y2 with lines lw 2 lc rgb "#c62828" title "rate"

# Draws a grovelink dendrogram file as a PNG.
#
#   gnuplot -c dendrogram.gnuplot DENDROGRAM LEAVES PICTURE TITLE
#
# DENDROGRAM is the file grovelink wrote: blocks of four "x height" points
# separated by an empty line, which gnuplot draws as one polyline each.
# LEAVES holds one line per leaf, `x "label"`, the label's "\n" starting a
# second line under the axis; scripts/demo makes it from the schedule file's
# leaf-order lines and the top-cluster file.

dendrogram = ARG1
leaves = ARG2
picture = ARG3
heading = ARG4

set terminal pngcairo size 960,600 font "sans,11"
set output picture

stats leaves using 1 nooutput
leaf_count = STATS_records

set title heading noenhanced
set ylabel "merge distance"
set xlabel "top-level cluster in leaf order (objects beneath it)" offset 0,-1
set bmargin 6
set xrange [0.5:leaf_count + 0.5]
set offsets 0, 0, graph 0.05, 0
set xtics scale 0 offset 0,-0.3
set grid ytics lc rgb "#dddddd"
unset key

plot dendrogram using 1:2 with lines lw 2 lc rgb "#1f5fa8", \
     leaves using 1:(0):xtic(2) with points pt 7 ps 1.2 lc rgb "#c0392b"

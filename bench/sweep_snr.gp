# Success against SNR per signalling, from bina_sweep_bench --dat: the window's settings on the
# left, the wide setting on the right.
# gnuplot -e "datafile='sweep_snr.dat'; outfile='sweep_snr.png'" sweep_snr.gp
set terminal pngcairo size 1200,520 font "DejaVu Sans,11"
set output outfile
set multiplot layout 1,2 title "Calls decoded exactly against SNR (white noise, caller ID at -10 dBm0)"
set xlabel "SNR, dB"
set ylabel "decoded exactly, %"
set xrange [42:2]
set yrange [-2:102]
set xtics ("∞" 40, 30, 20, 15, 12, 10, 8, 6, 4, 3)
set grid
set key bottom left
set title "window defaults (twist 10/0, threshold -30 dBm0)"
plot for [i=0:3] datafile using 1:(column(2+2*i)) with linespoints lw 2 pt 7 lc i+1 title columnhead(2+2*i)
set title "wide (twist 12/12, threshold -45 dBm0)"
plot for [i=0:3] datafile using 1:(column(3+2*i)) with linespoints lw 2 pt 7 lc i+1 title columnhead(3+2*i)
unset multiplot

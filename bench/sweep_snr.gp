# Success against SNR per signalling, from bina_sweep_bench --dat: the window's settings on the
# left, the wide setting on the right.
# gnuplot -e "datafile='sweep_snr.dat'; outfile='sweep_snr.png'" sweep_snr.gp
set terminal pngcairo size 1200,520 font "DejaVu Sans,11"
set output outfile
set multiplot layout 1,2 title "Calls decoded exactly against SNR (white noise, caller ID at -10 dBm0)"
set xlabel "SNR, dB"
set ylabel "decoded exactly, %"
set yrange [-2:102]
# One step per SNR row, evenly spaced: the low end, where the signallings part, gets the room.
snr(x) = x == 40 ? "∞" : sprintf("%g", x)
set offsets 0.3, 0.3, 0, 0
set grid
set key bottom left
set title "window defaults (twist 10/0, threshold -30 dBm0)"
plot for [i=0:3] datafile using 0:(column(2+2*i)):xtic(snr(column(1))) with linespoints lw 2 pt 7 lc i+1 title columnhead(2+2*i)
set title "wide (twist 12/12, threshold -45 dBm0)"
plot for [i=0:3] datafile using 0:(column(3+2*i)):xtic(snr(column(1))) with linespoints lw 2 pt 7 lc i+1 title columnhead(3+2*i)
unset multiplot

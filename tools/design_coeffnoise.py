#!/usr/bin/python3
"""Designs data/coeffnoise.dat, the FIR low-pass that stressmon loads at start-up.

stressmon reads each light channel once per 5 ms tick, so every channel's filter
sees 200 samples a second. Lamps on the mains flicker at twice the mains
frequency, 100 Hz (50 Hz mains) or 120 Hz (60 Hz mains); sampled at 200/s the
100 Hz flicker aliases to 100 Hz and the 120 Hz flicker to 80 Hz, and the 240 Hz
harmonic of the latter to 40 Hz. The filter removes everything from 30 Hz up to
the Nyquist frequency (100 Hz), which takes in all of these with room for mains
drift, and keeps the pulse band (up to about 5 Hz) flat. Its gain at DC is 1, so
the filtered values stay in sensor counts.

Equiripple design (Parks-McClellan), linear phase, odd length: the delay is
(taps - 1) / 2 samples, 75 ms for 31 taps. The taps are written one a line as
plain decimals that read back to the same doubles.

Run with Debian's python3 (it has scipy):  /usr/bin/python3 tools/design_coeffnoise.py
"""

import os

from lumiro_version import take_no_arguments

take_no_arguments("design_coeffnoise.py",
                  "usage: /usr/bin/python3 tools/design_coeffnoise.py\n"
                  "Designs the 31-tap FIR low-pass for stressmon (needs python3-scipy), rewrites\n"
                  "data/coeffnoise.dat and prints the response.\n")

import numpy as np  # noqa: E402  (after the command line: --help needs no scipy)
from scipy import signal

SAMPLE_RATE_HZ = 200.0  # one sample per 5 ms tick
TAPS = 31
PASS_EDGE_HZ = 5.0
STOP_EDGE_HZ = 30.0
STOP_WEIGHT = 20.0  # stop-band ripple weighed against pass-band ripple

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "coeffnoise.dat")


def design():
    taps = signal.remez(TAPS, [0.0, PASS_EDGE_HZ, STOP_EDGE_HZ, SAMPLE_RATE_HZ / 2],
                        [1.0, 0.0], weight=[1.0, STOP_WEIGHT], fs=SAMPLE_RATE_HZ)
    return taps / np.sum(taps)  # unity gain at DC


def gain_db(taps, freq_hz):
    _, h = signal.freqz(taps, worN=[freq_hz], fs=SAMPLE_RATE_HZ)
    return 20.0 * np.log10(abs(h[0]))


def main():
    taps = design()
    with open(OUT, "w") as out:
        for t in taps:
            out.write(np.format_float_positional(t, unique=True, trim="0") + "\n")
    for f in (0.0, 1.0, 5.0, 30.0, 40.0, 80.0, 100.0):
        print(f"{f:6.1f} Hz: {gain_db(taps, f):8.2f} dB")


if __name__ == "__main__":
    main()

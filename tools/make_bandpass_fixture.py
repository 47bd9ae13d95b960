#!/usr/bin/python3
"""Writes tests/bandpass/butterworth_reference.txt: responses of Butterworth band-pass
designs computed by scipy, which our own band-pass is checked against.

Run offline with Debian's /usr/bin/python3 (package python3-scipy):
    /usr/bin/python3 tools/make_bandpass_fixture.py
The output is committed; neither the build nor the tests need scipy.
"""
import os
import sys

from lumiro_version import take_no_arguments

take_no_arguments("make_bandpass_fixture.py",
                  "usage: /usr/bin/python3 tools/make_bandpass_fixture.py\n"
                  "Rewrites tests/bandpass/butterworth_reference.txt from scipy's Butterworth\n"
                  "band-pass designs (needs python3-scipy).\n")

import numpy as np  # noqa: E402  (after the command line: --help needs no scipy)
import scipy
import scipy.signal as signal

# (order, sample rate, centre, width, frequencies whose magnitude is recorded, response length in seconds)
DESIGNS = [
    # pulsedemo: 5 Hz centre, 4.5 Hz width, sampled every 10 us
    (4, 100000.0, 5.0, 4.5, [1.0, 2.75, 5.0, 7.25, 10.0, 50.0], 2.0),
    # pulsemeter: about 0.5 to 5 Hz, one sample per 25 ms conversion
    (2, 40.0, 2.75, 4.5, [0.25, 0.5, 1.0, 2.75, 5.0, 10.0, 15.0], 10.0),
    # odd order, and a band wider than twice its centre: the band-pass has real poles
    (3, 1000.0, 55.0, 90.0, [1.0, 10.0, 30.0, 100.0, 300.0], 0.4),
]
EVERY_SAMPLE = 200  # the first samples are all kept, later ones decimated to about this many
OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "bandpass",
                      "butterworth_reference.txt")


def responses(order, rate, centre, width, freqs, seconds):
    edges = [centre - width / 2, centre + width / 2]
    sos = signal.butter(order, edges, btype="bandpass", fs=rate, output="sos")
    _, poles, _ = signal.butter(order, edges, btype="bandpass", fs=rate, output="zpk")
    n = int(round(seconds * rate))
    impulse = np.zeros(n)
    impulse[0] = 1.0
    h = signal.sosfilt(sos, impulse)
    step = signal.sosfilt(sos, np.ones(n))
    keep = list(range(min(EVERY_SAMPLE, n)))
    stride = max(1, n // EVERY_SAMPLE)
    keep += list(range(keep[-1] + stride, n, stride))
    _, resp = signal.sosfreqz(sos, worN=freqs, fs=rate)
    # butter() normalises the gain to 1 at the geometric centre of the pre-warped edges.
    warped = [2 * rate * np.tan(np.pi * f / rate) for f in edges]
    unity = rate / np.pi * np.arctan(np.sqrt(warped[0] * warped[1]) / (2 * rate))
    # Slowest decay of any pole, in nepers per second: tells a test how long to let a sine settle.
    decay = (-np.log(np.abs(poles))).min() * rate
    return h, step, keep, resp, unity, decay


def main():
    lines = [
        "# Butterworth band-pass reference responses, written by tools/make_bandpass_fixture.py",
        "# with scipy %s: signal.butter(order, [centre - width/2, centre + width/2], btype='bandpass'," % scipy.__version__,
        "# fs=rate, output='sos'), then sosfilt for the responses and sosfreqz for the magnitudes.",
        "# design <order> <rate Hz> <centre Hz> <width Hz> <slowest pole decay, 1/s>",
        "# unity <frequency Hz>                 where butter() normalises the gain to exactly 1",
        "# magnitude <frequency Hz> <magnitude>",
        "# impulse <sample index> <output>      response to 1 at sample 0, then zeros",
        "# step <sample index> <output>         response to 1 on every sample",
    ]
    for order, rate, centre, width, freqs, seconds in DESIGNS:
        h, step, keep, resp, unity, decay = responses(order, rate, centre, width, freqs, seconds)
        lines.append("design %d %r %r %r %r" % (order, rate, centre, width, float(decay)))
        lines.append("unity %r" % float(unity))
        for f, r in zip(freqs, resp):
            lines.append("magnitude %r %r" % (f, float(abs(r))))
        lines += ["impulse %d %r" % (i, float(h[i])) for i in keep]
        lines += ["step %d %r" % (i, float(step[i])) for i in keep]
    with open(OUTPUT, "w") as out:
        out.write("\n".join(lines) + "\n")
    print("wrote %s" % os.path.normpath(OUTPUT), file=sys.stderr)


if __name__ == "__main__":
    main()

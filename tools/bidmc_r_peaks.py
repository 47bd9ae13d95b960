#!/usr/bin/python3
"""Finds the R-peaks in a BIDMC record's ECG lead II, as the beat-by-beat reference for the pulse meter.

  bidmc_r_peaks.py bidmc_01_Signals.csv OUT

The ECG is sampled at 125 Hz with the rest of the record (time = row / 125). Its R waves are
clipped at the recorder's top value, so the peak itself is flat: each R time is the middle of
the two points where the wave crosses halfway between its local baseline and its top, each
interpolated between samples; that is symmetric about the peak and untouched by the clipping.
Candidates come from scipy's find_peaks on the band-passed (5-25 Hz) ECG, at least 0.3 s apart.
Writes one time in seconds a line, with '#' comments. Needs python3-scipy (offline only: the
output is committed as a test fixture).
"""

import argparse
import csv
import sys

from lumiro_version import version


def command_line():
    parser = argparse.ArgumentParser(
        prog="bidmc_r_peaks.py",
        description="Finds the R-peaks of a BIDMC record's ECG lead II and writes their times, one a line.")
    parser.add_argument("--version", action="version", version="bidmc_r_peaks.py " + version())
    parser.add_argument("signals", help="the record's bidmc_NN_Signals.csv")
    parser.add_argument("out", help="the file to write")
    return parser.parse_args()


# The command line first: --help needs no scipy.
ARGS = command_line() if __name__ == "__main__" else None

import numpy as np  # noqa: E402
from scipy.signal import butter, filtfilt, find_peaks  # noqa: E402

RATE = 125.0


def read_column(path, name):
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = [h.strip() for h in next(reader)]
        i = header.index(name)
        return np.array([float(row[i]) for row in reader if row])


def crossing(ecg, start, step, level):
    """Fractional index where ecg, walked from start in step (+1 or -1), first falls below level."""
    i = start
    while 0 <= i + step < len(ecg) and ecg[i + step] >= level:
        i += step
    j = i + step
    if not 0 <= j < len(ecg):
        return float(i)
    a, b = ecg[i], ecg[j]
    frac = (a - level) / (a - b) if a != b else 0.0
    return i + step * frac


def main():
    ecg = read_column(ARGS.signals, "II")
    b, a = butter(2, [5.0, 25.0], btype="band", fs=RATE)
    qrs = filtfilt(b, a, ecg)
    energy = qrs * qrs
    height = 0.2 * np.percentile(energy, 99.5)
    peaks, _ = find_peaks(energy, height=height, distance=int(0.3 * RATE))

    near = int(0.05 * RATE)
    times = []
    tops = []
    for p in peaks:
        lo, hi = max(0, p - near), min(len(ecg), p + near + 1)
        top = lo + int(np.argmax(ecg[lo:hi]))
        # A narrow spike just after an R wave (within 200 ms) can hold more of the band's energy
        # than the wave: a taller wave just before, with a third of its energy or more (a QRS's worth,
        # which a P wave is not), is the R.
        back = max(0, top - int(0.2 * RATE))
        if back < top - near:
            earlier = back + int(np.argmax(ecg[back : top - near]))
            around = energy[max(0, earlier - near) : earlier + near + 1]
            if ecg[earlier] > ecg[top] and around.max() >= 0.3 * energy[p]:
                top = earlier
        if tops and abs(top - tops[-1]) < int(0.3 * RATE):
            continue
        tops.append(top)
        base = np.median(ecg[max(0, top - 25) : max(1, top - 8)])
        level = 0.5 * (base + ecg[top])
        up = crossing(ecg, top, -1, level)
        down = crossing(ecg, top, +1, level)
        times.append(0.5 * (up + down) / RATE)

    # A crossing walked through a stretch of artefact can land beside its neighbour's.
    times = sorted(times)
    times = [t for i, t in enumerate(times) if i == 0 or t - times[i - 1] >= 0.25]
    rr = np.diff(times)
    with open(ARGS.out, "w") as out:
        out.write(f"# R-peak times (s) of ECG lead II in {ARGS.signals.split('/')[-1]}, made by tools/bidmc_r_peaks.py\n")
        out.write(f"# {len(times)} beats; RR {1000 * rr.min():.0f} to {1000 * rr.max():.0f} ms, "
                  f"mean {1000 * rr.mean():.1f} ms\n")
        for t in times:
            out.write(f"{t:.4f}\n")
    print(f"{len(times)} R-peaks, RR {1000 * rr.min():.0f}..{1000 * rr.max():.0f} ms, "
          f"RMSSD {1000 * np.sqrt(np.mean(np.diff(rr) ** 2)):.1f} ms", file=sys.stderr)


if __name__ == "__main__":
    main()

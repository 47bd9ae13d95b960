#!/usr/bin/env python3
"""Turns a recorded fingertip PPG into a light trace for the simulated sensor.

The trace is what the sensor would see through the finger: a steady light of
LUX lux, dimmed by the pulse (more blood, less light), one value in lux per
line at a fixed RATE samples per second, replayed with
LUMIRO_SIM=trace=FILE,rate=RATE.

  ppg_to_trace.py bidmc    bidmc_01_Signals.csv OUT [options]
  ppg_to_trace.py welltory PPG.csv              OUT [options]

bidmc:    column PLETH at 125 Hz (time = row / 125, as the Time column repeats
          after 100 s); higher PLETH is more blood, so less light.
welltory: column R, the mean red brightness of a camera frame, already a light
          level; its irregular frame times (column time, ms) are resampled
          linearly to RATE.

The pulse's typical swing (5th to 95th percentile of the signal minus its 1 s
moving average) is scaled to DEPTH of LUX; slower drift (breathing, pressure
of the finger) is kept at the same scale, as the sensor would see it.
Standard library only, so tests may run it at test time.
"""

import argparse
import csv
import math
import sys

from lumiro_version import version

BIDMC_RATE = 125.0


def read_columns(path, wanted):
    """Rows of a CSV file as floats, columns picked by header name (blanks stripped)."""
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = [h.strip() for h in next(reader, [])]
        try:
            index = [header.index(w) for w in wanted]
        except ValueError:
            sys.exit(f"read {path}: no column among {header} named {wanted}")
        out = [[] for _ in wanted]
        for row in reader:
            if not row:
                continue
            try:
                for k, i in enumerate(index):
                    out[k].append(float(row[i]))
            except (IndexError, ValueError):
                sys.exit(f"read {path}: line {reader.line_num}: no number in column {wanted[k]}")
        return out


def resample(times, values, rate):
    """Linear interpolation of (times in s, values) at a fixed rate, from the first time."""
    out = []
    j = 0
    t = times[0]
    step = 1.0 / rate
    n = 0
    while t <= times[-1]:
        while j + 1 < len(times) - 1 and times[j + 1] <= t:
            j += 1
        t0, t1 = times[j], times[j + 1]
        v0, v1 = values[j], values[j + 1]
        out.append(v0 if t1 <= t0 else v0 + (v1 - v0) * (t - t0) / (t1 - t0))
        n += 1
        t = times[0] + n * step
    return out


def moving_average(values, width):
    half = max(1, width // 2)
    prefix = [0.0]
    for v in values:
        prefix.append(prefix[-1] + v)
    out = []
    for i in range(len(values)):
        lo, hi = max(0, i - half), min(len(values), i + half + 1)
        out.append((prefix[hi] - prefix[lo]) / (hi - lo))
    return out


def percentile(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, max(0, int(round(q / 100.0 * (len(s) - 1)))))]


def to_light(blood, rate, lux, depth):
    """Light in lux from a signal that rises with blood volume."""
    trend = moving_average(blood, int(rate))
    pulse = [b - m for b, m in zip(blood, trend)]
    swing = percentile(pulse, 95) - percentile(pulse, 5)
    if swing <= 0:
        sys.exit("convert: the recording shows no pulse")
    mid = sorted(blood)[len(blood) // 2]
    return [max(0.0, lux * (1.0 - depth * (b - mid) / swing)) for b in blood]


def read_recording(a):
    """Times in seconds and a signal that rises with blood volume."""
    if a.kind == "bidmc":
        (pleth,) = read_columns(a.input, ["PLETH"])
        return [i / BIDMC_RATE for i in range(len(pleth))], pleth
    ms, red = read_columns(a.input, ["time", "R"])
    # Brighter red frame = less blood in the finger.
    return [t / 1000.0 for t in ms], [-r for r in red]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", action="version", version="ppg_to_trace.py " + version())
    p.add_argument("kind", choices=["bidmc", "welltory"])
    p.add_argument("input")
    p.add_argument("output")
    p.add_argument("--rate", type=float, default=125.0, help="samples per second of the trace (default 125)")
    p.add_argument("--lux", type=float, default=1000.0, help="steady light level (default 1000)")
    p.add_argument("--depth", "--pulse-share", dest="depth", type=float, default=0.02,
                   help="the pulse's swing as a share of the light, 0.001 to 0.5 (default 0.02); the drift "
                        "keeps its own scale next to the pulse, so a small share is a weak pulse under drift")
    p.add_argument("--start", type=float, default=0.0, help="first second of the recording to keep")
    p.add_argument("--seconds", type=float, default=math.inf, help="how many seconds to keep")
    a = p.parse_args()
    if not 0.001 <= a.depth <= 0.5:
        p.error("--pulse-share must lie from 0.001 to 0.5")

    try:
        times, blood = read_recording(a)
    except OSError as e:
        sys.exit(f"read {a.input}: {e.strerror}")
    except csv.Error as e:
        sys.exit(f"read {a.input}: {e}")
    if len(times) < 2:
        sys.exit(f"read {a.input}: too few samples")
    samples = resample(times, blood, a.rate)
    light = to_light(samples, a.rate, a.lux, a.depth)

    first = int(round(a.start * a.rate))
    last = len(light) if math.isinf(a.seconds) else min(len(light), first + int(round(a.seconds * a.rate)))
    light = light[first:last]
    if not light:
        sys.exit("convert: the chosen segment is empty")

    try:
        write_trace(a, light)
    except OSError as e:
        sys.exit(f"write {a.output}: {e.strerror}")


def write_trace(a, light):
    with open(a.output, "w") as f:
        f.write(f"# light in lux from {a.kind} {a.input}\n")
        f.write(f"# rate {a.rate:g} /s, steady {a.lux:g} lux, pulse swing {a.depth:g}, from {a.start:g} s, "
                f"{len(light)} samples\n")
        for v in light:
            f.write(f"{v:.3f}\n")


if __name__ == "__main__":
    main()

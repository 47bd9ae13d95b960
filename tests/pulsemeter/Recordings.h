#pragma once

#include <string>
#include <vector>

// The shared fingertip recordings, their reference rates, and their conversion
// to light traces by tools/ppg_to_trace.py.
namespace recordings {

struct Trace {
    std::vector<double> lux;
    double rate = 125.0;
};

// Runs the conversion script into outPath (kind "bidmc" or "welltory"); extra
// are further arguments. Fails the calling test when the script fails.
bool convert(const std::string &kind, const std::string &input, const std::string &outPath,
             const std::string &extra = "");
Trace load(const std::string &path, double rate = 125.0);

// A BIDMC record's files, 1 to 4.
std::string bidmcSignals(int record = 1);
std::string bidmcNumerics(int record = 1);
std::string welltoryPpg(int subject);
std::string welltoryRr(int subject);

// HR of the BIDMC Numerics file, one value a second (NaN where missing).
std::vector<double> bidmcHeartRate();
// A BIDMC record's R-peak times in seconds, found offline from its ECG (tools/bidmc_r_peaks.py).
std::vector<double> bidmcRPeaks(int record = 1);
// Mean of 60000/RR over a Welltory subject's RR intervals.
double welltoryMeanRate(int subject);
// A Welltory subject's chest-strap beats, seconds from the first: the running sum of its RR
// intervals. The strap's clock did not start with the camera's: see alignedTo.
std::vector<double> welltoryStrapBeats(int subject);

// The reference beats moved onto the meter's clock: by the shift that puts the most of them
// within 0.1 s before a reported beat (the pulse reaches the finger after the R wave).
std::vector<double> alignedTo(const std::vector<double> &beats, std::vector<double> reference);
// The rate over the ten reference intervals up to the reference beat last before t, bpm;
// NaN before the tenth.
double rateOverTenBeats(const std::vector<double> &reference, double t);

double median(std::vector<double> v);

}  // namespace recordings

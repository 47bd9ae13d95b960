/*
 * Supplies the tests with light traces and with reference beats and rates to hold the meter
 * against. A trace is made by convert, which writes it through the script, and then read back by
 * load. Strap beats start as a running sum on their own clock, so they pass through alignedTo
 * before rateOverTenBeats is asked for a rate at a meter time. The functions share no state, and
 * the readers give an empty list or NaN when their file cannot be opened.
 */
#include "tests/pulsemeter/Recordings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace recordings {

namespace {
std::string data(const std::string &rel) {
    return std::string(LUMIRO_PPG_DATA) + "/" + rel;
}

std::string trim(const std::string &s) {
    const auto a = s.find_first_not_of(" \t\r");
    const auto b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}
}  // namespace

std::string bidmcSignals(int record) {
    return data("bidmc/bidmc_0" + std::to_string(record) + "_Signals.csv");
}
std::string bidmcNumerics(int record) {
    return data("bidmc/bidmc_0" + std::to_string(record) + "_Numerics.csv");
}
std::string welltoryPpg(int subject) {
    return data("welltory/subject_0" + std::to_string(subject) + "/PPG.csv");
}
std::string welltoryRr(int subject) {
    return data("welltory/subject_0" + std::to_string(subject) + "/RR.txt");
}

bool convert(const std::string &kind, const std::string &input, const std::string &outPath,
             const std::string &extra) {
    // The paths are quoted for the shell but extra is not, so that "--pulse-share 0.02" splits
    // into two arguments.
    const std::string command = "python3 " + std::string(LUMIRO_SOURCE_DIR) + "/tools/ppg_to_trace.py " +
                                kind + " '" + input + "' '" + outPath + "' " + extra;
    return std::system(command.c_str()) == 0;
}

Trace load(const std::string &path, double rate) {
    Trace t;
    t.rate = rate;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        t.lux.push_back(std::stod(line));
    }
    return t;
}

std::vector<double> bidmcHeartRate() {
    std::ifstream in(bidmcNumerics());
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    {
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) header.push_back(trim(cell));
    }
    const auto column =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), "HR") - header.begin());
    std::vector<double> hr;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string cell;
        for (std::size_t c = 0; std::getline(ss, cell, ','); ++c) {
            if (c != column) continue;
            const std::string v = trim(cell);
            // A missing value keeps its place as NaN, because callers use the index as the second.
            hr.push_back(v == "NaN" || v.empty() ? std::nan("") : std::stod(v));
        }
    }
    return hr;
}

double welltoryMeanRate(int subject) {
    std::ifstream in(welltoryRr(subject));
    double rr = 0.0;
    double sum = 0.0;
    int n = 0;
    while (in >> rr) {
        // Averages the rates, not the intervals: 500 ms and 1000 ms give 120 and 60, so 90 bpm,
        // where their mean interval would give 80.
        sum += 60000.0 / rr;
        ++n;
    }
    return n > 0 ? sum / n : std::nan("");
}

std::vector<double> welltoryStrapBeats(int subject) {
    std::ifstream in(welltoryRr(subject));
    // The first beat is at 0, so n intervals give n + 1 beats: 800 and 850 ms become 0, 0.8 and
    // 1.65 s.
    std::vector<double> t{0.0};
    double rr = 0.0;
    while (in >> rr) t.push_back(t.back() + rr / 1000.0);
    return t;
}

std::vector<double> alignedTo(const std::vector<double> &beats, std::vector<double> reference) {
    // Every shift within 40 s either way, 5 ms apart.
    double best = 0.0;
    std::size_t most = 0;
    for (double shift = -40.0; shift <= 40.0; shift += 0.005) {
        std::size_t n = 0;
        for (double b : beats) {
            // Finds the first reference beat that the shift would put no earlier than 0.1 s before
            // b; reference must be sorted. With b = 10 and shift = 2, a beat at 7.95 counts and
            // one at 8.05 does not.
            const auto it = std::lower_bound(reference.begin(), reference.end(), b - shift - 0.1);
            if (it != reference.end() && *it <= b - shift) ++n;
        }
        // On a tie the lowest shift stays; with no match at all the reference is returned unmoved.
        if (n > most) {
            most = n;
            best = shift;
        }
    }
    for (double &t : reference) t += best;
    return reference;
}

double rateOverTenBeats(const std::vector<double> &reference, double t) {
    const auto it = std::upper_bound(reference.begin(), reference.end(), t);
    const auto last = static_cast<std::size_t>(it - reference.begin());
    // Ten intervals need eleven beats at or before t. Beats 0.8 s apart span 8 s, which gives 600
    // / 8 = 75 bpm.
    if (last < 11) return std::nan("");
    return 600.0 / (reference[last - 1] - reference[last - 11]);
}

std::vector<double> bidmcRPeaks(int record) {
    std::ifstream in(std::string(LUMIRO_SOURCE_DIR) + "/tests/data/bidmc0" + std::to_string(record) +
                     "_r_peaks.txt");
    std::vector<double> t;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') t.push_back(std::stod(line));
    }
    return t;
}

double median(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace recordings

/*
 * Condenses the shown readings of a rest into means and spreads, and scores later windows against
 * them. BaselineBuilder keeps running sums, which result() divides into a Baseline; format()
 * writes that as text and parse() reads it back, refusing the whole text at the first fault. The
 * score in relative() rests on just the mean and spread of ln RMSSD and of the rate; the other
 * fields are a record of the rest.
 */
#include "stress/Baseline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "stress/UserName.h"

namespace {

constexpr double zScale = 3.0;

}  // namespace

// With both spreads at their floors, a rate 15 bpm up gives zRate 15 / 4 = 3.75 and a halved RMSSD
// gives zLn 0.693 / 0.25 = 2.77; z is then 3.26 and the figure 50 + 50 * tanh(1.09), about 90.
double Baseline::relative(const NnFigures &window) const {
    // The floors also keep the divisors above zero when the windows of the rest were all alike.
    const double sLn = std::max(lnRmssdSpread, lnRmssdSpreadFloor);
    const double sRate = std::max(rateSpread, rateSpreadFloor);
    const double zLn = (lnRmssdMean - window.lnRmssd) / sLn;
    const double zRate = (window.rateBpm - rateMean) / sRate;
    const double z = 0.5 * (zLn + zRate);
    return 50.0 + 50.0 * std::tanh(z / zScale);
}

std::string Baseline::format() const {
    char text[512];
    // Keys must match those in parse(), and the paired lines hold the mean first, then the spread.
    // A baseline read back is rounded to the digits printed here.
    std::snprintf(text, sizeof text,
                  "# lumiro baseline: figures of a rest, over %g s windows\n"
                  "user %s\n"
                  "date %s\n"
                  "seconds %.1f\n"
                  "intervals %zu\n"
                  "quality %.3f\n"
                  "windows %zu\n"
                  "ln_rmssd %.4f %.4f\n"
                  "rate_bpm %.2f %.2f\n"
                  "rmssd_ms %.2f\n"
                  "sdnn_ms %.2f\n"
                  "si %.2f\n",
                  StressWindow::windowS, user.c_str(), date.c_str(), seconds, intervals, quality, windows,
                  lnRmssdMean, lnRmssdSpread, rateMean, rateSpread, rmssdMs, sdnnMs, stressIndex);
    return text;
}

namespace {

// Takes one word from the line, so a second call reads the second number of a pair. The whole word
// must be a number: "12ms" is refused, and so are "nan" and "inf", which strtod accepts.
bool finiteNumber(std::istringstream &in, double &v) {
    std::string word;
    if (!(in >> word)) return false;
    char *end = nullptr;
    v = std::strtod(word.c_str(), &end);
    return end != word.c_str() && *end == '\0' && std::isfinite(v);
}

// Read as a double, so "1e3" counts as 1000 while "2.5" and "-1" are refused; the upper bound
// keeps the cast in range.
bool count(std::istringstream &in, std::size_t &v) {
    double d = 0.0;
    if (!finiteNumber(in, d) || d < 0.0 || d != std::floor(d) || d > 1e9) return false;
    v = static_cast<std::size_t>(d);
    return true;
}

}  // namespace

std::optional<Baseline> Baseline::parse(const std::string &text, std::string *problem) {
    Baseline b;
    unsigned seen = 0;
    std::istringstream lines(text);
    std::string line;
    const auto fail = [&](const std::string &why) -> std::optional<Baseline> {
        if (problem != nullptr) *problem = why;
        return std::nullopt;
    };
    static constexpr const char *keys[] = {"user",     "date",    "seconds",  "intervals",
                                           "quality",  "windows", "ln_rmssd", "rate_bpm",
                                           "rmssd_ms", "sdnn_ms", "si"};
    // One bit per key: eleven keys give 2047, which seen must equal at the end.
    constexpr unsigned all = (1u << (sizeof keys / sizeof keys[0])) - 1;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string key;
        in >> key;
        // The position in keys is also the case number below and the bit in seen, so the table and
        // the switch must change together.
        unsigned index = 0;
        while (index < sizeof keys / sizeof keys[0] && key != keys[index]) ++index;
        if (index == sizeof keys / sizeof keys[0]) return fail("unknown line '" + line + "'");
        bool ok = true;
        switch (index) {
            case 0:
                ok = static_cast<bool>(in >> b.user) && userNameProblem(b.user).empty();
                break;
            case 1:
                ok = static_cast<bool>(in >> b.date);
                break;
            case 2:
                ok = finiteNumber(in, b.seconds) && b.seconds > 0.0;
                break;
            case 3:
                ok = count(in, b.intervals);
                break;
            case 4:
                ok = finiteNumber(in, b.quality) && b.quality >= 0.0 && b.quality <= 1.0;
                break;
            case 5:
                ok = count(in, b.windows);
                break;
            case 6:
                // The mean may be negative, as an RMSSD below 1 ms has a negative logarithm; a
                // spread may not.
                ok = finiteNumber(in, b.lnRmssdMean) && finiteNumber(in, b.lnRmssdSpread) &&
                     b.lnRmssdSpread >= 0.0;
                break;
            case 7:
                ok = finiteNumber(in, b.rateMean) && finiteNumber(in, b.rateSpread) && b.rateMean > 0.0 &&
                     b.rateSpread >= 0.0;
                break;
            case 8:
                ok = finiteNumber(in, b.rmssdMs) && b.rmssdMs >= 0.0;
                break;
            case 9:
                ok = finiteNumber(in, b.sdnnMs) && b.sdnnMs >= 0.0;
                break;
            default:
                ok = finiteNumber(in, b.stressIndex) && b.stressIndex >= 0.0;
                break;
        }
        std::string rest;
        // A word left over after the expected values spoils the line too.
        if (!ok || (in >> rest)) return fail("bad line '" + line + "'");
        if (seen & (1u << index)) return fail("'" + key + "' given twice");
        seen |= 1u << index;
    }
    if (seen != all) {
        for (unsigned i = 0; i < sizeof keys / sizeof keys[0]; ++i)
            if (!(seen & (1u << i))) return fail(std::string("no '") + keys[i] + "' line");
    }
    return b;
}

// Only sums and sums of squares are kept, so memory does not grow with the length of the rest.
void BaselineBuilder::add(const StressWindow::Reading &r) {
    if (!r.shown()) return;
    ++shown;
    lnSum += r.figures.lnRmssd;
    lnSquares += r.figures.lnRmssd * r.figures.lnRmssd;
    rateSum += r.figures.rateBpm;
    rateSquares += r.figures.rateBpm * r.figures.rateBpm;
    sdnnSum += r.figures.sdnnMs;
    siSum += r.figures.stressIndex;
    qualitySum += r.quality;
}

namespace {

// Sample standard deviation from the running sums: 3.0, 3.2 and 3.4 have sum 9.6 and squares 30.8,
// so (30.8 - 3 * 10.24) / 2 = 0.04 and the spread is 0.2.
double spread(double sum, double squares, std::size_t n) {
    if (n < 2) return 0.0;
    const double mean = sum / static_cast<double>(n);
    const double v = (squares - static_cast<double>(n) * mean * mean) / static_cast<double>(n - 1);
    // Rounding can leave v slightly negative when the readings are nearly equal, and its root
    // would be NaN.
    return v > 0.0 ? std::sqrt(v) : 0.0;
}

}  // namespace

std::optional<Baseline> BaselineBuilder::result(const std::string &user, const std::string &date,
                                                double seconds) const {
    if (shown < Baseline::minWindows) return std::nullopt;
    const auto n = static_cast<double>(shown);
    Baseline b;
    b.user = user;
    b.date = date;
    b.seconds = seconds;
    b.intervals = intervals;
    b.windows = shown;
    b.quality = qualitySum / n;
    b.lnRmssdMean = lnSum / n;
    b.lnRmssdSpread = spread(lnSum, lnSquares, shown);
    b.rateMean = rateSum / n;
    b.rateSpread = spread(rateSum, rateSquares, shown);
    // This is the geometric mean of the windows' RMSSD: 20 and 80 ms give 40, not 50.
    b.rmssdMs = std::exp(b.lnRmssdMean);
    b.sdnnMs = sdnnSum / n;
    b.stressIndex = siSum / n;
    return b;
}

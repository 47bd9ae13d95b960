/*
 * Reads the arguments into an Options in one pass, then checks the combinations once all are
 * known, so the order of the options does not matter. A bad value or combination throws, and the
 * caller gets no half-filled Options.
 */
#include "pulsemeter/Options.h"

#include <stdexcept>

#include "cli/OptionReader.h"
#include "stress/UserName.h"

Options Options::parse(int argc, const char *const argv[]) {
    Options o;
    cli::OptionReader args(argc, argv);
    while (args.next()) {
        if (args.is("--verbose")) {
            o.verbose = true;
        } else if (args.is("--seconds")) {
            o.seconds = args.positive("needs a number of seconds");
        } else if (args.is("--samples")) {
            o.samples = args.value("needs a file, or - for standard output");
        } else if (args.is("--user")) {
            o.user = args.argument("needs a user name");
            if (const std::string problem = userNameProblem(o.user); !problem.empty())
                throw args.fault(problem);
        } else if (args.is("--stress")) {
            o.stress = true;
        } else if (args.is("--baseline")) {
            o.baselineS = args.positive("needs a number of seconds");
            // Both limits are themselves allowed. The message spells them out, so it must change
            // with the constants.
            if (o.baselineS < minBaselineS || o.baselineS > maxBaselineS)
                throw args.fault("a rest lasts 90 to 3600 seconds");
        } else if (args.is("--store")) {
            o.store = args.value("needs a folder");
        } else {
            args.unknown();
        }
    }
    o.standard = args.standard();
    // baselineS is above 0 only after --baseline: it starts at 0 and the range check stops
    // anything under the minimum.
    const bool figure = o.stress || o.baselineS > 0.0;
    if (figure && o.user.empty()) throw std::invalid_argument("--stress and --baseline need --user NAME");
    if (!o.user.empty() && !figure) throw std::invalid_argument("--user: with --stress or --baseline S");
    if (o.stress && o.baselineS > 0.0) throw std::invalid_argument("--stress or --baseline, not both");
    if (o.baselineS > 0.0 && o.seconds > 0.0)
        throw std::invalid_argument("--baseline S sets the length: no --seconds");
    // Copied only after the check above, which would otherwise refuse every baseline run:
    // --baseline 120 leaves seconds at 120 too.
    if (o.baselineS > 0.0) o.seconds = o.baselineS;
    return o;
}

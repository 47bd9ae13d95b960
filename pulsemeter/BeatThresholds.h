#pragma once

// The figures that decide whether an upstroke is a beat, whether a beat is trusted and whether a
// rhythm is known, in one place, each with why. Rises are fractions of the light or of the recent
// beat amplitude; likeness is the correlation of a beat's shape with the recent beats', 0..1.
namespace beat_thresholds {

// An upstroke's rise, in fractions of the light, counts and count noise.
constexpr double minRelativeRise = 0.0002;  // 0.02 % of the light: the faintest pulse a finger shows
constexpr double minCountRise = 1.5;        // clear of a single count step of the chip
constexpr double noiseRise = 5.0;           // times the count noise left in the pulse band: not noise
constexpr double onTimeBeatFraction = 0.3;  // where the rhythm expects a beat: a weak pulse is still one
constexpr double onTimeTolerance = 0.15;    // of the expected interval, either way: on time for a beat
constexpr double searchBackFraction =
    0.15;  // of it, found looking back where the rhythm's beat did not come: half the on-time fraction
constexpr double beatFraction = 0.45;   // of the recent beat amplitude: the dicrotic wave rises less
constexpr double turnFraction = 0.3;    // of it, moved back, confirms a peak or trough: a ripple does not
constexpr double strongFraction = 0.8;  // of the typical rise: an upstroke as large as a beat

// Refractory times: how soon after a beat another may come.
constexpr double defaultRefractoryS = 0.25;  // just under the shortest interval, 220 bpm
constexpr double refractoryFraction =
    0.7;                                  // of the expected interval: a sooner beat would be rejected anyway
constexpr double periodRefractory = 0.6;  // of the light's period, looser than the rhythm's: it is coarser
constexpr double searchBackAfter = 1.66;  // of the expected interval without a beat: look back (Pan-Tompkins)

// The light's period by its autocorrelation.
constexpr double clearRepeat = 0.5;     // correlation a period later: below it the light shows no rhythm
constexpr double firstPeakShare = 0.8;  // of the best: an earlier peak as high is the period, not a multiple

// Beat shape (likeness to the recent beats).
constexpr double shapeLearnLikeness = 0.5;  // a beat at least this alike is a beat the template learns from
constexpr double artefactQuality = 0.3;     // once the rhythm is known, less alike is an artefact, no beat
constexpr double clearQuality = 0.7;        // alike enough to start a rhythm: drift seldom looks like a pulse
constexpr double templateLikeness = 0.8;    // an upstroke less like the recent ones is timed on its own
constexpr double trustedQuality =
    0.8;  // below it an hrv line is flagged: timing to a few ms needs alike beats

// Intervals (the rhythm).
constexpr double minIntervalS = 60.0 / 220.0;  // faster is no heart at rest or at work
constexpr double maxIntervalS = 60.0 / 30.0;   // slower is a missed beat, not a pulse
constexpr double tolerance = 0.3;              // of the median, either way: a normal interval
constexpr double lockTolerance = 0.15;         // the stricter agreement that makes a rhythm known
constexpr double followTolerance = 0.2;        // of the interval before: a pace that changes
constexpr double prematureFraction = 0.4;      // of the median: shorter is no beat but noise
constexpr double pauseTolerance = 0.25;  // of the median, around twice it: a beat the pulse did not show

}  // namespace beat_thresholds

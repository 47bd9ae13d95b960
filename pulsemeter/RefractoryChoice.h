#pragma once

#include <cstdint>

// Which upstroke is the beat: none sooner than the refractory time after the last beat (0.7 of
// the expected interval once the rhythm is known, before that 0.6 of the period the light
// repeats with), and of the candidates within one refractory time the largest, which leaves out
// the smaller dicrotic wave and noise. A beat-sized upstroke blocked in several intervals in a
// row says the rhythm was learnt at a fraction of the true rate: the shortest refractory time
// then holds for a while. No allocation.
class RefractoryChoice {
public:
    struct Candidate {
        double rise = 0.0;       // fraction of the light
        double crossingS = 0.0;  // the rhythm's time: the half-way crossing
        double timeS = 0.0;      // the beat's time
        uint64_t index = 0;      // the sample of the half-way crossing
    };

    // The rhythm's expected interval in seconds (0 when unknown).
    void expectInterval(double intervalS) { expectedS = intervalS; }
    double expectedIntervalS() const { return expectedS; }
    // Since the last beat chosen, or since the start.
    double silenceS(double nowS) const { return haveBeat ? nowS - lastCrossingS : nowS; }

    // An upstroke large enough for a beat, with the recent beats' rise and the light's period (0
    // when it shows none).
    void offer(const Candidate &candidate, double typicalRise, double lightPeriodS);
    // The refractory time since the first candidate has passed: take() gives the beat.
    bool due(double nowS, double lightPeriodS) const;
    Candidate take();

    double refractoryS(double lightPeriodS) const;
    // An upstroke crossing at crossingS comes about when the rhythm expects the next beat.
    bool onTime(double crossingS) const;

    // The rhythm's beat is long overdue (an upstroke now comes 1.66 expected intervals after the
    // last beat): it may have risen too little to be found, and is looked for, once each silence.
    bool searchBackDue(double nowS) const;
    // The search back is done; what it found (if anything) is the beat, given by take() at once.
    void searchedBack() { searched = true; }
    void searchedBack(const Candidate &found);
    double lastBeatS() const { return lastCrossingS; }
    double lastBeatTimeS() const { return lastTimeS; }

private:
    double expectedS = 0.0;
    bool haveBeat = false;
    double lastCrossingS = 0.0;  // the last beat's crossing
    double lastTimeS = 0.0;      // and its time
    bool searched = false;       // the search back since the last beat is done
    bool pending = false;        // the largest upstroke of the refractory time so far
    double firstCandidateS = 0.0;
    Candidate best;
    bool strongBlocked = false;  // a beat-sized upstroke fell in the refractory time
    unsigned blockedInRow = 0;
    unsigned distrustBeats = 0;  // beats to go on the shortest refractory time
};

#include "lab/SequenceFilter.h"

SequenceFilter::Verdict SequenceFilter::take(const std::string &station, uint64_t seq) {
    Counts &c = byStation[station];
    if (c.taken > 0 && seq <= c.last) {
        ++c.duplicates;
        return Verdict::duplicate;
    }
    // The first message seen may be any number: the station ran before this receiver did.
    const bool gap = c.taken > 0 && seq > c.last + 1;
    if (gap) c.missing += seq - c.last - 1;
    c.last = seq;
    ++c.taken;
    return gap ? Verdict::afterGap : Verdict::next;
}

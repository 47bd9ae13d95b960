#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "tickio/Diagnostic.h"
#include "tickio/LineBuilder.h"

// Follows one sensor's bus reads while the program runs, and says on standard error when they
// begin to fail (a loose wire, say) and when the sensor answers again: once each a spell, for
// the first few spells, so a flapping contact cannot flood the log. The reads themselves keep
// their value (a failed one reads as all ones). Runs in a tick: atomics and one write(2).
class ReadHealth {
public:
    static constexpr unsigned spellsNoted = 5;

    ReadHealth() = default;
    // A sensor handed on takes its record along (never while a tick reads it).
    ReadHealth(const ReadHealth &other) noexcept
        : failing(other.failing.load()),
          spells(other.spells.load()),
          failedInSpell(other.failedInSpell.load()) {}
    ReadHealth &operator=(const ReadHealth &other) noexcept {
        failing.store(other.failing.load());
        spells.store(other.spells.load());
        failedInSpell.store(other.failedInSpell.load());
        return *this;
    }
    ~ReadHealth() = default;

    void record(bool answered) noexcept {
        if (answered) {
            if (failing.load(std::memory_order_relaxed)) recovered();
            return;
        }
        // Counts on to the word's end and stays there: 2^32 reads are over half a year of failing.
        uint32_t failed = failedInSpell.load(std::memory_order_relaxed);
        while (failed != UINT32_MAX &&
               !failedInSpell.compare_exchange_weak(failed, failed + 1, std::memory_order_relaxed)) {
        }
        if (!failing.exchange(true, std::memory_order_relaxed) && spells.load() < spellsNoted)
            diagnostic::note(call,
                             "the sensor does not answer; its readings are not valid until it answers again");
    }

private:
    static constexpr std::string_view call = "wiringPiI2CReadReg16";

    void recovered() noexcept {
        failing.store(false, std::memory_order_relaxed);
        const uint32_t failed = failedInSpell.exchange(0, std::memory_order_relaxed);
        const unsigned spell = spells.fetch_add(1) + 1;
        if (spell > spellsNoted) return;
        // The reason built on the stack: a tick allocates nothing.
        LineBuilder<128> reason;
        reason.text("the sensor answers again after ").number(failed).text(" failed reads");
        if (spell == spellsNoted) reason.text("; further spells are not noted");
        diagnostic::note(call, reason.view());
    }

    std::atomic<bool> failing{false};
    std::atomic<unsigned> spells{0};  // ended so far
    // A word, not 64 bits: a word is lock-free on every Pi's core, a 64-bit count is not on the
    // first Pis' (ARMv6), and the tick may take no lock.
    std::atomic<uint32_t> failedInSpell{0};
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "the tick counts failed reads");
};

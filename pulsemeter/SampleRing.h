#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Hands sensor readings from the sampling tick (the one producer) to the main
// loop (the one consumer) without a lock: the tick cannot wait for the thread it
// interrupted. Each slot is one 32-bit atomic word holding the count and how
// many sample periods it stands for, so the word is lock-free on 32-bit ARM too.
class SampleRing {
public:
    static constexpr std::size_t capacity = 256;  // a power of two; over 6 s at 40 samples/s

    struct Sample {
        uint16_t count = 0;
        uint16_t periods = 1;  // 1 plus the sample periods missed before this one
    };

    SampleRing() = default;
    SampleRing(const SampleRing &) = delete;
    SampleRing &operator=(const SampleRing &) = delete;

    // Runs in a tick: no allocation, no lock. False when the ring is full.
    bool push(Sample s) {
        const uint32_t head = writeIndex.load(std::memory_order_relaxed);
        if (head - readIndex.load(std::memory_order_acquire) == capacity) return false;
        slots[head % capacity].store(
            static_cast<uint32_t>(s.count) | (static_cast<uint32_t>(s.periods) << 16),
            std::memory_order_relaxed);
        writeIndex.store(head + 1, std::memory_order_release);
        return true;
    }

    // False when the ring is empty.
    bool pop(Sample &s) {
        const uint32_t tail = readIndex.load(std::memory_order_relaxed);
        if (tail == writeIndex.load(std::memory_order_acquire)) return false;
        const uint32_t word = slots[tail % capacity].load(std::memory_order_relaxed);
        s.count = static_cast<uint16_t>(word & 0xFFFF);
        s.periods = static_cast<uint16_t>(word >> 16);
        readIndex.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    static_assert((capacity & (capacity - 1)) == 0, "indices wrap at 2^32, so the capacity must divide it");
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "the tick needs lock-free atomics");

    std::atomic<uint32_t> slots[capacity] = {};
    std::atomic<uint32_t> writeIndex{0};
    std::atomic<uint32_t> readIndex{0};
};

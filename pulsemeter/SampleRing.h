#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Hands the sensor's conversions from the sampling tick (the one producer) to the main loop
// (the one consumer) without a lock: the tick cannot wait for the thread it interrupted. A slot
// is plain data, written before the release of the write index and read after its acquire, so
// neither side sees half a slot; the indices are 32-bit atomics, lock-free on 32-bit ARM too.
class SampleRing {
public:
    static constexpr std::size_t capacity = 256;  // a power of two; over 6 s at 40 conversions a second

    struct Sample {
        uint16_t count = 0;
        int64_t endNs = 0;    // when the conversion ended, CLOCK_MONOTONIC
        bool failed = false;  // no conversion: the bus failed a read at endNs
    };

    SampleRing() = default;
    SampleRing(const SampleRing &) = delete;
    SampleRing &operator=(const SampleRing &) = delete;

    // Runs in a tick: no allocation, no lock. False when the ring is full.
    bool push(const Sample &s) {
        const uint32_t head = writeIndex.load(std::memory_order_relaxed);
        if (head - readIndex.load(std::memory_order_acquire) == capacity) return false;
        slots[head % capacity] = s;
        writeIndex.store(head + 1, std::memory_order_release);
        return true;
    }

    // False when the ring is empty.
    bool pop(Sample &s) {
        const uint32_t tail = readIndex.load(std::memory_order_relaxed);
        if (tail == writeIndex.load(std::memory_order_acquire)) return false;
        s = slots[tail % capacity];
        readIndex.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    static_assert((capacity & (capacity - 1)) == 0, "indices wrap at 2^32, so the capacity must divide it");
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "the tick needs lock-free atomics");

    Sample slots[capacity] = {};
    std::atomic<uint32_t> writeIndex{0};
    std::atomic<uint32_t> readIndex{0};
};

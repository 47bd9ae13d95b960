// filter() runs in a tick, inside a signal handler: it must never reach the allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

#include "bandpass/Iir.h"

namespace {
std::atomic<long> allocations{0};

void *counted(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every plain form is replaced, so that what is allocated here is also freed here.
void *operator new(std::size_t size) {
    return counted(size);
}
void *operator new[](std::size_t size) {
    return counted(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}

namespace {

using PulseBandPass = Iir::Butterworth::BandPass<4, Iir::DirectFormI>;

// Four sections' coefficients and histories, all inside the object.
static_assert(sizeof(PulseBandPass) == 4 * (sizeof(Iir::Biquad) + sizeof(Iir::DirectFormI)));
static_assert(noexcept(std::declval<PulseBandPass &>().filter(1.0)));

TEST(BandPassNoAllocationTest, FilteringAndResetAllocateNothing) {
    PulseBandPass bandPass;
    bandPass.setup(100000, 5, 4.5);
    const long before = allocations.load();
    double sum = 0;
    for (int n = 0; n < 100000; ++n) sum += bandPass.filter(static_cast<double>(n % 65536));
    bandPass.reset();
    sum += bandPass.filter(1.0);
    EXPECT_EQ(allocations.load(), before);
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(BandPassNoAllocationTest, CounterSeesAllocations) {
    const long before = allocations.load();
    int *volatile p = new int(1);  // volatile: the pair may not be optimised away
    delete p;
    EXPECT_EQ(allocations.load(), before + 1);
}

}  // namespace

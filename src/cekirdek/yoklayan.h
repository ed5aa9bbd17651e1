#pragma once
// How many callers are blocked in a long poll right now. A test waits for
// that count before it changes what the poll watches, instead of sleeping
// and hoping the poll got there first. The registry raises the count while
// it still holds its own lock, just before it waits; so once a test sees
// the count, a change it makes under that lock reaches the waiting poll.
#include "cekirdek/kilit.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>

namespace morvanta {

class YoklayanSayaci {
public:
    // Counts its caller as waiting for its own lifetime.
    class Bekleyen {
    public:
        explicit Bekleyen(YoklayanSayaci& s) : s_(s) { s_.degistir_(+1); }
        ~Bekleyen() { s_.degistir_(-1); }
        Bekleyen(const Bekleyen&) = delete;
        Bekleyen& operator=(const Bekleyen&) = delete;

    private:
        YoklayanSayaci& s_;
    };

    std::size_t sayi() const EXCLUDES(kilit_);
    // Waits (real time, at most `sure`) until at least `n` callers wait;
    // false when they were not there in time.
    bool bekle(std::size_t n, std::chrono::milliseconds sure) EXCLUDES(kilit_);

private:
    void degistir_(int fark) EXCLUDES(kilit_);

    // kilit_ guards sayi_ and is always taken last (a leaf under the
    // registry's own lock); degisti_ wakes bekle().
    mutable Kilit kilit_;
    std::condition_variable degisti_;
    std::size_t sayi_ GUARDED_BY(kilit_) = 0;
};

}  // namespace morvanta

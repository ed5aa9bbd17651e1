#pragma once
// Ends a blocking wait from another thread: the frame loop's wait for a
// change of the screen, which a back end spends in poll() on its own
// descriptors together with these.
#include <span>

namespace morvanta::platform {

class Uyandirici {
public:
    // Throws std::runtime_error when the system has no descriptor left.
    Uyandirici();
    ~Uyandirici();
    Uyandirici(const Uyandirici&) = delete;
    Uyandirici& operator=(const Uyandirici&) = delete;

    // Any thread. Sticky: a wake before the wait starts ends that wait at
    // once, and several wakes count as one.
    void uyandir() noexcept;
    // Takes back a pending wake; true when there was one. The waiting thread's.
    bool temizle() noexcept;
    // Readable while a wake is pending (an eventfd), for poll().
    int tanitici() const { return fd_; }

private:
    int fd_ = -1;
};

// Who may end a wait: every one of them is watched.
using Uyandiricilar = std::span<Uyandirici* const>;

}  // namespace morvanta::platform

#pragma once
// The mutex of every class shared between threads, written so that clang's
// -Wthread-safety can check which lock guards what. g++ sees a plain
// std::mutex and std::unique_lock; the annotations are empty there.
//
//   Kilit         the mutex (a capability)
//   KilitTut      holds it for a scope, like std::lock_guard
//   KosulluKilit  holds it for a scope and lets a condition variable release
//                 it while waiting, like std::unique_lock
//
// Members a lock guards carry GUARDED_BY(lock); helpers that expect it held
// REQUIRES(lock); operations that take it themselves EXCLUDES(lock).
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define MORVANTA_KILIT_OZELLIGI(x) __attribute__((x))
#else
#define MORVANTA_KILIT_OZELLIGI(x)
#endif

#define CAPABILITY(x) MORVANTA_KILIT_OZELLIGI(capability(x))
#define SCOPED_CAPABILITY MORVANTA_KILIT_OZELLIGI(scoped_lockable)
#define GUARDED_BY(x) MORVANTA_KILIT_OZELLIGI(guarded_by(x))
#define PT_GUARDED_BY(x) MORVANTA_KILIT_OZELLIGI(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) MORVANTA_KILIT_OZELLIGI(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) MORVANTA_KILIT_OZELLIGI(acquired_after(__VA_ARGS__))
#define REQUIRES(...) MORVANTA_KILIT_OZELLIGI(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) MORVANTA_KILIT_OZELLIGI(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MORVANTA_KILIT_OZELLIGI(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MORVANTA_KILIT_OZELLIGI(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) MORVANTA_KILIT_OZELLIGI(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) MORVANTA_KILIT_OZELLIGI(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS MORVANTA_KILIT_OZELLIGI(no_thread_safety_analysis)

namespace morvanta {

class CAPABILITY("mutex") Kilit {
public:
    Kilit() = default;
    Kilit(const Kilit&) = delete;
    Kilit& operator=(const Kilit&) = delete;

    // Also what std::unique_lock<Kilit> calls.
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

private:
    friend class KosulluKilit;
    std::mutex m_;
};

class SCOPED_CAPABILITY KilitTut {
public:
    explicit KilitTut(Kilit& k) ACQUIRE(k) : k_(k) { k_.lock(); }
    ~KilitTut() RELEASE() { k_.unlock(); }
    KilitTut(const KilitTut&) = delete;
    KilitTut& operator=(const KilitTut&) = delete;

private:
    Kilit& k_;
};

class SCOPED_CAPABILITY KosulluKilit {
public:
    explicit KosulluKilit(Kilit& k) ACQUIRE(k) : l_(k.m_) {}
    ~KosulluKilit() RELEASE() {}
    KosulluKilit(const KosulluKilit&) = delete;
    KosulluKilit& operator=(const KosulluKilit&) = delete;

    // Lets go for work that must not hold the lock, and takes it again.
    void birak() RELEASE() { l_.unlock(); }
    void al() ACQUIRE() { l_.lock(); }

    // Releases the lock until `kosul` is notified (or wakes spuriously) and
    // holds it again on return: callers test their condition in a loop.
    void bekle(std::condition_variable& kosul) { kosul.wait(l_); }
    // The same, at most until `son`; false when the time ran out.
    template <class SaatT, class SureT>
    bool bekle(std::condition_variable& kosul, const std::chrono::time_point<SaatT, SureT>& son) {
        return kosul.wait_until(l_, son) == std::cv_status::no_timeout;
    }

private:
    std::unique_lock<std::mutex> l_;
};

}  // namespace morvanta

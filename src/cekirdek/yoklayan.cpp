/*
 * Keeps a count of blocked waiters under a lock and wakes threads waiting for it to grow.
 */
#include "cekirdek/yoklayan.h"

namespace morvanta {

std::size_t YoklayanSayaci::sayi() const {
    KilitTut k(kilit_);
    return sayi_;
}

bool YoklayanSayaci::bekle(std::size_t n, std::chrono::milliseconds sure) {
    // A fixed deadline keeps repeated wake-ups from extending the total wait.
    const auto son = std::chrono::steady_clock::now() + sure;
    KosulluKilit k(kilit_);
    while (sayi_ < n)
        if (!k.bekle(degisti_, son)) return sayi_ >= n;
    return true;
}

void YoklayanSayaci::degistir_(int fark) {
    {
        KilitTut k(kilit_);
        sayi_ = static_cast<std::size_t>(static_cast<long long>(sayi_) + fark);
    }
    degisti_.notify_all();
}

}  // namespace morvanta

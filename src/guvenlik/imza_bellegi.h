#pragma once
// The request signatures this machine has honoured, kept while their time
// still lies inside the window, so that a captured request cannot be sent
// again. Any thread may call.
#include "cekirdek/kilit.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace morvanta::guvenlik {

struct Imza;

class ImzaBellegi {
public:
    // A signature passes while its time lies within the window either side
    // of the receiver's clock, so one is kept for at most twice the window
    // and a second: with 60 s, 16384 entries hold 67 signed requests a
    // second from all machines together (about 2 MB).
    static constexpr std::size_t EN_COK = 16384;

    explicit ImzaBellegi(int pencere, std::size_t en_cok = EN_COK);

    // True the first time a verified signature is offered and there is room
    // for it; it is remembered until no clock reading could pass its time.
    // A full memory refuses rather than forgets: forgetting a live entry
    // would let its request be sent again. Only signatures that verified
    // reach it, so only a holder of an accepted secret can fill it.
    bool ilk_kez(const Imza& imza, double simdi) EXCLUDES(kilit_);
    std::size_t boy() const EXCLUDES(kilit_);

private:
    void temizle_(double simdi) REQUIRES(kilit_);

    const int pencere_;
    const std::size_t en_cok_;
    // kilit_ guards both views of the remembered signatures.
    mutable Kilit kilit_;
    std::map<std::string, double, std::less<>> degerler_ GUARDED_BY(kilit_);  // value -> forgotten at
    std::multimap<double, std::string> sirali_ GUARDED_BY(kilit_);           // forgotten at -> value
};

}  // namespace morvanta::guvenlik

// Background work is niced, one thread at a time: Linux keeps a nice value
// per thread, and a thread started afterwards inherits it.
#include "platform/oncelik.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace morvanta::platform {

namespace {

// Nice steps below normal: enough that a thread woken by input gets the
// processor from a busy encoder at once, not so many that the encoder
// starves beside the user's own programs.
constexpr int ARKA_PLAN_FARKI = 10;

// The process's own nice value, read from the main thread, which this
// never changes.
int baslangic() {
    static const int deger = [] {
        errno = 0;
        const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        return errno ? 0 : n;
    }();
    return deger;
}

}  // namespace

void arka_plana_al() {
    // Lowering is always allowed; should it fail, the thread stays as it was.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), baslangic() + ARKA_PLAN_FARKI);
}

}  // namespace morvanta::platform

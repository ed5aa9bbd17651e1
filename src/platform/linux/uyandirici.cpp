#include "platform/uyandirici.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace morvanta::platform {

Uyandirici::Uyandirici() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

Uyandirici::~Uyandirici() { ::close(fd_); }

void Uyandirici::uyandir() noexcept {
    const std::uint64_t bir = 1;
    // Only a counter at its maximum refuses, and that already reads as woken.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &bir, sizeof bir);
}

bool Uyandirici::temizle() noexcept {
    std::uint64_t n = 0;
    return ::read(fd_, &n, sizeof n) == static_cast<ssize_t>(sizeof n);
}

}  // namespace morvanta::platform

#include "platform/oturum/uzak.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace morvanta::platform::oturum {

UzakOturum::UzakOturum(std::filesystem::path yol, std::vector<uid_t> izinli, Gunluk gunluk)
    : yol_(std::move(yol)), izinli_(std::move(izinli)), gunluk_(std::move(gunluk)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string y = yol_.string();
    if (y.empty() || y.size() >= sizeof a.sun_path) throw std::runtime_error("oturum soketi yolu gecersiz: " + y);
    std::memcpy(a.sun_path, y.c_str(), y.size() + 1);
    dinleyici_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (dinleyici_ < 0) throw std::runtime_error(std::string("oturum soketi: ") + std::strerror(errno));
    ::unlink(y.c_str());
    if (::bind(dinleyici_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(dinleyici_, 4) != 0) {
        const std::string e = std::strerror(errno);
        ::close(dinleyici_);
        throw std::runtime_error("oturum soketi " + y + ": " + e);
    }
    // Every desktop user may knock; the peer's uid decides who stays.
    ::chmod(y.c_str(), 0666);
}

UzakOturum::~UzakOturum() {
    dur_.uyandir();
    if (dinleme_is_.joinable()) dinleme_is_.join();
    std::shared_ptr<Kanal> k;
    {
        KilitTut l(kilit_);
        k = std::move(kanal_ptr_);
    }
    k.reset();  // joins its threads, outside every lock
    ::close(dinleyici_);
    ::unlink(yol_.c_str());
}

void UzakOturum::cevapla(const std::string& c, Kanal::Isleyici isleyici) {
    KilitTut l(isleyici_kilidi_);
    if (isleyici) isleyiciler_[c] = std::move(isleyici);
    else isleyiciler_.erase(c);
}

void UzakOturum::degisince(std::function<void(Kanal*)> f) {
    KilitTut l(isleyici_kilidi_);
    degisince_ = std::move(f);
}

Mesaj UzakOturum::isle_(const Mesaj& istek) {
    KilitTut l(isleyici_kilidi_);
    const auto it = isleyiciler_.find(istek.baslik.value("c", ""));
    if (it == isleyiciler_.end()) return Mesaj{Json{{"hata", "bilinmeyen cagri"}}, {}};
    return it->second(istek);
}

void UzakOturum::haber_(Kanal* yeni) {
    KilitTut l(isleyici_kilidi_);
    if (degisince_) degisince_(yeni);
}

void UzakOturum::basla() {
    if (dinleme_is_.joinable()) return;
    dinleme_is_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "oturum-dinleme");
        dinle_();
    });
}

void UzakOturum::dinle_() {
    for (;;) {
        pollfd p[2] = {{dinleyici_, POLLIN, 0}, {dur_.tanitici(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            gunluk_(std::string("  ! Oturum soketi dinlenemiyor: ") + std::strerror(errno));
            return;
        }
        if (p[1].revents) return;
        const int fd = ::accept4(dinleyici_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) kabul_(fd);
    }
}

void UzakOturum::kabul_(int fd) {
    ucred kim{};
    socklen_t n = sizeof kim;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &kim, &n) != 0 ||
        std::find(izinli_.begin(), izinli_.end(), kim.uid) == izinli_.end()) {
        gunluk_("  ! Oturum programi reddedildi: kullanici " + std::to_string(kim.uid) + " bu istasyonun degil");
        ::close(fd);
        return;
    }
    auto yeni = std::make_shared<Kanal>(
        fd, [this](const Mesaj& m) { return isle_(m); }, gunluk_);
    gunluk_("  * Oturum programi baglandi (kullanici " + std::to_string(kim.uid) + ", pid " +
            std::to_string(kim.pid) + ")");
    // The lock is put right on the new program before anyone else uses it.
    haber_(yeni.get());
    std::shared_ptr<Kanal> eski;
    {
        KilitTut l(kilit_);
        eski = std::move(kanal_ptr_);
        kanal_ptr_ = yeni;
    }
    if (eski) eski->kapat();
    eski.reset();
    // Set only now: a connection that already ended is then reported at once.
    yeni->kapaninca_ata([this, k = yeni.get()] { koptu_(k); });
}

void UzakOturum::koptu_(const Kanal* k) {
    {
        KilitTut l(kilit_);
        if (kanal_ptr_.get() != k) return;  // replaced: the newer one is what counts
    }
    gunluk_("  ! Oturum programi ayrildi");
    haber_(nullptr);
}

std::shared_ptr<Kanal> UzakOturum::kanal_() const {
    KilitTut l(kilit_);
    return kanal_ptr_;
}

bool UzakOturum::bagli() const {
    const auto k = kanal_();
    return k && k->acik();
}

std::optional<Mesaj> UzakOturum::cagir(Json istek, std::string ek, double sure) {
    const auto k = kanal_();
    if (!k) return std::nullopt;
    auto m = k->cagir(std::move(istek), std::move(ek), sure);
    if (m && m->baslik.contains("hata")) return std::nullopt;
    return m;
}

}  // namespace morvanta::platform::oturum

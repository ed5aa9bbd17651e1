// The whole way of what a stranger sends: the connection reads and frames the
// bytes, the route table finds the route, the access decision admits or
// refuses, the handler answers. The program is assembled once, as the real
// one is, with a stopped clock and a fixed network key, so that the cookies,
// tickets and signatures in the seeds stay valid for every run.
#include "ag/istekler.h"
#include "ag/kayit.h"
#include "ayarlar/ayarlar.h"
#include "cekirdek/json.h"
#include "cekirdek/saat.h"
#include "guvenlik/guvenlik.h"
#include "uygulama/uygulama.h"
#include "web/baglam.h"
#include "web/sunucu.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace morvanta;
using namespace std::chrono_literals;

namespace {

// The seeds are made with these: a session cookie is
//   hex(SIMDI + 31536000) "." hmac_sha256(ANAHTAR, "oturum|" hex)[:32],
// a signature "t=" SIMDI ",v=" hmac_sha256(ANAHTAR, SIMDI "|" path "|" sha256hex(body))[:32].
constexpr const char* ANAHTAR = "FUZZ-ANAH-TAR1-2345";
constexpr const char* ES_GIZLISI = "es-gizlisi-1234";
constexpr double SIMDI = 1734567890.0;
constexpr const char* PIN = "4321";
// The client address every input comes from: a browser elsewhere on the network.
constexpr const char* ISTEMCI = "192.168.1.20";

class Program {
public:
    Program() {
        std::string sablon = (std::filesystem::temp_directory_path() / "morvanta-fuzz-XXXXXX").string();
        if (!::mkdtemp(sablon.data())) std::abort();
        dizin_ = sablon;
        ::setenv("XDG_CONFIG_HOME", dizin_.c_str(), 1);
        // Gone when the run ends normally; a crash leaves it for a look.
        static std::filesystem::path silinecek;
        silinecek = dizin_;
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(silinecek, e);
        });
        // A PIN record of few rounds keeps each sign-in attempt quick.
        const auto yol = dizin_ / "morvanta" / std::string(DOSYA_ADI);
        std::filesystem::create_directories(yol.parent_path());
        const Json ayar{{"ag_anahtari", ANAHTAR},
                        {"pin_ozet", guvenlik::pin_ozetle(PIN, {}, 1000)},
                        {"cihaz_id", "a1b2c3d4e5f6"},
                        {"ad", "Fuzz PC"},
                        {"https", false}};
        std::ofstream(yol) << json::ayar(ayar);
        const Gunluk sessiz = [](const std::string&) {};
        ayarlar_ = Ayarlar::yukle(yol, sessiz).ayarlar;

        Parcalar p;
        p.kesif.reset();  // no UDP: the fuzzer must not find or be found
        p.saat = &saat_;
        p.gunluk = sessiz;
        p.port = 0;
        p.yerel_ipler = [] { return std::vector<std::string>{"192.168.1.5"}; };
        p.es_gizlileri = [] { return std::vector<std::string>{ES_GIZLISI}; };
        p.pencere_acici = [](const std::string&) { return true; };  // never a real browser
        // No frame loop: the picture routes answer at once instead of
        // waiting for frames.
        p.yakalama = false;
        p.ekranlar = std::vector<platform::Alan>{};
        p.imlec = [] { return std::nullopt; };
        // A request cut short waits a moment, not half a minute.
        p.sureler.el_sikisma = 20ms;
        p.sureler.ilk_baslik = 20ms;
        p.sureler.bos_bekleme = 20ms;
        p.sureler.okuma = 20ms;
        p.sureler.yazma = 200ms;
        uyg_ = std::make_unique<Uygulama>(*ayarlar_, varsayilan_yayin(), std::move(p));
        uyg_->hazirla();
        // Long polls return at once, as when the program stops.
        uyg_->kayit().kapat();
        uyg_->istekler().kapat();

        // Connections come through a loopback listener of our own; the
        // server side of each is handed to the server as if accepted.
        dinleyici_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(dinleyici_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(dinleyici_, 4) != 0)
            std::abort();
        socklen_t n = sizeof a;
        ::getsockname(dinleyici_, reinterpret_cast<sockaddr*>(&a), &n);
        adres_ = a;
    }

    void isle(const uint8_t* veri, size_t boyut) {
        // Every input starts from the same sign-in count and time.
        uyg_->baglam().deneme.sifirla(ISTEMCI);
        saat_.ayarla(SIMDI);

        int istemci = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(istemci, reinterpret_cast<const sockaddr*>(&adres_), sizeof adres_) != 0) std::abort();
        int sunucu = ::accept4(dinleyici_, nullptr, nullptr, SOCK_CLOEXEC);
        if (sunucu < 0) std::abort();
        // Closing with a reset leaves no TIME_WAIT behind, over millions of runs.
        linger sifir{1, 0};
        ::setsockopt(sunucu, SOL_SOCKET, SO_LINGER, &sifir, sizeof sifir);

        // The answers are read and dropped while the server writes them, so a
        // long answer never waits on a full socket.
        std::thread okuyucu([istemci, veri, boyut] {
            size_t yazilan = 0;
            while (yazilan < boyut) {
                ssize_t k = ::send(istemci, veri + yazilan, boyut - yazilan, MSG_NOSIGNAL);
                if (k <= 0) break;
                yazilan += static_cast<size_t>(k);
            }
            ::shutdown(istemci, SHUT_WR);
            char t[65536];
            while (::recv(istemci, t, sizeof t, 0) > 0) {
            }
        });
        uyg_->sunucu().isle(sunucu, ISTEMCI);  // closes `sunucu`
        okuyucu.join();
        ::close(istemci);
    }

private:
    std::filesystem::path dizin_;
    ElleSaat saat_{SIMDI};
    std::unique_ptr<Ayarlar> ayarlar_;
    std::unique_ptr<Uygulama> uyg_;
    int dinleyici_ = -1;
    sockaddr_in adres_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    // Built once and kept to the end of the process: stopping it at exit would
    // race the fuzzer's own shutdown for nothing.
    static Program* program = new Program();
    program->isle(veri, boyut);
    return 0;
}

#pragma once
// One request on its connection: what the client sent, and the helpers that
// answer it with this server's exact headers. Used on the connection's own
// thread only, so no lock.
#include "cekirdek/json.h"
#include "web/baglam.h"
#include "web/baglanti.h"
#include "web/kodlama.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::web {

inline constexpr std::string_view GUVENLIK_ILKESI =
    "default-src 'none'; img-src 'self' http: data:; style-src 'unsafe-inline'; "
    "script-src 'unsafe-inline'; connect-src 'self'; form-action 'none'; frame-ancestors 'none'";
inline constexpr std::string_view IZLEME_ILKESI =
    "default-src 'none'; img-src 'self' http: data:; style-src 'unsafe-inline'; "
    "script-src 'unsafe-inline'; connect-src 'self' http:; form-action 'none'; frame-ancestors 'none'";
inline constexpr std::string_view HTML = "text/html; charset=utf-8";

using Basliklar = std::vector<std::pair<std::string, std::string>>;


class Istek {
public:
    Istek(Baglam& baglam, Baglanti& baglanti, Ayristirici& ayristirici, std::string istemci_ip);

    Baglam& baglam() const { return baglam_; }
    const std::string& yontem() const { return yontem_; }
    const std::string& hedef() const { return hedef_; }  // path and query as sent
    const std::string& yol() const { return yol_; }      // up to the first "?"
    std::optional<std::string_view> baslik(std::string_view ad) const;
    const std::string& istemci_ip() const { return istemci_ip_; }
    // ip:port the client reached this server at (the connection's own end).
    std::string yerel_adres() const;

    // Answers.
    void _yanit(std::string_view govde, std::string_view tur = HTML, int durum = 200,
                const Basliklar& ek = {}, std::string_view onbellek = "no-store",
                std::string_view ilke = GUVENLIK_ILKESI);
    void _json(const Json& deger, int durum = 200, const Basliklar& ek = {});
    void _yonlendir(const std::string& hedef);
    void _hata(int durum);  // short error page; the connection closes afterwards
    // Writes a status line and headers (after Server and Date) for a body that
    // the caller streams with yaz(); false when the client is gone.
    bool basliklari_yaz(int durum, const Basliklar& basliklar);
    bool yaz(std::string_view veri) { return baglanti_.yaz({veri}); }
    bool yaz_parcalar(std::vector<std::string_view> parcalar) { return baglanti_.yaz(std::move(parcalar)); }
    // The client is still there (see Baglanti::karsi_taraf_var).
    bool bagli() { return baglanti_.karsi_taraf_var(); }
    // The connection ends with this answer (a stream without a length).
    void kapat_sonra() { kapat_ = true; }
    bool yanitlandi() const { return yanitlandi_; }

    // Reading.
    // The whole body, by its Content-Length or chunked, kept in memory.
    // Empty when none was announced, when the announced length passes
    // `sinir` (then nothing is read) or a chunked one grows past it (read
    // up to there), and when the client stops or is too slow; after those
    // the connection closes with the answer. Trailer fields after a chunked
    // body are dropped: the headers stay those that access was decided on.
    std::string _govde(std::size_t sinir);
    // What came of passing a body on piece by piece.
    enum class Akis {
        tamam,    // all of it, each piece accepted
        yok,      // nothing announced (no length, not chunked, or length 0): nothing read
        buyuk,    // announced longer than the limit (not read), or chunked and grew past it
        kesildi,  // the client stopped or was too slow, or `parca` refused a piece
    };
    // Hands the body to `parca` in pieces of at most 64 KiB and keeps none of
    // it, so memory does not grow with the body. After anything but `tamam`
    // the connection closes with the answer. Headers stay readable.
    Akis _govde_akit(std::size_t sinir, const std::function<bool(std::string_view)>& parca);
    // The body's announced length (Content-Length), absent when none.
    std::optional<std::uint64_t> govde_boyu() const { return govde_boyu_; }
    // The whole body has been read (or there was none): the connection can
    // carry another request.
    bool govde_bitti() const;
    Sorgu _sorgu() const;
    std::map<std::string, std::string> _cerezler() const;
    bool _yerel_istemci() const;
    bool _guvenli_mi() const { return baglanti_.guvenli(); }
    std::pair<std::string, std::string> _konak() const;
    std::shared_ptr<const std::set<std::string>> _yerel_ip_kumesi() const;
    static std::optional<double> _sayi(const std::optional<std::string>& deger);

    // The connection must close after this answer (an unread body, a client
    // that asked for it, an error page).
    bool kapanacak() const { return kapat_; }

private:
    bool gonder_(int durum, const Basliklar& basliklar, std::string_view govde);
    const http::fields& alanlar_() const;
    void sonekleri_at_();

    Baglam& baglam_;
    Baglanti& baglanti_;
    Ayristirici& ayristirici_;
    std::string istemci_ip_;
    std::string yontem_, hedef_, yol_;
    std::optional<std::uint64_t> govde_boyu_;
    std::size_t baslik_sayisi_ = 0;  // fields in the header block itself
    // Holds the request once its body is streamed (the parser moves into it).
    std::unique_ptr<AkisAyristirici> akis_;
    bool govde_okundu_ = false;
    bool yanitlandi_ = false;
    bool kapat_ = false;
};

// The reason phrase of a status ("Not Found").
std::string_view durum_metni(int durum);
// The Date header's value for now, rebuilt at most once a second per thread.
const std::string& http_tarihi();

}  // namespace morvanta::web

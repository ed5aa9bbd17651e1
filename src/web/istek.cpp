/*
 * Copies the request line out of a parsed HTTP/1.1 header block, reads the body when asked, and
 * writes the answer through the connection. JSON, page, redirect, error and header-only answers
 * all go through gonder_, which announces from kapat_ whether the connection ends. A body is taken
 * either whole by _govde or in pieces by _govde_akit, with govde_okundu_ marking that one of them
 * has begun. Streaming moves the parser into akis_, and from then on headers and completion are
 * looked up there. Read a wanted body before answering, since an answer over an unread one sets
 * kapat_.
 */
#include "web/istek.h"

#include "cekirdek/surum.h"
#include "cekirdek/utf8.h"
#include "web/kodlama.h"
#include "web/yetki.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

namespace morvanta::web {

namespace {
// A prefix test, so a charset parameter after the type does not matter.
bool html_mi(std::string_view tur) { return tur.starts_with("text/html"); }
}  // namespace

std::string_view durum_metni(int durum) {
    auto s = http::obsolete_reason(static_cast<http::status>(durum));
    return {s.data(), s.size()};
}

// Both statics belong to the thread, so returning a reference needs no lock. The text behind it
// changes when the same thread calls again in a later second; copy it to keep it.
const std::string& http_tarihi() {
    thread_local std::time_t son = 0;
    thread_local std::string metin;
    std::time_t simdi = std::time(nullptr);
    if (simdi != son) {
        std::tm t{};
        ::gmtime_r(&simdi, &t);
        char tampon[64];
        std::strftime(tampon, sizeof tampon, "%a, %d %b %Y %H:%M:%S GMT", &t);
        metin = tampon;
        son = simdi;
    }
    return metin;
}

std::string Istek::yerel_adres() const { return baglanti_.yerel_adres(); }

// The header block must already be parsed. Method and target are copied as strings, so they stay
// usable after _govde_akit has moved the parser away.
Istek::Istek(Baglam& baglam, Baglanti& baglanti, Ayristirici& ayristirici, std::string istemci_ip)
    : baglam_(baglam), baglanti_(baglanti), ayristirici_(ayristirici),
      istemci_ip_(std::move(istemci_ip)) {
    const auto& b = ayristirici_.get();
    yontem_ = std::string(b.method_string());
    hedef_ = std::string(b.target());
    // Without a "?" find gives npos and substr keeps the whole target; "/izle?yerel=1" becomes
    // "/izle".
    yol_ = hedef_.substr(0, hedef_.find('?'));
    kapat_ = !b.keep_alive();
    if (ayristirici_.is_header_done())
        if (auto n = ayristirici_.content_length()) govde_boyu_ = *n;
    baslik_sayisi_ = static_cast<std::size_t>(std::distance(b.begin(), b.end()));
}

// The parser adds a chunked body's trailer fields to the headers. They came
// after the access decision and no route wants them: they go.
void Istek::sonekleri_at_() {
    auto& alanlar = akis_ ? akis_->get().base() : ayristirici_.get().base();
    auto it = alanlar.begin();
    for (std::size_t i = 0; i < baslik_sayisi_ && it != alanlar.end(); ++i) ++it;
    while (it != alanlar.end()) it = alanlar.erase(it);
}

// Once streaming has begun ayristirici_ is moved from, so the fields must come from akis_.
const http::fields& Istek::alanlar_() const {
    if (akis_) return akis_->get().base();
    return ayristirici_.get().base();
}

bool Istek::govde_bitti() const { return akis_ ? akis_->is_done() : ayristirici_.is_done(); }

// The name matches without regard to case. A header sent with an empty value gives an empty view,
// not nullopt. The view points into the parser's fields, so copy what must outlive the request.
std::optional<std::string_view> Istek::baslik(std::string_view ad) const {
    const auto& b = alanlar_();
    auto it = b.find(beast::string_view(ad.data(), ad.size()));
    if (it == b.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

// Marks the request answered even if the write then fails; the result is that of the write. Head
// and body go out as two pieces, which spares copying a large body into the head.
bool Istek::gonder_(int durum, const Basliklar& basliklar, std::string_view govde) {
    yanitlandi_ = true;
    // A body still unread (a refused request): the connection ends with this answer.
    if (!govde_bitti()) kapat_ = true;
    std::string bas;
    bas.reserve(512);
    bas += "HTTP/1.1 " + std::to_string(durum) + " ";
    bas += durum_metni(durum);
    bas += "\r\nServer: Morvanta/";
    bas += SURUM;
    bas += "\r\nDate: " + http_tarihi() + "\r\n";
    for (const auto& [ad, deger] : basliklar) {
        // A value that came from a request (a redirect target) can never
        // start a header of its own.
        bas += ad + ": ";
        // Each CR or LF becomes one space, so "a\r\nb" goes out as "a  b". Only values are
        // filtered; names are written as given.
        for (char c : deger) bas += (c == '\r' || c == '\n') ? ' ' : c;
        bas += "\r\n";
    }
    if (kapat_) bas += "Connection: close\r\n";
    bas += "\r\n";
    return baglanti_.yaz({bas, govde});
}

// Adds no Content-Length. For a stream without one, call kapat_sonra() first, because the
// Connection header is written here.
bool Istek::basliklari_yaz(int durum, const Basliklar& basliklar) {
    return gonder_(durum, basliklar, {});
}

void Istek::_yanit(std::string_view govde, std::string_view tur, int durum, const Basliklar& ek,
                   std::string_view onbellek, std::string_view ilke) {
    Basliklar b = {{"Content-Type", std::string(tur)},
                   {"Content-Length", std::to_string(govde.size())},
                   {"Cache-Control", std::string(onbellek)},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Referrer-Policy", "no-referrer"}};
    if (capraz_yol(yol_)) b.emplace_back("Access-Control-Allow-Origin", "*");
    if (html_mi(tur)) {
        b.emplace_back("Content-Security-Policy", std::string(ilke));
        b.emplace_back("X-Frame-Options", "DENY");
    }
    // Appended, not merged: a name in `ek` that is already set above is sent twice.
    b.insert(b.end(), ek.begin(), ek.end());
    gonder_(durum, b, govde);
}

void Istek::_json(const Json& deger, int durum, const Basliklar& ek) {
    _yanit(json::api(deger), "application/json; charset=utf-8", durum, ek);
}

void Istek::_yonlendir(const std::string& hedef) {
    // 303 makes the browser fetch the target with GET, even after a POST. The zero length lets the
    // connection carry on.
    gonder_(303, {{"Location", hedef}, {"Content-Length", "0"}}, {});
}

void Istek::_hata(int durum) {
    // Set before gonder_, which writes "Connection: close" from it.
    kapat_ = true;
    std::string baslik = std::to_string(durum) + " " + std::string(durum_metni(durum));
    std::string govde = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + baslik +
                        "</title></head><body><h1>" + baslik + "</h1></body></html>\n";
    gonder_(durum,
            {{"Content-Type", std::string(HTML)}, {"Content-Length", std::to_string(govde.size())}},
            govde);
}

// A repeated call returns the body kept in the parser, whatever its `sinir`; after streaming there
// is none to return.
std::string Istek::_govde(std::size_t sinir) {
    if (akis_) return {};
    if (govde_okundu_) return ayristirici_.get().body();
    govde_okundu_ = true;
    // A chunked body gives its length as it comes: it is read under the same
    // limit, which ends the read as soon as the chunks pass it.
    const bool parcali = ayristirici_.chunked();
    auto uzunluk = ayristirici_.content_length();
    // The limit is inclusive: with a `sinir` of 1000, a length of 1000 is read and 1001 is
    // refused.
    if (!parcali && (!uzunluk || *uzunluk == 0 || *uzunluk > sinir || !baslik("Content-Length"))) {
        // Nothing (or too much) announced: the body stays unread, so this
        // connection cannot carry another request.
        if (!ayristirici_.is_done()) kapat_ = true;
        return {};
    }
    ayristirici_.body_limit(sinir);
    // A client that waits for leave to send (curl with a large body) gets it
    // now that access is decided.
    if (auto e = baslik("Expect"); e && beast::iequals(beast::string_view(e->data(), e->size()), "100-continue"))
        baglanti_.yaz({"HTTP/1.1 100 Continue\r\n\r\n"});
    // A true result here is an error, not success.
    if (baglanti_.govde_oku(ayristirici_)) {
        // What came before the limit or the stall is no body either.
        ayristirici_.get().body().clear();
        kapat_ = true;
        return {};
    }
    sonekleri_at_();
    return ayristirici_.get().body();
}

Istek::Akis Istek::_govde_akit(std::size_t sinir, const std::function<bool(std::string_view)>& parca) {
    if (govde_okundu_ || akis_) return Akis::yok;
    govde_okundu_ = true;
    if (ayristirici_.is_done()) return Akis::yok;
    const bool parcali = ayristirici_.chunked();
    if (!parcali && (!govde_boyu_ || *govde_boyu_ == 0)) {
        kapat_ = true;
        return Akis::yok;
    }
    // Refused before "100 Continue", so a waiting client need not send the body. A chunked body
    // has no length to test here and meets the limit while it is read.
    if (govde_boyu_ && *govde_boyu_ > sinir) {
        kapat_ = true;
        return Akis::buyuk;
    }
    if (auto e = baslik("Expect"); e && beast::iequals(beast::string_view(e->data(), e->size()), "100-continue"))
        baglanti_.yaz({"HTTP/1.1 100 Continue\r\n\r\n"});
    // Headers read, body not begun: the parser takes a body type that hands
    // each piece over instead of collecting it.
    akis_ = std::make_unique<AkisAyristirici>(std::move(ayristirici_));
    akis_->body_limit(sinir);
    std::vector<char> tampon(64 * 1024);
    while (!akis_->is_done()) {
        // Reading advances `data` and lowers `size`, so both are set anew each round.
        akis_->get().body().data = tampon.data();
        akis_->get().body().size = tampon.size();
        const auto ec = baglanti_.parca_oku(*akis_);
        // `size` now holds the room left: 60000 left of 65536 means 5536 bytes arrived.
        const std::size_t n = tampon.size() - akis_->get().body().size;
        // Handed over before the error is looked at, so `parca` may already have received bytes
        // when the outcome is buyuk or kesildi. The caller must discard them unless it gets tamam.
        if (n && !parca(std::string_view(tampon.data(), n))) {
            kapat_ = true;
            return Akis::kesildi;
        }
        // need_buffer only says that the buffer is full; the next round offers it again.
        if (!ec || ec == http::error::need_buffer) continue;
        kapat_ = true;
        return ec == http::error::body_limit ? Akis::buyuk : Akis::kesildi;
    }
    sonekleri_at_();
    return Akis::tamam;
}

Sorgu Istek::_sorgu() const { return sorgu_ayikla(hedef_); }

std::map<std::string, std::string> Istek::_cerezler() const {
    return cerez_ayikla(baslik("Cookie").value_or(""));
}

bool Istek::_yerel_istemci() const {
    return istemci_ip_.starts_with("127.") || istemci_ip_ == "::1" || istemci_ip_ == "localhost";
}

std::pair<std::string, std::string> Istek::_konak() const {
    std::string konak(baslik("Host").value_or(""));
    auto iki_nokta = konak.find(':');
    if (iki_nokta != std::string::npos) return {konak.substr(0, iki_nokta), konak.substr(iki_nokta + 1)};
    if (konak.empty()) konak = baglam_.yerel_ipler->ilk();
    return {konak, std::to_string(baglam_.port)};
}

std::shared_ptr<const std::set<std::string>> Istek::_yerel_ip_kumesi() const {
    return baglam_.yerel_ipler->kume();
}

std::optional<double> Istek::_sayi(const std::optional<std::string>& deger) {
    if (!deger || deger->empty()) return std::nullopt;
    std::string_view s = kirp(*deger);
    // from_chars takes a leading "-" but no "+".
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto [son, hata] = std::from_chars(s.data(), s.data() + s.size(), d);
    // The whole text must be one number: "1.5" and "+2" pass, while "12px" and the overflowing
    // "1e999" give nullopt. from_chars also reads "inf" and "nan", so a caller that needs a finite
    // value checks for that itself.
    if (hata != std::errc() || son != s.data() + s.size() || s.empty()) return std::nullopt;
    return d;
}

}  // namespace morvanta::web

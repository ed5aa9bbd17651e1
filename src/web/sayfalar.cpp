#include "web/sayfalar.h"

#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "cekirdek/kilit.h"
#include "cekirdek/surum.h"
#include "guvenlik/guvenlik.h"
#include "web/gomulu.h"
#include "web/istek.h"
#include "web/yetki.h"

#include <chrono>
#include <qrencode.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace morvanta::web {
namespace {

// "<!--#ekle ad-->" in a page stands for the page file of that name, a style
// sheet in a style element. One level deep.
std::string parcalari_ekle(std::string metin) {
    constexpr std::string_view BAS = "<!--#ekle ", SON = "-->";
    // In "<!--#ekle a.css-->" the opening takes 10 characters and the name 5, so the end mark is
    // found at offset 15 and 18 characters are replaced.
    for (std::size_t yer = 0; (yer = metin.find(BAS, yer)) != std::string::npos;) {
        const std::size_t son = metin.find(SON, yer);
        if (son == std::string::npos) throw std::runtime_error("kapanmamis ekleme");
        const std::string ad = metin.substr(yer + BAS.size(), son - yer - BAS.size());
        const auto parca = gomulu_dosya(ad);
        if (!parca) throw std::runtime_error("eklenecek dosya yok: " + ad);
        std::string yeni(*parca);
        if (ad.ends_with(".css")) yeni = "<style>\n" + yeni + "</style>";
        metin.replace(yer, son + SON.size() - yer, yeni);
        // Goes on behind the inserted text, so a mark inside an included file is not expanded and
        // a file that names itself cannot loop.
        yer += yeni.size();
    }
    return metin;
}

// Pages with their shared parts and scripts inserted, built once per file.
std::string birlesik_sayfa(std::string_view dosya) {
    // kilit guards sayfalar; each page is built under it, once.
    static struct {
        Kilit kilit;
        // std::less<> allows the lookup by string_view without building a string first.
        std::map<std::string, std::string, std::less<>> sayfalar GUARDED_BY(kilit);
    } onbellek;
    KilitTut l(onbellek.kilit);
    // Returned by value: the caller writes its settings into its own copy and the cached page
    // keeps its placeholder.
    if (auto it = onbellek.sayfalar.find(dosya); it != onbellek.sayfalar.end()) return it->second;
    auto metin = gomulu_dosya(dosya);
    if (!metin) throw std::runtime_error("sayfa yok: " + std::string(dosya));
    // If this throws, nothing has been stored and the next request tries again.
    std::string sonuc = parcalari_ekle(std::string(*metin));
    if (dosya.ends_with(".html")) {
        // The helpers before the page's own script, the translation after it.
        const auto betik = [](std::string_view ad) {
            // An absent script gives an empty element, unlike an absent page or included part,
            // which throws.
            return "<script>\n" + std::string(gomulu_dosya(ad).value_or("")) + "\n</script>\n";
        };
        // The scripts go in after the include marks were expanded, so a mark inside a script stays
        // as it is. A page without the closing tag simply goes without that script.
        if (auto yer = sonuc.find("</head>"); yer != std::string::npos) sonuc.insert(yer, betik("ortak.js"));
        if (auto yer = sonuc.find("</body>"); yer != std::string::npos) sonuc.insert(yer, betik("ceviri.js"));
    }
    return onbellek.sayfalar.emplace(std::string(dosya), std::move(sonuc)).first->second;
}

void sayfa_gonder(Istek& r, std::string_view dosya, const std::optional<Json>& ayar,
                  std::string_view ilke = GUVENLIK_ILKESI) {
    r._yanit(sayfa(dosya, ayar), HTML, 200, {}, "no-store", ilke);
}

}  // namespace

std::string izleme_adresi(Istek& r) {
    // Uses the first local address and not the Host header, so the result does not depend on how
    // this client reached the server.
    return "http://" + r.baglam().yerel_ipler->ilk() + ":" + std::to_string(r.baglam().port);
}

std::string makine_adi(Istek& r) {
    // `kendi` may be null; the name then comes from the settings, as the device id does in the
    // page handlers below.
    return r.baglam().kendi ? r.baglam().kendi->ad() : r.baglam().ayarlar.ad();
}

std::string sayfa(std::string_view dosya, const std::optional<Json>& ayar) {
    std::string metin = birlesik_sayfa(dosya);
    if (!ayar) return metin;
    const std::string deger = json::sayfa(*ayar);
    // The placeholder is 8 characters long. Each step jumps over the inserted value, so a setting
    // that itself contains "__AYAR__" is not replaced again, which would never end.
    for (size_t yer = 0; (yer = metin.find("__AYAR__", yer)) != std::string::npos; yer += deger.size())
        metin.replace(yer, 8, deger);
    return metin;
}

std::optional<std::string> karekod_svg(std::string_view metin) {
    const std::string s(metin);
    using Kod = std::unique_ptr<QRcode, decltype(&QRcode_free)>;
    // Version 0 lets the library choose the smallest symbol that holds the text; it returns null
    // when the text fits none. The last argument keeps upper and lower case apart.
    Kod kod(QRcode_encodeString(s.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!kod) return std::nullopt;
    // The smallest symbol at level M; a stronger level when it fits the same size.
    for (QRecLevel seviye : {QR_ECLEVEL_H, QR_ECLEVEL_Q}) {
        // The version passed here is a minimum: the library moves to a larger symbol when the
        // stronger level needs it, hence the comparison. H is tried before Q because it corrects
        // more; if neither fits, M stays.
        Kod daha(QRcode_encodeString(s.c_str(), kod->version, seviye, QR_MODE_8, 1), QRcode_free);
        if (daha && daha->version == kod->version) {
            kod = std::move(daha);
            break;
        }
    }
    // Two empty modules on each side: a symbol of 21 modules gets a view box of 25, and the
    // drawing is shifted by 2.
    const int n = kod->width, kenar = n + 4;
    std::string yol;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n;) {
            // The lowest bit of a module says whether it is dark; the other bits describe its role
            // in the symbol.
            if (!(kod->data[y * n + x] & 1)) {
                ++x;
                continue;
            }
            int bas = x;
            while (x < n && (kod->data[y * n + x] & 1)) ++x;
            // One rectangle per run of dark modules keeps the path short. Seven dark modules at
            // the start of the first row become "M2 2h7v1h-7z".
            yol += "M" + std::to_string(bas + 2) + " " + std::to_string(y + 2) + "h" +
                   std::to_string(x - bas) + "v1h-" + std::to_string(x - bas) + "z";
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
           std::to_string(kenar) + " " + std::to_string(kenar) + "\"><path fill=\"#101828\" d=\"" + yol +
           "\"/></svg>\n";
}

// The server's clock in Unix milliseconds goes along: a page that times the
// round trip learns how its clock stands against ours.
void saglik(Istek& r, const Json&) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The device id goes along: a machine added by its address learns from
    // it whom its signed calls must name.
    const std::string id = r.baglam().cihaz_kimligi();
    r._json(Json{{"urun", "morvanta"}, {"surum", SURUM}, {"id", id}}, 200, {{"X-Sunucu-Zamani", std::to_string(ms.count())}});
}

void karekod(Istek& r, const Json&) {
    auto sorgu = r._sorgu();
    auto it = sorgu.find("adres");
    // A missing and an empty "adres" both fall back to the address of this server.
    std::string metin = it != sorgu.end() && !it->second.empty() ? it->second : izleme_adresi(r);
    auto svg = karekod_svg(metin);
    if (!svg) return r._json(Json{{"hata", "adres cok uzun"}}, 400);
    // The same address gives the same picture, so the browser may keep it for a minute; "private"
    // keeps it out of shared caches.
    r._yanit(*svg, "image/svg+xml; charset=utf-8", 200, {}, "private, max-age=60");
}

void izle_sayfasi(Istek& r, const Json&) {
    auto& b = r.baglam();
    auto sorgu = r._sorgu();
    auto yerel = sorgu.find("yerel");
    std::string konak(r.baslik("Host").value_or(""));
    if (konak.empty()) konak = "127.0.0.1:" + std::to_string(b.port);
    const std::string id = b.cihaz_kimligi();
    Json ayar{{"yerel", yerel != sorgu.end() && yerel->second == "1"},
              {"buzSunuculari", b.ayarlar.buz_sunuculari(b.saat)},
              {"ayniMakine", r._yerel_istemci()},
              {"yerelId", id + "-ekran"},
              {"yerelAd", makine_adi(r) + " ekranı"},
              {"panelAdres", "http://" + konak + "/panel"},
              {"sunAdres", izleme_adresi(r) + "/sun"},
              {"odaKodu", b.ayarlar.oda_kodu() ? guvenlik::oda_kodu(b.ayarlar.ag_anahtari(), b.saat) : ""}};
    sayfa_gonder(r, "izle.html", ayar, IZLEME_ILKESI);
}

// Presenting from a guest's browser: the panel address tells the guest where
// the person who mirrors the presentation can be found. Anybody may open the
// page, so without a session it lists no fixed TURN password.
void sun_sayfasi(Istek& r, const Json&) {
    auto& b = r.baglam();
    const auto alici = oturumlu(r) ? Ayarlar::BuzAlicisi::oturum : Ayarlar::BuzAlicisi::herkes;
    Json ayar{{"panelAdres", "http://" + std::string(r.baslik("Host").value_or("")) + "/panel"},
              {"buzSunuculari", b.ayarlar.buz_sunuculari(b.saat, alici)}};
    sayfa_gonder(r, "sun.html", ayar);
}

void panel_sayfasi(Istek& r, const Json&) {
    // A room-code viewer's panel hides what only a session may change, and
    // does not put the machine's name on what the viewer writes in chat.
    Json ayar{{"izleAdres", izleme_adresi(r)}, {"ad", makine_adi(r)}};
    if (izleyici_mi(r)) {
        ayar["ad"] = "";
        ayar["izleyici"] = true;
    }
    sayfa_gonder(r, "panel.html", ayar);
}

void yonetim_sayfasi(Istek& r, const Json&) {
    auto& b = r.baglam();
    sayfa_gonder(r, "yonetim.html",
                 Json{{"kendi", b.cihaz_kimligi()}, {"ad", makine_adi(r)}});
}

void kurulum_sayfasi(Istek& r, const Json&) { sayfa_gonder(r, "kurulum.html", std::nullopt); }
void yardim_sayfasi(Istek& r, const Json&) { sayfa_gonder(r, "yardim.html", std::nullopt); }
void onay_sayfasi(Istek& r, const Json&) { sayfa_gonder(r, "onay.html", std::nullopt); }

void giris_sayfasi(Istek& r, const Json&) {
    // Someone already signed in skips the form and is sent on, to /panel when "sonra" is missing
    // or refused by yerel_yol.
    if (yonetici_mi(r)) {
        // Only a path of this server: "sonra" must not send a signed-in
        // browser to another site.
        auto sorgu = r._sorgu();
        auto it = sorgu.find("sonra");
        return r._yonlendir(it != sorgu.end() && yerel_yol(it->second) ? it->second : "/panel");
    }
    sayfa_gonder(r, "giris.html", std::nullopt);
}

}  // namespace morvanta::web

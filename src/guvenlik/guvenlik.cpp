#include "guvenlik/guvenlik.h"

#include "cekirdek/utf8.h"
#include "guvenlik/kripto.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace morvanta::guvenlik {

namespace {

// Same for every installation: the fingerprint only has to tell networks
// apart, never to hide the key.
constexpr std::string_view AG_PARMAK_ONEKI = "morvanta-ag|";

constexpr std::size_t TUZ_UZUNLUGU = 16;
constexpr std::size_t PIN_OZET_UZUNLUGU = 32;
// A record asking for more rounds than this is refused rather than run.
constexpr std::uint64_t EN_COK_TUR = 10'000'000;
// Longest decimal time a signature header may carry; keeps arithmetic in range.
constexpr std::size_t EN_UZUN_ZAMAN = 18;

bool ascii_rakam(char c) { return c >= '0' && c <= '9'; }
bool ascii_harf(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool hex_rakam(char c) {
    return ascii_rakam(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hepsi(std::string_view s, bool (*kosul)(char)) {
    return std::all_of(s.begin(), s.end(), kosul);
}

// Whole seconds below t, kept well inside long long (a clock may say anything).
long long tam_saniye(double t) {
    if (std::isnan(t)) return 0;
    constexpr double sinir = 4e18;
    return static_cast<long long>(std::floor(std::clamp(t, -sinir, sinir)));
}

std::string ondalik(long long n) { return std::to_string(n); }

std::string onaltilik(std::uint64_t n) {
    char tampon[20];
    const auto r = std::to_chars(tampon, tampon + sizeof tampon, n, 16);
    return std::string(tampon, r.ptr);
}

// The signature every token, request and room code rests on.
std::string _imzala(std::string_view anahtar, std::string_view mesaj) {
    return kripto::hex(kripto::hmac_sha256(anahtar, mesaj)).substr(0, 32);
}

std::vector<std::string_view> bol(std::string_view s, char ayrac) {
    std::vector<std::string_view> parcalar;
    std::size_t bas = 0;
    for (;;) {
        const std::size_t son = s.find(ayrac, bas);
        if (son == std::string_view::npos) {
            parcalar.push_back(s.substr(bas));
            return parcalar;
        }
        parcalar.push_back(s.substr(bas, son - bas));
        bas = son + 1;
    }
}

std::string oda_kodu_hesapla(std::string_view anahtar, long long dilim) {
    const std::string imza = _imzala(anahtar, "oda|" + ondalik(dilim));
    std::uint32_t deger = 0;
    std::from_chars(imza.data(), imza.data() + 8, deger, 16);
    char kod[8];
    std::snprintf(kod, sizeof kod, "%06u", static_cast<unsigned>(deger % 1000000u));
    return kod;
}

}  // namespace

int bilet_suresi(std::string_view amac) {
    if (amac == "akis") return BILET_SURESI;
    if (amac == "anlik") return ONIZLEME_SURESI;
    if (amac == "kayit") return KAYIT_SURESI;
    if (amac == "toplanti") return TOPLANTI_SURESI;
    if (amac == "misafir") return MISAFIR_SURESI;
    return DIGER_SURESI;
}

// --- network key -------------------------------------------------------------

std::string anahtar_uret(int oebek, int uzunluk) {
    std::string s;
    for (int i = 0; i < oebek; ++i) {
        if (i > 0) s.push_back('-');
        for (int j = 0; j < uzunluk; ++j) s.push_back(ABECE[kripto::rastgele_sayi(ABECE.size())]);
    }
    return s;
}

std::string anahtar_duzelt(std::string_view metin) {
    std::string temiz;
    for (char c : metin) {
        if (ascii_harf(c) || ascii_rakam(c)) temiz.push_back(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    std::string s;
    for (std::size_t i = 0; i < temiz.size(); i += 4) {
        if (i > 0) s.push_back('-');
        s.append(temiz, i, 4);
    }
    return s;
}

std::string ag_parmak(std::string_view anahtar) {
    std::string girdi(AG_PARMAK_ONEKI);
    girdi.append(anahtar);
    return kripto::hex(kripto::sha256(girdi)).substr(0, 12);
}

// --- PIN ---------------------------------------------------------------------

std::string pin_uret(int basamak) {
    // A uniform first digit 1-9 and uniform others is the same as a uniform
    // draw over [10^(b-1), 10^b - 1], for any length.
    std::string s;
    for (int i = 0; i < basamak; ++i) {
        s.push_back(static_cast<char>((i == 0 ? '1' + kripto::rastgele_sayi(9) : '0' + kripto::rastgele_sayi(10))));
    }
    return s;
}

// A round count below 1 is the caller's mistake and throws std::invalid_argument.
std::string pin_ozetle(std::string_view pin, std::string_view tuz, int tur) {
    const std::string tuz_ = tuz.empty() ? kripto::rastgele_bayt(TUZ_UZUNLUGU) : std::string(tuz);
    const std::string ozet = kripto::pbkdf2_sha256(pin, tuz_, tur, PIN_OZET_UZUNLUGU);
    return "pbkdf2$" + ondalik(tur) + "$" + kripto::hex(tuz_) + "$" + kripto::hex(ozet);
}

bool pin_dogrula(std::string_view pin, std::string_view kayit) {
    // HMAC pads a key shorter than its block with zero bytes: "1234" followed
    // by NULs would derive the same key as "1234" and pass.
    if (pin.find('\0') != std::string_view::npos) return false;
    const auto alan = bol(kayit, '$');
    if (alan.size() != 4 || alan[0] != "pbkdf2") return false;

    const std::string_view tur_metni = alan[1];
    if (tur_metni.empty() || !hepsi(tur_metni, ascii_rakam)) return false;
    std::uint64_t tur = 0;
    const auto r = std::from_chars(tur_metni.data(), tur_metni.data() + tur_metni.size(), tur);
    if (r.ec != std::errc{} || tur < 1 || tur > EN_COK_TUR) return false;

    const auto tuz = kripto::hexten(alan[2]);
    if (!tuz || tuz->empty()) return false;
    // No derived key could match a field of another length; skip the work.
    if (alan[3].size() != 2 * PIN_OZET_UZUNLUGU) return false;

    const std::string ozet = kripto::pbkdf2_sha256(pin, *tuz, static_cast<int>(tur), PIN_OZET_UZUNLUGU);
    return kripto::esit(kripto::hex(ozet), alan[3]);
}

// --- room code ---------------------------------------------------------------

// A window below one second makes no code: "" and never valid.
std::string oda_kodu(std::string_view anahtar, const Saat& saat, int pencere) {
    if (pencere < 1) return {};
    return oda_kodu_hesapla(anahtar, tam_saniye(saat.duvar() / pencere));
}

bool oda_kodu_gecerli(std::string_view anahtar, std::string_view kod, const Saat& saat, int pencere) {
    if (pencere < 1) return false;
    kod = kirp(kod);
    if (kod.size() != 6 || !hepsi(kod, ascii_rakam)) return false;
    const long long dilim = tam_saniye(saat.duvar() / pencere);
    // Both compared every time; the previous slice covers a code read out
    // just before the turn of the hour.
    const bool simdiki = kripto::esit(kod, oda_kodu_hesapla(anahtar, dilim));
    const bool onceki = kripto::esit(kod, oda_kodu_hesapla(anahtar, dilim - 1));
    return simdiki || onceki;
}

// --- tokens ------------------------------------------------------------------

namespace {

// A token's expiry in hexadecimal: whole seconds now plus `sure`. Saturates
// instead of wrapping; a past expiry comes out as 0 (expired).
std::string bitis_yaz(long long sure, const Saat& saat) {
    long long bitis = 0;
    if (__builtin_add_overflow(tam_saniye(saat.duvar()), sure, &bitis)) {
        bitis = sure > 0 ? std::numeric_limits<long long>::max() : 0;
    }
    return onaltilik(bitis > 0 ? static_cast<std::uint64_t>(bitis) : 0);
}

}  // namespace

std::string jeton_uret(std::string_view anahtar, std::string_view amac, long long sure, const Saat& saat) {
    const std::string bitis = bitis_yaz(sure, saat);
    return bitis + "." + _imzala(anahtar, std::string(amac) + "|" + bitis);
}

bool jeton_gecerli(std::string_view anahtar, std::string_view amac, std::optional<std::string_view> jeton,
                   const Saat& saat) {
    if (!jeton) return false;
    const std::string_view j = *jeton;
    if (!std::all_of(j.begin(), j.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return false;
    }
    const std::size_t nokta = j.find('.');
    if (nokta == std::string_view::npos) return false;
    const std::string_view bitis_metni = j.substr(0, nokta);
    std::string_view imza = j.substr(nokta + 1);
    // A holder's ticket has its holder between expiry and signature.
    std::string_view sahip;
    if (const std::size_t ikinci = imza.find('.'); ikinci != std::string_view::npos) {
        sahip = imza.substr(0, ikinci);
        imza = imza.substr(ikinci + 1);
        if (sahip.empty() || !hepsi(sahip, hex_rakam)) return false;
    }

    if (bitis_metni.empty() || !hepsi(bitis_metni, hex_rakam)) return false;
    std::uint64_t bitis = 0;
    const auto r = std::from_chars(bitis_metni.data(), bitis_metni.data() + bitis_metni.size(), bitis, 16);
    if (r.ec != std::errc{}) return false;  // more than 64 bits
    // Written so that a NaN clock refuses too.
    if (!(static_cast<double>(bitis) >= saat.duvar())) return false;

    std::string mesaj(amac);
    mesaj += "|";
    mesaj += bitis_metni;
    if (!sahip.empty()) {
        mesaj += "|";
        mesaj += sahip;
    }
    return kripto::esit(imza, _imzala(anahtar, mesaj));
}

std::string bilet_uret(std::string_view anahtar, std::string_view amac, const Saat& saat) {
    return jeton_uret(anahtar, amac, bilet_suresi(amac), saat);
}

namespace {

// `sahip` in hexadecimal, as jeton_gecerli reads it.
std::string sahipli_jeton_uret(std::string_view anahtar, std::string_view amac, long long sure, const Saat& saat,
                               const std::string& sahip = kripto::hex(kripto::rastgele_bayt(SAHIP_BAYTI))) {
    const std::string bitis = bitis_yaz(sure, saat);
    return bitis + "." + sahip + "." + _imzala(anahtar, std::string(amac) + "|" + bitis + "|" + sahip);
}

}  // namespace

std::string sahipli_bilet_uret(std::string_view anahtar, std::string_view amac, const Saat& saat) {
    return sahipli_jeton_uret(anahtar, amac, bilet_suresi(amac), saat);
}

std::string adli_bilet_uret(std::string_view anahtar, std::string_view amac, std::string_view ad, long long sure,
                            const Saat& saat) {
    return sahipli_jeton_uret(anahtar, amac, sure, saat, kripto::hex(ad));
}

std::optional<std::string> bilet_adi(std::string_view bilet) {
    const auto bir = bilet.find('.');
    if (bir == std::string_view::npos) return std::nullopt;
    const auto iki = bilet.find('.', bir + 1);
    if (iki == std::string_view::npos) return std::nullopt;
    const std::string_view h = bilet.substr(bir + 1, iki - bir - 1);
    if (h.empty() || h.size() % 2 != 0 || !hepsi(h, hex_rakam)) return std::nullopt;
    std::string ad;
    for (std::size_t i = 0; i < h.size(); i += 2) {
        auto deger = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        ad.push_back(static_cast<char>(deger(h[i]) * 16 + deger(h[i + 1])));
    }
    return ad;
}

std::string oturum_uret(std::string_view anahtar, const Saat& saat) {
    return jeton_uret(anahtar, "oturum", OTURUM_SURESI, saat);
}

std::string izleyici_uret(std::string_view anahtar, const Saat& saat) {
    return sahipli_jeton_uret(anahtar, "izleyici", IZLEYICI_SURESI, saat);
}

// --- request signatures ------------------------------------------------------

namespace {

// Every part with its length before it, so that no part can borrow from
// its neighbour (a method or target may hold any separator).
void parca_ekle(std::string& m, std::string_view parca) {
    m += ondalik(static_cast<long long>(parca.size()));
    m += ':';
    m += parca;
    m += '|';
}

// Random bytes of every signature: two requests alike in the same second
// (two callers asking one machine for its summary) are still two requests.
constexpr std::size_t TEK_BAYTI = 12;

std::string istek_mesaji(std::string_view zaman, std::string_view tek, const IstekHedefi& istek,
                         std::string_view govde_ozeti) {
    std::string m;
    parca_ekle(m, IMZA_SURUMU);
    parca_ekle(m, zaman);
    parca_ekle(m, tek);
    parca_ekle(m, istek.yontem);
    parca_ekle(m, istek.hedef);
    parca_ekle(m, istek.alici);
    parca_ekle(m, kripto::hex(govde_ozeti));
    return m;
}

struct ImzaParcalari {
    std::optional<std::string_view> s, t, n, v;
};

// The header's members; none when it is not a list of name=value pieces or
// a name repeats (two values of one name would make two texts of one
// signature).
std::optional<ImzaParcalari> imza_uyeleri(std::optional<std::string_view> baslik) {
    if (!baslik) return std::nullopt;
    ImzaParcalari p;
    // The old form let a name repeat and other names pass; this one has
    // exactly four members, so no more names are compared than that.
    constexpr std::size_t UYE_SAYISI = 4;
    bool eski_bicim = false;
    std::vector<std::string_view> adlar;
    for (const std::string_view parca : bol(*baslik, ',')) {
        const std::size_t esittir = parca.find('=');
        if (esittir == std::string_view::npos) return std::nullopt;
        const std::string_view ad = parca.substr(0, esittir);
        const std::string_view deger = parca.substr(esittir + 1);
        if (adlar.size() >= UYE_SAYISI || std::find(adlar.begin(), adlar.end(), ad) != adlar.end())
            eski_bicim = true;
        else
            adlar.push_back(ad);
        if (ad == "s") p.s = deger;
        else if (ad == "t") p.t = deger;
        else if (ad == "n") p.n = deger;
        else if (ad == "v") p.v = deger;
        else eski_bicim = true;
    }
    if (eski_bicim && p.s) return std::nullopt;
    return p;
}

// The verified signature, when the header is of this version, well formed,
// its time lies within `pencere` seconds of `duvar` and its value is the
// one `mesaj` gives for the time.
template <class Mesaj>
std::optional<Imza> imza_dogrula(std::string_view anahtar, std::optional<std::string_view> baslik, double duvar,
                                 int pencere, Mesaj mesaj) {
    const auto p = imza_uyeleri(baslik);
    if (!p || p->s != IMZA_SURUMU || !p->t || !p->n || !p->v) return std::nullopt;
    const std::string_view t = *p->t;
    if (t.empty() || t.size() > EN_UZUN_ZAMAN || !hepsi(t, ascii_rakam)) return std::nullopt;
    if (p->n->size() != 2 * TEK_BAYTI || !hepsi(*p->n, hex_rakam)) return std::nullopt;
    if (!std::isfinite(duvar)) return std::nullopt;
    long long zaman = 0;
    std::from_chars(t.data(), t.data() + t.size(), zaman);
    const long long fark = tam_saniye(duvar) - zaman;
    if (fark > pencere || -fark > pencere) return std::nullopt;
    // The body is hashed only for a header that could pass.
    if (!kripto::esit(*p->v, _imzala(anahtar, mesaj(t, *p->n)))) return std::nullopt;
    return Imza{zaman, std::string(*p->v)};
}

}  // namespace

std::string istek_imzala(std::string_view anahtar, const IstekHedefi& istek, std::string_view govde,
                         const Saat& saat) {
    const std::string t = ondalik(tam_saniye(saat.duvar()));
    const std::string n = kripto::hex(kripto::rastgele_bayt(TEK_BAYTI));
    return "s=" + std::string(IMZA_SURUMU) + ",t=" + t + ",n=" + n + ",v=" +
           _imzala(anahtar, istek_mesaji(t, n, istek, kripto::sha256(govde)));
}

std::optional<Imza> istek_dogrula(std::string_view anahtar, const IstekHedefi& istek, std::string_view govde,
                                  std::optional<std::string_view> baslik, const Saat& saat, int pencere) {
    return imza_dogrula(anahtar, baslik, saat.duvar(), pencere,
                        [&](std::string_view t, std::string_view n) { return istek_mesaji(t, n, istek, kripto::sha256(govde)); });
}

std::optional<Imza> istek_ozet_dogrula(std::string_view anahtar, const IstekHedefi& istek,
                                       std::string_view govde_ozeti, std::optional<std::string_view> baslik,
                                       double simdi, int pencere) {
    return imza_dogrula(anahtar, baslik, simdi, pencere,
                        [&](std::string_view t, std::string_view n) { return istek_mesaji(t, n, istek, govde_ozeti); });
}

bool imza_surumu_eski(std::optional<std::string_view> baslik) {
    const auto p = imza_uyeleri(baslik);
    return p && p->s != IMZA_SURUMU;
}

// --- hand-over tickets -----------------------------------------------------

bool DevirBiletleri::kullan(std::string_view anahtar, std::string_view jeton, const Saat& saat) {
    if (!jeton_gecerli(anahtar, "oturum", jeton, saat)) return false;
    // Valid, so it starts with its expiry in hexadecimal.
    const double bitis = static_cast<double>(std::stoull(std::string(jeton.substr(0, jeton.find('.'))), nullptr, 16));
    const double simdi = saat.duvar();
    if (bitis > simdi + DEVIR_SURESI + 1) return false;
    KilitTut l(kilit_);
    std::erase_if(kullanilan_, [simdi](const auto& k) { return k.second < simdi; });
    return kullanilan_.emplace(std::string(jeton), bitis).second;
}

}  // namespace morvanta::guvenlik

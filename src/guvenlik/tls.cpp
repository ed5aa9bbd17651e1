/*
 * Keeps a self-signed certificate and its P-256 key as two PEM files in one directory and turns
 * them into a TLS server context. baglam calls uret, which collects the wanted names with adlar,
 * keeps the pair on disk if kullanilabilir accepts it, and otherwise builds both in memory and
 * writes them out. The OpenSSL helpers hold their objects in unique_ptr aliases and mostly report
 * failure by throwing; uret and baglam catch that, log it and return an empty result. Between
 * calls nothing is kept but the files and OpenSSL's per-thread error queue, which is emptied after
 * a failure and after the old pair was checked.
 */
#include "guvenlik/tls.h"

#include "cekirdek/dosya.h"
#include "cekirdek/utf8.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <idn2.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>
#include <stdexcept>

namespace morvanta::tls {

namespace {

// Deleter made from a free function given as a template argument. It has no data, so the aliases
// below need no function passed when they are constructed, unlike a unique_ptr with a function
// pointer.
template <auto Serbest>
struct Sil {
    // A template because the pointer type differs from the parameter in one case: idn2_free takes
    // void*, while IdnMetni holds a char*.
    template <class T>
    void operator()(T* p) const { Serbest(p); }
};
using Anahtar = std::unique_ptr<EVP_PKEY, Sil<EVP_PKEY_free>>;
using Sertifika = std::unique_ptr<X509, Sil<X509_free>>;
using Bio = std::unique_ptr<BIO, Sil<BIO_free_all>>;
using Buyuk = std::unique_ptr<BIGNUM, Sil<BN_free>>;
using GenelAd = std::unique_ptr<GENERAL_NAME, Sil<GENERAL_NAME_free>>;
using GenelAdlar = std::unique_ptr<GENERAL_NAMES, Sil<GENERAL_NAMES_free>>;
using Sekizli = std::unique_ptr<ASN1_OCTET_STRING, Sil<ASN1_OCTET_STRING_free>>;
using Ia5 = std::unique_ptr<ASN1_IA5STRING, Sil<ASN1_IA5STRING_free>>;
using Kisit = std::unique_ptr<BASIC_CONSTRAINTS, Sil<BASIC_CONSTRAINTS_free>>;
using IdnMetni = std::unique_ptr<char, Sil<idn2_free>>;

// OpenSSL refuses a commonName above 64 characters, so ortak_ad cuts to this before the entry is
// added.
constexpr std::size_t CN_SINIRI = 64;    // characters
// The longest host name DNS can carry in text form. dns_adi applies it to characters before the
// IDNA conversion, dns_gibi to bytes; for ASCII the two are the same.
constexpr std::size_t DNS_SINIRI = 253;  // characters
// In seconds: 7 * 86400 = 604800.
constexpr long long YENILEME_PAYI = 7LL * 86400;
constexpr std::string_view YENILENIYOR = "  * HTTPS sertifikasi yenileniyor (adres ya da sure degisti)";

// Turns the newest OpenSSL error into an exception and leaves the queue
// empty, so nothing stale reaches the next TLS call on this thread.
[[noreturn]] void openssl_hatasi(const std::string& ne) {
    std::string metin = ne;
    // Peeking at the last entry gives the newest error; with an empty queue the message is just
    // `ne`.
    if (const unsigned long kod = ERR_peek_last_error(); kod != 0) {
        char tampon[256];
        ERR_error_string_n(kod, tampon, sizeof tampon);
        metin += ": ";
        metin += tampon;
    }
    // Only after the text has been copied into `metin`.
    ERR_clear_error();
    throw std::runtime_error(metin);
}

// For OpenSSL calls whose success value is exactly 1; zero and negative results both throw. Calls
// that return a count or a length on success, such as the stack pushes and X509_sign, need their
// own test.
void tamam(int sonuc, const char* ne) {
    if (sonuc != 1) openssl_hatasi(ne);
}

// Does nothing when `gunluk` is empty. It is also called inside the catch blocks of uret and
// baglam, where an exception from the log would escape to their callers.
void bildir(const Gunluk& gunluk, const std::string& metin) {
    if (!gunluk) return;
    try {
        gunluk(metin);
    } catch (...) {
        // A log that fails cannot be told so; the TLS set-up goes on.
    }
}

// Counts UTF-8 characters by skipping continuation bytes, which have the form 10xxxxxx: "ş" is C5
// 9F and counts once.
std::size_t karakter_sayisi(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Plain host name characters only; anything else (a blank, "_", a byte
// above 127) keeps a name out of the certificate.
bool dns_gibi(std::string_view s) {
    // The empty text needs its own test, since all_of is true for an empty range.
    if (s.empty() || s.size() > DNS_SINIRI) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        // Explicit ranges do not depend on the locale, as isalnum would.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

// Returns a view into the caller's text: "pc.." gives "pc", and "." gives an empty view, which
// callers must handle.
std::string_view sondaki_noktalar_gitsin(std::string_view s) {
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return s;
}

// A parsed address in network byte order. Only the first `uzunluk` bytes of `bayt` count: 4 for
// AF_INET, 16 for AF_INET6.
struct IpBayt {
    int aile;
    unsigned char bayt[16];
    int uzunluk;
};

// Absent when the text is neither an IPv4 nor an IPv6 address; san_olustur relies on that to tell
// addresses from host names.
std::optional<IpBayt> ip_coz(std::string_view metin) {
    // INET6_ADDRSTRLEN includes the closing NUL, so a text of that length or more cannot be an
    // address.
    if (metin.empty() || metin.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string s(metin);
    IpBayt ip{};
    if (::inet_pton(AF_INET, s.c_str(), ip.bayt) == 1) {
        ip.aile = AF_INET;
        ip.uzunluk = 4;
        return ip;
    }
    if (::inet_pton(AF_INET6, s.c_str(), ip.bayt) == 1) {
        ip.aile = AF_INET6;
        ip.uzunluk = 16;
        return ip;
    }
    return std::nullopt;
}

// The length alone picks the family. san_adlari passes lengths read from a certificate file, so
// anything but 4 or 16 has to give an absent result.
std::optional<std::string> ip_yaz(const unsigned char* bayt, int uzunluk) {
    const int aile = uzunluk == 4 ? AF_INET : uzunluk == 16 ? AF_INET6 : -1;
    if (aile < 0) return std::nullopt;
    char metin[INET6_ADDRSTRLEN];
    if (::inet_ntop(aile, bayt, metin, sizeof metin) == nullptr) return std::nullopt;
    return std::string(metin);
}

// CN: the machine name, at most 64 characters, cut between characters.
std::string ortak_ad(std::string_view makine_ad) {
    // OpenSSL also refuses an empty commonName, hence the fixed name when nothing is left after
    // trimming.
    const std::string ad = utf8_onar(kirp(makine_ad));
    if (ad.empty()) return "Morvanta";
    std::size_t i = 0;
    // `adet` counts characters while `i` moves in bytes: 70 letters of two bytes each stop at adet
    // = 64 with i = 128.
    for (std::size_t adet = 0; i < ad.size() && adet < CN_SINIRI; ++adet) i += utf8_oku(ad, i).uzunluk;
    return ad.substr(0, i);
}

Anahtar anahtar_uret() {
    Anahtar a(EVP_EC_gen("P-256"));
    if (!a) openssl_hatasi("EC anahtari uretilemedi");
    return a;
}

// Builds the subjectAltName list, one entry for each element of `liste`. A failure throws, and the
// entries added so far are freed with `san`.
GenelAdlar san_olustur(const std::vector<std::string>& liste) {
    GenelAdlar san(GENERAL_NAMES_new());
    if (!san) openssl_hatasi("GENERAL_NAMES");
    for (const auto& ad : liste) {
        GenelAd g(GENERAL_NAME_new());
        if (!g) openssl_hatasi("GENERAL_NAME");
        if (const auto ip = ip_coz(ad)) {
            Sekizli o(ASN1_OCTET_STRING_new());
            if (!o) openssl_hatasi("IP adi");
            tamam(ASN1_OCTET_STRING_set(o.get(), ip->bayt, ip->uzunluk), "IP adi");
            // set0 hands the string over to `g`, so `o` must release it or it would be freed
            // twice.
            GENERAL_NAME_set0_value(g.get(), GEN_IPADD, o.release());
        } else {
            // Only names that went through dns_adi get here; check anyway.
            if (!dns_gibi(ad)) throw std::invalid_argument("gecersiz DNS adi");
            Ia5 s(ASN1_IA5STRING_new());
            if (!s) openssl_hatasi("DNS adi");
            tamam(ASN1_STRING_set(s.get(), ad.data(), static_cast<int>(ad.size())), "DNS adi");
            GENERAL_NAME_set0_value(g.get(), GEN_DNS, s.release());
        }
        // Returns the new element count, or 0 on failure. `g` is released only after the push has
        // worked, so a throw here still frees it.
        if (sk_GENERAL_NAME_push(san.get(), g.get()) <= 0) openssl_hatasi("GENERAL_NAMES");
        g.release();
    }
    return san;
}

// Fills in and signs a certificate for `anahtar`, which stays the caller's. The order matters in
// two places: the issuer is copied from the finished subject, and the signature comes last.
Sertifika sertifika_olustur(EVP_PKEY* anahtar, std::string_view makine_ad, std::time_t simdi,
                            const std::vector<std::string>& liste) {
    Sertifika x(X509_new());
    if (!x) openssl_hatasi("X509_new");
    // Extensions, and so the list of names, exist only in version 3.
    tamam(X509_set_version(x.get(), X509_VERSION_3), "surum");

    // Positive and at most 159 bits, so the DER form stays within 20 bytes.
    Buyuk seri(BN_new());
    if (!seri) openssl_hatasi("seri no");
    // BN_RAND_TOP_ANY leaves the top bits random too, so zero is a possible, if very unlikely,
    // draw and is drawn again.
    do {
        tamam(BN_rand(seri.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "seri no");
    } while (BN_is_zero(seri.get()));
    if (BN_to_ASN1_INTEGER(seri.get(), X509_get_serialNumber(x.get())) == nullptr)
        openssl_hatasi("seri no");

    // Validity starts an hour before `simdi`, so a client whose clock runs a little behind still
    // accepts the certificate. It ends GECERLILIK_GUN days after `simdi`.
    if (ASN1_TIME_adj(X509_getm_notBefore(x.get()), simdi, 0, -3600) == nullptr ||
        ASN1_TIME_adj(X509_getm_notAfter(x.get()), simdi, GECERLILIK_GUN, 0) == nullptr)
        openssl_hatasi("gecerlilik suresi");

    // Borrowed from `x`: the entries added through `ad` go straight into the certificate, and it
    // must not be freed here.
    X509_NAME* ad = X509_get_subject_name(x.get());
    const std::string cn = ortak_ad(makine_ad);
    static constexpr unsigned char kurum[] = "Morvanta";
    tamam(X509_NAME_add_entry_by_NID(ad, NID_commonName, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(cn.data()),
                                     static_cast<int>(cn.size()), -1, 0),
          "CN");
    // The array includes a closing NUL; sizeof minus 1 passes the 8 letters only.
    tamam(X509_NAME_add_entry_by_NID(ad, NID_organizationName, MBSTRING_UTF8, kurum,
                                     static_cast<int>(sizeof kurum - 1), -1, 0),
          "O");
    // Issuer equal to subject makes the certificate self-issued. The name is copied at this point,
    // so both entries have to be in it already.
    tamam(X509_set_issuer_name(x.get(), ad), "yayinci");
    tamam(X509_set_pubkey(x.get(), anahtar), "acik anahtar");

    const GenelAdlar san = san_olustur(liste);
    // The extension is encoded from `san`, which stays owned here. The 0 marks it as not critical.
    tamam(X509_add1_ext_i2d(x.get(), NID_subject_alt_name, san.get(), 0, X509V3_ADD_DEFAULT),
          "subjectAltName");
    Kisit kisit(BASIC_CONSTRAINTS_new());
    if (!kisit) openssl_hatasi("basicConstraints");
    // Not a certificate authority: this certificate cannot vouch for others. The extension is
    // added as critical (the 1 below).
    kisit->ca = 0;
    tamam(X509_add1_ext_i2d(x.get(), NID_basic_constraints, kisit.get(), 1, X509V3_ADD_DEFAULT),
          "basicConstraints");

    // Some phones and tablets accept a server certificate only when it says so.
    std::unique_ptr<EXTENDED_KEY_USAGE, void (*)(EXTENDED_KEY_USAGE*)> kullanim(
        sk_ASN1_OBJECT_new_null(), [](EXTENDED_KEY_USAGE* k) { sk_ASN1_OBJECT_pop_free(k, ASN1_OBJECT_free); });
    // OBJ_nid2obj returns an object from OpenSSL's built-in table, on which ASN1_OBJECT_free has
    // no effect, so the list's deleter may run over it.
    if (!kullanim || !sk_ASN1_OBJECT_push(kullanim.get(), OBJ_nid2obj(NID_server_auth)))
        openssl_hatasi("extendedKeyUsage");
    tamam(X509_add1_ext_i2d(x.get(), NID_ext_key_usage, kullanim.get(), 0, X509V3_ADD_DEFAULT),
          "extendedKeyUsage");

    // The signature covers the fields and extensions set above; a change made after it would
    // invalidate it. On success the result is the signature's length, not 1, so tamam does not
    // fit.
    if (X509_sign(x.get(), anahtar, EVP_sha256()) <= 0) openssl_hatasi("imzalanamadi");
    return x;
}

// A view into the BIO's own buffer, valid while `b` lives and is not written to again. An empty
// BIO gives an empty view.
std::string_view bio_icerik(BIO* b) {
    char* veri = nullptr;
    const long n = BIO_get_mem_data(b, &veri);
    return n > 0 ? std::string_view(veri, static_cast<std::size_t>(n)) : std::string_view();
}

Bio bellek_bio() {
    Bio b(BIO_new(BIO_s_mem()));
    if (!b) openssl_hatasi("BIO");
    return b;
}

// Never asks for a pass phrase: an encrypted key is simply unreadable.
int parolasiz(char*, int, int, void*) { return 0; }

// Null when the file is missing, unreadable or not a PEM certificate. It does not throw, and
// errors stay in OpenSSL's queue until uret clears them.
Sertifika sertifika_oku(const std::filesystem::path& yol) {
    Bio b(BIO_new_file(yol.c_str(), "rb"));
    if (!b) return nullptr;
    return Sertifika(PEM_read_bio_X509(b.get(), nullptr, parolasiz, nullptr));
}

// Null on failure, like sertifika_oku; a key protected by a pass phrase counts as a failure too.
Anahtar anahtar_oku(const std::filesystem::path& yol) {
    Bio b(BIO_new_file(yol.c_str(), "rb"));
    if (!b) return nullptr;
    return Anahtar(PEM_read_bio_PrivateKey(b.get(), nullptr, parolasiz, nullptr));
}

// The DNS names and addresses a certificate carries, as text that can be compared with the output
// of adlar. Addresses go through the same ip_yaz on both sides, so equal addresses have equal
// spelling.
std::set<std::string> san_adlari(X509* x) {
    std::set<std::string> sonuc;
    GenelAdlar san(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr)));
    // Null stands for a missing or unreadable extension. The empty set then lacks "localhost",
    // which adlar puts in its list, so the pair is renewed.
    if (!san) return sonuc;
    for (int i = 0; i < sk_GENERAL_NAME_num(san.get()); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(san.get(), i);
        if (g->type == GEN_DNS) {
            const ASN1_STRING* s = g->d.dNSName;
            // The length comes from the ASN.1 string; its data need not be read up to a NUL.
            sonuc.emplace(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                          static_cast<std::size_t>(ASN1_STRING_length(s)));
        } else if (g->type == GEN_IPADD) {
            const ASN1_STRING* s = g->d.iPAddress;
            if (auto ip = ip_yaz(ASN1_STRING_get0_data(s), ASN1_STRING_length(s))) sonuc.insert(*ip);
        }
    }
    return sonuc;
}

// The pair on disk is kept while it has started, has more than 7 days left,
// names everything in `liste` and the key belongs to the certificate (a key
// written just before a crash would otherwise break the listener for good).
bool kullanilabilir(const std::filesystem::path& sertifika, const std::filesystem::path& anahtar,
                    std::time_t simdi, const std::vector<std::string>& liste) {
    const Sertifika x = sertifika_oku(sertifika);
    if (!x) return false;
    std::time_t sinir = simdi + YENILEME_PAYI;
    // X509_cmp_time gives 1 for later, -1 for earlier or equal and 0 for an unreadable time.
    // Testing against 1 therefore also refuses a broken date and one that ends exactly 7 days from
    // now.
    if (X509_cmp_time(X509_get0_notAfter(x.get()), &sinir) != 1) return false;
    if (X509_cmp_time(X509_get0_notBefore(x.get()), &simdi) != -1) return false;
    const std::set<std::string> var = san_adlari(x.get());
    // Extra names in the certificate do no harm: an address the machine has since lost does not
    // force a renewal, a new one does.
    if (!std::all_of(liste.begin(), liste.end(), [&](const std::string& a) { return var.count(a) > 0; }))
        return false;
    const Anahtar k = anahtar_oku(anahtar);
    return k && X509_check_private_key(x.get(), k.get()) == 1;
}

// The error_code form does not throw; a lookup that fails counts as no file.
bool dosya_var(const std::filesystem::path& yol) {
    std::error_code e;
    return std::filesystem::exists(yol, e);
}

// floor rather than a plain cast, which would round towards zero for times before 1970.
std::time_t saniye(const Saat& saat) {
    return static_cast<std::time_t>(std::floor(saat.duvar()));
}

}  // namespace

std::optional<std::string> dns_adi(std::string_view makine_ad) {
    const std::string_view ad = sondaki_noktalar_gitsin(kirp(makine_ad));
    // Blank names and names of dots alone end here.
    if (ad.empty() || karakter_sayisi(ad) > DNS_SINIRI) return std::nullopt;
    // A plain name skips IDNA and keeps its letter case: " Kasa-1. " gives "Kasa-1".
    if (dns_gibi(ad)) return std::string(ad);
    // idn2 reads a C string: a NUL would silently cut the name short.
    if (ad.find('\0') != std::string_view::npos) return std::nullopt;

    const std::string girdi(ad);
    char* cikti = nullptr;
    // Non-transitional rules come first, and transitional ones are tried only if those refuse the
    // name. "bücher" becomes "xn--bcher-kva".
    if (idn2_to_ascii_8z(girdi.c_str(), &cikti, IDN2_NONTRANSITIONAL) != IDN2_OK) {
        idn2_free(cikti);
        cikti = nullptr;
        if (idn2_to_ascii_8z(girdi.c_str(), &cikti, IDN2_TRANSITIONAL) != IDN2_OK) {
            idn2_free(cikti);
            return std::nullopt;
        }
    }
    // Owns the buffer from idn2 from here on, so it is freed on each return and also if the copy
    // below throws.
    const IdnMetni tut(cikti);
    std::string ace(cikti == nullptr ? "" : cikti);
    std::transform(ace.begin(), ace.end(), ace.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    // A full stop of another script ("。") becomes "." only now.
    ace = std::string(sondaki_noktalar_gitsin(ace));
    // The converted name is tested again: it may have become empty, too long, or still hold a
    // character such as "_".
    if (!dns_gibi(ace)) return std::nullopt;
    return ace;
}

std::vector<std::string> adlar(std::string_view makine_ad, const std::vector<std::string>& ipler) {
    std::vector<std::string> liste = {"localhost", "::1", "127.0.0.1"};
    if (auto d = dns_adi(makine_ad)) liste.push_back(std::move(*d));
    // Written back the way a certificate is read later ("::0001" is "::1"),
    // so the comparison on the next start does not renew for nothing.
    for (const auto& ip : ipler) {
        // An entry that does not parse, such as a host name, is skipped without a message.
        const auto b = ip_coz(kirp(ip));
        if (!b) continue;
        if (auto metin = ip_yaz(b->bayt, b->uzunluk)) liste.push_back(std::move(*metin));
    }
    std::sort(liste.begin(), liste.end());
    liste.erase(std::unique(liste.begin(), liste.end()), liste.end());
    std::erase_if(liste, [](const std::string& s) { return s.empty(); });
    return liste;
}

std::optional<std::pair<std::filesystem::path, std::filesystem::path>> uret(
    const std::filesystem::path& dizin, std::string_view makine_ad, Gunluk gunluk, const Saat& saat,
    const std::vector<std::string>& ipler) {
    try {
        const auto sertifika_yolu = dizin / SERTIFIKA_ADI;
        const auto anahtar_yolu = dizin / ANAHTAR_ADI;
        // Read once, so the check of the old pair and the dates of a new one use the same moment.
        const std::time_t simdi = saniye(saat);
        const std::vector<std::string> liste = adlar(makine_ad, ipler);

        // If either file is missing, both are made anew without the renewal notice.
        if (dosya_var(sertifika_yolu) && dosya_var(anahtar_yolu)) {
            const bool kullan = kullanilabilir(sertifika_yolu, anahtar_yolu, simdi, liste);
            // The readers above can leave errors in the queue without throwing; a later TLS call
            // on this thread could take them for its own.
            ERR_clear_error();
            if (kullan) return std::pair{sertifika_yolu, anahtar_yolu};
            bildir(gunluk, std::string(YENILENIYOR));
        }

        std::filesystem::create_directories(dizin);
        const Anahtar anahtar = anahtar_uret();
        const Sertifika x = sertifika_olustur(anahtar.get(), makine_ad, simdi, liste);

        const Bio anahtar_pem = bellek_bio();
        // No cipher is given, so the key is written unencrypted; anahtar_oku and baglam could not
        // load it otherwise.
        tamam(PEM_write_bio_PrivateKey(anahtar_pem.get(), anahtar.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr),
              "anahtar yazilamadi");
        const Bio sertifika_pem = bellek_bio();
        tamam(PEM_write_bio_X509(sertifika_pem.get(), x.get()), "sertifika yazilamadi");

        // Key first: a certificate never points at a key that is not there yet.
        dosya::atomik_yaz(anahtar_yolu, bio_icerik(anahtar_pem.get()), ANAHTAR_ADI, 0600);
        // If the run ends between the two writes, a new key lies beside the old certificate.
        // kullanilabilir finds the mismatch on the next start and the pair is made again.
        dosya::atomik_yaz(sertifika_yolu, bio_icerik(sertifika_pem.get()), SERTIFIKA_ADI, 0644);
        return std::pair{sertifika_yolu, anahtar_yolu};
    } catch (const std::exception& e) {
        ERR_clear_error();
        bildir(gunluk, std::string("  ! HTTPS sertifikasi uretilemedi (") + e.what() + ")");
    } catch (...) {
        ERR_clear_error();
        bildir(gunluk, "  ! HTTPS sertifikasi uretilemedi (bilinmeyen hata)");
    }
    return std::nullopt;
}

// Loads the pair that uret returns into a new context. A failure in either step gives nullptr and
// a log line, not an exception.
std::shared_ptr<boost::asio::ssl::context> baglam(const std::filesystem::path& dizin,
                                                  std::string_view makine_ad, Gunluk gunluk,
                                                  const Saat& saat, const std::vector<std::string>& ipler) {
    const auto yollar = uret(dizin, makine_ad, gunluk, saat, ipler);
    if (!yollar) return nullptr;
    namespace ssl = boost::asio::ssl;
    try {
        auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
        // Without a callback OpenSSL would ask for a pass phrase on the terminal and block; the
        // empty answer makes an encrypted key fail instead.
        ctx->set_password_callback([](std::size_t, ssl::context::password_purpose) { return std::string(); });
        ctx->use_certificate_chain_file(yollar->first.string());
        // Loaded after the certificate, so OpenSSL compares the two and a key that does not match
        // throws here.
        ctx->use_private_key_file(yollar->second.string(), ssl::context::pem);
        // The tls_server method by itself negotiates a range of versions; this sets the lower end.
        tamam(SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION), "en dusuk TLS surumu");
        ctx->set_verify_mode(ssl::verify_none);
        return ctx;
    } catch (const std::exception& e) {
        ERR_clear_error();
        bildir(gunluk, std::string("  ! HTTPS baglami kurulamadi (") + e.what() + ")");
    } catch (...) {
        ERR_clear_error();
        bildir(gunluk, "  ! HTTPS baglami kurulamadi (bilinmeyen hata)");
    }
    return nullptr;
}

}  // namespace morvanta::tls

#include "guvenlik/tls.h"

#include "cekirdek/saat.h"
#include "ortak.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;
using morvanta::ElleSaat;
using morvanta::Gunluk;
namespace fs = std::filesystem;
namespace tls = morvanta::tls;
namespace test = morvanta::test;
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;

namespace {

constexpr long long GUN = 86400;
const std::string YENILENIYOR = "  * HTTPS sertifikasi yenileniyor (adres ya da sure degisti)";
const std::string URETILEMEDI = "  ! HTTPS sertifikasi uretilemedi (";

template <auto Serbest>
struct Sil {
    template <class T>
    void operator()(T* p) const { Serbest(p); }
};
using Sertifika = std::unique_ptr<X509, Sil<X509_free>>;
using Anahtar = std::unique_ptr<EVP_PKEY, Sil<EVP_PKEY_free>>;

Sertifika sertifika_oku(const fs::path& yol) {
    const std::string pem = test::dosya_oku(yol);
    std::unique_ptr<BIO, Sil<BIO_free>> b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Sertifika(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
}

Anahtar anahtar_oku(const fs::path& yol) {
    const std::string pem = test::dosya_oku(yol);
    std::unique_ptr<BIO, Sil<BIO_free>> b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Anahtar(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
}

void sertifika_yaz(const fs::path& yol, X509* x) {
    std::unique_ptr<BIO, Sil<BIO_free>> b(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(b.get(), x);
    char* veri = nullptr;
    const long n = BIO_get_mem_data(b.get(), &veri);
    test::dosya_yaz(yol, std::string(veri, static_cast<std::size_t>(n)));
}

// Subject alternative names as "DNS:..." and "IP:...", so a misfiled entry
// shows up too.
std::set<std::string> san(X509* x, int* kritik = nullptr) {
    std::set<std::string> sonuc;
    std::unique_ptr<GENERAL_NAMES, Sil<GENERAL_NAMES_free>> adlar(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, kritik, nullptr)));
    if (!adlar) return sonuc;
    for (int i = 0; i < sk_GENERAL_NAME_num(adlar.get()); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(adlar.get(), i);
        if (g->type == GEN_DNS) {
            const ASN1_STRING* s = g->d.dNSName;
            sonuc.insert("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                              static_cast<std::size_t>(ASN1_STRING_length(s))));
        } else if (g->type == GEN_IPADD) {
            const ASN1_STRING* s = g->d.iPAddress;
            char metin[INET6_ADDRSTRLEN] = "?";
            ::inet_ntop(ASN1_STRING_length(s) == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(s), metin,
                        sizeof metin);
            sonuc.insert("IP:"s + metin);
        } else {
            sonuc.insert("?");
        }
    }
    return sonuc;
}

std::set<std::string> temel_adlar(std::initializer_list<std::string> ekler) {
    std::set<std::string> s = {"DNS:localhost", "IP:127.0.0.1", "IP:::1"};
    s.insert(ekler);
    return s;
}

// Every value of the field, as UTF-8.
std::vector<std::string> alan(const X509_NAME* ad, int nid) {
    std::vector<std::string> sonuc;
    for (int i = X509_NAME_get_index_by_NID(ad, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(ad, nid, i)) {
        unsigned char* p = nullptr;
        const int n = ASN1_STRING_to_UTF8(&p, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(ad, i)));
        if (n >= 0) sonuc.emplace_back(reinterpret_cast<char*>(p), static_cast<std::size_t>(n));
        OPENSSL_free(p);
    }
    return sonuc;
}

std::vector<std::string> cn(X509* x) { return alan(X509_get_subject_name(x), NID_commonName); }

std::string tekrar(std::string_view s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// A data folder, a clock and the log lines written.
class TlsOrtam : public ::testing::Test {
protected:
    test::GeciciDizin gecici;
    fs::path dizin = gecici / "veri";
    ElleSaat saat;
    const double T = saat.duvar();
    std::vector<std::string> satirlar;

    Gunluk gunluk() {
        return [this](const std::string& m) { satirlar.push_back(m); };
    }
    std::optional<std::pair<fs::path, fs::path>> uret(std::string_view ad, const std::vector<std::string>& ipler,
                                                      const fs::path& nerede) {
        return tls::uret(nerede, ad, gunluk(), saat, ipler);
    }
    std::optional<std::pair<fs::path, fs::path>> uret(std::string_view ad, const std::vector<std::string>& ipler) {
        return uret(ad, ipler, dizin);
    }
    std::string sertifika_metni() { return test::dosya_oku(dizin / tls::SERTIFIKA_ADI); }
    std::string anahtar_metni() { return test::dosya_oku(dizin / tls::ANAHTAR_ADI); }
};

class TlsSertifika : public TlsOrtam {};
class TlsYenileme : public TlsOrtam {};
class TlsBaglam : public TlsOrtam {};

}  // namespace

TEST_F(TlsSertifika, IlkUretim) {
    const auto yollar = uret("Salon-PC", {"192.168.1.20", "fe80::1"});
    ASSERT_TRUE(yollar);
    EXPECT_EQ(yollar->first, dizin / "sertifika.pem");
    EXPECT_EQ(yollar->second, dizin / "sertifika-anahtar.pem");
    EXPECT_TRUE(satirlar.empty());

    struct stat st{};
    ASSERT_EQ(::stat(yollar->second.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(yollar->first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(anahtar_metni().starts_with("-----BEGIN PRIVATE KEY-----\n"));
    // Only the two files: no temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dizin), fs::directory_iterator()), 2);

    const Sertifika x = sertifika_oku(yollar->first);
    ASSERT_TRUE(x);
    EXPECT_EQ(X509_get_version(x.get()), X509_VERSION_3);

    int kritik = -1;
    EXPECT_EQ(san(x.get(), &kritik),
              temel_adlar({"DNS:Salon-PC", "IP:192.168.1.20", "IP:fe80::1"}));
    EXPECT_EQ(kritik, 0);

    EXPECT_EQ(cn(x.get()), std::vector<std::string>{"Salon-PC"});
    EXPECT_EQ(alan(X509_get_subject_name(x.get()), NID_organizationName), std::vector<std::string>{"Morvanta"});
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x.get()), X509_get_issuer_name(x.get())), 0);

    std::unique_ptr<BASIC_CONSTRAINTS, Sil<BASIC_CONSTRAINTS_free>> kisit(
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x.get(), NID_basic_constraints, &kritik, nullptr)));
    ASSERT_TRUE(kisit);
    EXPECT_EQ(kritik, 1);
    EXPECT_EQ(kisit->ca, 0);
    EXPECT_NE(X509_get_extended_key_usage(x.get()) & XKU_SSL_SERVER, 0u);

    const Anahtar anahtar = anahtar_oku(yollar->second);
    ASSERT_TRUE(anahtar);
    EXPECT_EQ(EVP_PKEY_get_base_id(anahtar.get()), EVP_PKEY_EC);
    char egri[64] = {};
    ASSERT_EQ(EVP_PKEY_get_group_name(anahtar.get(), egri, sizeof egri, nullptr), 1);
    EXPECT_STREQ(egri, "prime256v1");
    EXPECT_EQ(X509_check_private_key(x.get(), anahtar.get()), 1);
    EXPECT_EQ(X509_get_signature_nid(x.get()), NID_ecdsa_with_SHA256);
    EXPECT_EQ(X509_verify(x.get(), anahtar.get()), 1);

    const std::time_t t = static_cast<std::time_t>(T);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(x.get()), t - 3600), 0);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(x.get()), t + 825 * GUN), 0);

    std::unique_ptr<BIGNUM, Sil<BN_free>> seri(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x.get()), nullptr));
    ASSERT_TRUE(seri);
    EXPECT_FALSE(BN_is_negative(seri.get()));
    EXPECT_FALSE(BN_is_zero(seri.get()));
    EXPECT_LE(BN_num_bits(seri.get()), 159);
}

TEST_F(TlsSertifika, HerSertifikaYeniAnahtarVeSeriNo) {
    const auto a = uret("pc", {}, gecici / "a");
    const auto b = uret("pc", {}, gecici / "b");
    ASSERT_TRUE(a && b);
    EXPECT_NE(test::dosya_oku(a->second), test::dosya_oku(b->second));
    const Sertifika xa = sertifika_oku(a->first), xb = sertifika_oku(b->first);
    ASSERT_TRUE(xa && xb);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(xa.get()), X509_get0_serialNumber(xb.get())), 0);
}

// Common name and DNS entry for a range of machine names; the addresses are
// always there, whatever the name.
TEST_F(TlsSertifika, MakineAdinaGoreAdlar) {
    struct Durum {
        std::string ad;
        std::string cn;
        std::optional<std::string> dns;
    };
    const Durum tablo[] = {
        {"Salon PC", "Salon PC", std::nullopt},
        {"", "Morvanta", std::nullopt},
        {" \t\n", "Morvanta", std::nullopt},
        {"  ofis-pc. \n", "ofis-pc.", "ofis-pc"},
        {"Öğretmen-PC", "Öğretmen-PC", "xn--retmen-pc-z7a56b"},
        {"Öğretmen Odası", "Öğretmen Odası", std::nullopt},
        {"oyun_pc", "oyun_pc", std::nullopt},
        {tekrar("a", 65), tekrar("a", 64), tekrar("a", 65)},
        // 64 characters, not 64 bytes, and never half a character.
        {tekrar("ş", 70), tekrar("ş", 64), std::nullopt},
        {"x" + tekrar("ğ", 64), "x" + tekrar("ğ", 63), std::nullopt},
        {"ab\xff", "ab\xEF\xBF\xBD", std::nullopt},
    };
    int sira = 0;
    for (const auto& d : tablo) {
        SCOPED_TRACE(d.ad);
        const auto yollar = uret(d.ad, {"10.1.2.3"}, gecici / std::to_string(sira++));
        ASSERT_TRUE(yollar);
        const Sertifika x = sertifika_oku(yollar->first);
        ASSERT_TRUE(x);
        EXPECT_EQ(cn(x.get()), std::vector<std::string>{d.cn});
        auto beklenen = temel_adlar({"IP:10.1.2.3"});
        if (d.dns) beklenen.insert("DNS:" + *d.dns);
        EXPECT_EQ(san(x.get()), beklenen);
    }
    EXPECT_TRUE(satirlar.empty());
}

TEST(TlsAdlar, DnsAdi) {
    struct Durum {
        std::string ad;
        std::optional<std::string> beklenen;
    };
    const Durum tablo[] = {
        {"Salon-PC", "Salon-PC"},
        {"ev.Lan", "ev.Lan"},
        {"salon.local..", "salon.local"},
        {" \tofis-pc.\n", "ofis-pc"},
        {"Salon PC", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"...", std::nullopt},
        {tekrar("a", 253), tekrar("a", 253)},
        {tekrar("a", 254), std::nullopt},
        {tekrar("a", 253) + "..", tekrar("a", 253)},
        {"Öğretmen-PC", "xn--retmen-pc-z7a56b"},
        {"ÖĞRETMEN-PC", "xn--retmen-pc-z7a56b"},
        {"salon-bilgisayarı.", "xn--salon-bilgisayar-pqc"},
        // IDNA lets "_" through; it is still no host name.
        {"oyun_pc", std::nullopt},
        {"öyun_pc", std::nullopt},
        {"ab\0cd"s, std::nullopt},
        {"ab\xff", std::nullopt},
        {tekrar("ö", 100), std::nullopt},
    };
    for (const auto& d : tablo) EXPECT_EQ(tls::dns_adi(d.ad), d.beklenen) << d.ad;
}

TEST(TlsAdlar, ListeSiraliTekilVeAdreslerDuzgun) {
    EXPECT_EQ(tls::adlar("Salon-PC", {"192.168.1.20", "10.0.0.5", "192.168.1.20", "", "fe80::1"}),
              (std::vector<std::string>{"10.0.0.5", "127.0.0.1", "192.168.1.20", "::1", "Salon-PC", "fe80::1",
                                        "localhost"}));
    // The loopback ones are there even when passed again or written oddly;
    // things that are no address stay out.
    EXPECT_EQ(tls::adlar("Salon PC", {"::0001", "127.0.0.1", "FE80:0:0::1", "bir-ad", "1.2.3.4.5", " 10.0.0.7 "}),
              (std::vector<std::string>{"10.0.0.7", "127.0.0.1", "::1", "fe80::1", "localhost"}));
    EXPECT_EQ(tls::adlar("", {}), (std::vector<std::string>{"127.0.0.1", "::1", "localhost"}));
}

// Made at T, asked for again at T + fark.
TEST_F(TlsYenileme, SureyeGore) {
    struct Durum {
        const char* ne;
        double fark;
        bool yenilenir;
    };
    const Durum tablo[] = {
        {"hemen", 0, false},
        {"8 gun kala", 817.0 * GUN, false},
        {"7 gun ve 1 saniye kala", 818.0 * GUN - 1, false},
        {"tam 7 gun kala", 818.0 * GUN, true},
        {"6 gun kala", 819.0 * GUN, true},
        {"suresi gecmis", 900.0 * GUN, true},
        {"saat yarim saat geri", -1800, false},
        {"saat iki saat geri: henuz gecerli degil", -7200, true},
    };
    int sira = 0;
    for (const auto& d : tablo) {
        SCOPED_TRACE(d.ne);
        const fs::path yer = gecici / std::to_string(sira++);
        saat.ayarla(T);
        ASSERT_TRUE(uret("pc", {"192.168.1.20"}, yer));
        const std::string sertifika = test::dosya_oku(yer / tls::SERTIFIKA_ADI);
        const std::string anahtar = test::dosya_oku(yer / tls::ANAHTAR_ADI);
        satirlar.clear();

        saat.ayarla(T + d.fark);
        ASSERT_TRUE(uret("pc", {"192.168.1.20"}, yer));
        if (!d.yenilenir) {
            EXPECT_TRUE(satirlar.empty());
            EXPECT_EQ(test::dosya_oku(yer / tls::SERTIFIKA_ADI), sertifika);
            EXPECT_EQ(test::dosya_oku(yer / tls::ANAHTAR_ADI), anahtar);
            continue;
        }
        EXPECT_EQ(satirlar, std::vector<std::string>{YENILENIYOR});
        EXPECT_NE(test::dosya_oku(yer / tls::ANAHTAR_ADI), anahtar);
        const Sertifika x = sertifika_oku(yer / tls::SERTIFIKA_ADI);
        ASSERT_TRUE(x);
        EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(x.get()),
                                       static_cast<std::time_t>(T + d.fark) + 825 * GUN),
                  0);
    }
}

TEST_F(TlsYenileme, AdlaraGore) {
    struct Durum {
        const char* ne;
        std::string ad;
        std::vector<std::string> ipler;
        bool yenilenir;
    };
    const std::vector<std::string> ilk = {"192.168.1.20", "10.0.0.5"};
    const Durum tablo[] = {
        {"ayni", "Salon-PC", ilk, false},
        {"ayni, baska sirada ve tekrarli", "Salon-PC", {"10.0.0.5", "192.168.1.20", "10.0.0.5"}, false},
        {"bir adres gitti", "Salon-PC", {"10.0.0.5"}, false},
        {"yeni adres", "Salon-PC", {"192.168.1.21", "10.0.0.5"}, true},
        {"yeni IPv6 adresi", "Salon-PC", {"192.168.1.20", "10.0.0.5", "fd00::7"}, true},
        {"makine adi degisti", "Mutfak-PC", ilk, true},
        {"adin DNS bicimi yok artik", "Salon PC", ilk, false},
    };
    int sira = 0;
    for (const auto& d : tablo) {
        SCOPED_TRACE(d.ne);
        const fs::path yer = gecici / std::to_string(sira++);
        ASSERT_TRUE(uret("Salon-PC", ilk, yer));
        const std::string onceki = test::dosya_oku(yer / tls::SERTIFIKA_ADI);
        satirlar.clear();

        ASSERT_TRUE(uret(d.ad, d.ipler, yer));
        if (!d.yenilenir) {
            EXPECT_TRUE(satirlar.empty());
            EXPECT_EQ(test::dosya_oku(yer / tls::SERTIFIKA_ADI), onceki);
            continue;
        }
        EXPECT_EQ(satirlar, std::vector<std::string>{YENILENIYOR});
        const Sertifika x = sertifika_oku(yer / tls::SERTIFIKA_ADI);
        ASSERT_TRUE(x);
        std::set<std::string> beklenen = temel_adlar({});
        for (const auto& a : tls::adlar(d.ad, d.ipler)) {
            const bool ip = a.find(':') != std::string::npos || std::isdigit(static_cast<unsigned char>(a[0]));
            beklenen.insert((ip ? "IP:" : "DNS:") + a);
        }
        EXPECT_EQ(san(x.get()), beklenen);
    }
}

// Damaged or partial files on disk. A file that is missing is simply made
// again; one that is there but unusable is renewed with the log line.
TEST_F(TlsYenileme, BozukDosyalar) {
    auto yaz = [](const fs::path& yol, const std::string& icerik) { test::dosya_yaz(yol, icerik); };
    struct Durum {
        const char* ne;
        std::function<void(const fs::path& yer)> boz;
        bool satir;
    };
    const Durum tablo[] = {
        {"sertifika bozuk", [&](const fs::path& y) { yaz(y / tls::SERTIFIKA_ADI, "-----BEGIN CERTIFICATE-----\nxx"); },
         true},
        {"sertifika bos", [&](const fs::path& y) { yaz(y / tls::SERTIFIKA_ADI, ""); }, true},
        {"sertifika yok", [](const fs::path& y) { fs::remove(y / tls::SERTIFIKA_ADI); }, false},
        {"anahtar yok", [](const fs::path& y) { fs::remove(y / tls::ANAHTAR_ADI); }, false},
        {"anahtar bozuk", [&](const fs::path& y) { yaz(y / tls::ANAHTAR_ADI, "bozuk"); }, true},
        {"anahtar baska sertifikanin",
         [&](const fs::path& y) {
             const fs::path baska = y / "baska";
             ASSERT_TRUE(tls::uret(baska, "pc", {}, ElleSaat(), {"192.168.1.20"}));
             fs::copy_file(baska / tls::ANAHTAR_ADI, y / tls::ANAHTAR_ADI, fs::copy_options::overwrite_existing);
         },
         true},
        {"SAN yok",
         [&](const fs::path& y) {
             // The same certificate, re-signed with its own key, minus the SAN.
             const Sertifika x = sertifika_oku(y / tls::SERTIFIKA_ADI);
             const Anahtar k = anahtar_oku(y / tls::ANAHTAR_ADI);
             ASSERT_TRUE(x && k);
             X509_EXTENSION_free(X509_delete_ext(x.get(), X509_get_ext_by_NID(x.get(), NID_subject_alt_name, -1)));
             ASSERT_GT(X509_sign(x.get(), k.get(), EVP_sha256()), 0);
             sertifika_yaz(y / tls::SERTIFIKA_ADI, x.get());
         },
         true},
    };
    int sira = 0;
    for (const auto& d : tablo) {
        SCOPED_TRACE(d.ne);
        const fs::path yer = gecici / std::to_string(sira++);
        ASSERT_TRUE(uret("pc", {"192.168.1.20"}, yer));
        d.boz(yer);
        satirlar.clear();

        const auto yollar = uret("pc", {"192.168.1.20"}, yer);
        ASSERT_TRUE(yollar);
        EXPECT_EQ(satirlar, d.satir ? std::vector<std::string>{YENILENIYOR} : std::vector<std::string>{});
        const Sertifika x = sertifika_oku(yollar->first);
        const Anahtar k = anahtar_oku(yollar->second);
        ASSERT_TRUE(x && k);
        EXPECT_EQ(X509_check_private_key(x.get(), k.get()), 1);
        EXPECT_EQ(san(x.get()), temel_adlar({"DNS:pc", "IP:192.168.1.20"}));

        // And the repaired pair is then kept.
        satirlar.clear();
        const std::string sertifika = test::dosya_oku(yollar->first);
        ASSERT_TRUE(uret("pc", {"192.168.1.20"}, yer));
        EXPECT_TRUE(satirlar.empty());
        EXPECT_EQ(test::dosya_oku(yollar->first), sertifika);
    }
}

TEST_F(TlsYenileme, KlasorKurulamazsaHicbirSeyYok) {
    test::dosya_yaz(gecici / "dosya", "klasor degil");
    for (const fs::path& yer : {gecici / "dosya", gecici / "dosya" / "alt"}) {
        SCOPED_TRACE(yer);
        satirlar.clear();
        EXPECT_FALSE(uret("pc", {}, yer));
        ASSERT_EQ(satirlar.size(), 1u);
        EXPECT_TRUE(satirlar[0].starts_with(URETILEMEDI)) << satirlar[0];
        EXPECT_TRUE(satirlar[0].ends_with(")")) << satirlar[0];
        EXPECT_GT(satirlar[0].size(), URETILEMEDI.size() + 1) << "hata metni yok";

        satirlar.clear();
        EXPECT_EQ(tls::baglam(yer, "pc", gunluk(), saat, {}), nullptr);
        ASSERT_EQ(satirlar.size(), 1u);
        EXPECT_TRUE(satirlar[0].starts_with(URETILEMEDI)) << satirlar[0];
    }
    EXPECT_EQ(test::dosya_oku(gecici / "dosya"), "klasor degil");
}

namespace {

struct ElSikismaSonucu {
    int istemci = 0;  // negotiated version, 0 when the handshake failed
    int sunucu = 0;
};

// One connection on 127.0.0.1 between the two contexts.
ElSikismaSonucu el_sikis(ssl::context& sunucu, ssl::context& istemci) {
    asio::io_context io;
    asio::ip::tcp::acceptor kabul(io, {asio::ip::make_address("127.0.0.1"), 0});
    ElSikismaSonucu sonuc;
    std::thread is([&] {
        boost::system::error_code e;
        asio::ip::tcp::socket soket(io);
        kabul.accept(soket, e);
        if (e) return;
        ssl::stream<asio::ip::tcp::socket&> akis(soket, sunucu);
        akis.handshake(ssl::stream_base::server, e);
        if (!e) sonuc.sunucu = SSL_version(akis.native_handle());
    });
    ssl::stream<asio::ip::tcp::socket> akis(io, istemci);
    boost::system::error_code e;
    akis.lowest_layer().connect(kabul.local_endpoint(), e);
    if (!e) akis.handshake(ssl::stream_base::client, e);
    if (!e) sonuc.istemci = SSL_version(akis.native_handle());
    // On failure the server may still wait for a first message.
    else akis.lowest_layer().close();
    is.join();
    return sonuc;
}

// A client that offers at most TLS 1.1 and really can (security level 0
// allows the old versions in OpenSSL 3).
std::unique_ptr<ssl::context> eski_istemci() {
    auto c = std::make_unique<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_security_level(c->native_handle(), 0);
    SSL_CTX_set_min_proto_version(c->native_handle(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(c->native_handle(), TLS1_1_VERSION);
    c->set_verify_mode(ssl::verify_none);
    return c;
}

}  // namespace

TEST_F(TlsBaglam, ElSikismaVeEnDusukSurum) {
    const auto ctx = tls::baglam(dizin, "Salon-PC", gunluk(), saat, {"192.168.1.20"});
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(satirlar.empty());
    EXPECT_TRUE(fs::exists(dizin / tls::SERTIFIKA_ADI));
    EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx->native_handle()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_verify_mode(ctx->native_handle()), SSL_VERIFY_NONE);

    ssl::context istemci(ssl::context::tls_client);
    istemci.set_verify_mode(ssl::verify_none);
    const auto yeni = el_sikis(*ctx, istemci);
    EXPECT_GE(yeni.istemci, TLS1_2_VERSION);
    EXPECT_EQ(yeni.sunucu, yeni.istemci);

    // TLS 1.2 exactly still works.
    ssl::context istemci12(ssl::context::tls_client);
    istemci12.set_verify_mode(ssl::verify_none);
    SSL_CTX_set_max_proto_version(istemci12.native_handle(), TLS1_2_VERSION);
    EXPECT_EQ(el_sikis(*ctx, istemci12).istemci, TLS1_2_VERSION);

    const auto eski = el_sikis(*ctx, *eski_istemci());
    EXPECT_EQ(eski.istemci, 0);
    EXPECT_EQ(eski.sunucu, 0);

    // The same old client does get through once the floor is lowered, so
    // the refusal above came from the server's minimum version.
    const auto gevsek = tls::baglam(dizin, "Salon-PC", gunluk(), saat, {"192.168.1.20"});
    ASSERT_TRUE(gevsek);
    SSL_CTX_set_security_level(gevsek->native_handle(), 0);
    SSL_CTX_set_min_proto_version(gevsek->native_handle(), TLS1_VERSION);
    EXPECT_EQ(el_sikis(*gevsek, *eski_istemci()).istemci, TLS1_1_VERSION);
}

TEST_F(TlsBaglam, SunulanSertifikaDiskteki) {
    const auto ctx = tls::baglam(dizin, "Salon-PC", gunluk(), saat, {"192.168.1.20"});
    ASSERT_TRUE(ctx);
    const Sertifika diskte = sertifika_oku(dizin / tls::SERTIFIKA_ADI);
    ASSERT_TRUE(diskte);
    // The context holds the certificate it loaded; it is the one on disk.
    X509* yuklu = SSL_CTX_get0_certificate(ctx->native_handle());
    ASSERT_NE(yuklu, nullptr);
    EXPECT_EQ(X509_cmp(yuklu, diskte.get()), 0);
    EXPECT_EQ(SSL_CTX_check_private_key(ctx->native_handle()), 1);
}

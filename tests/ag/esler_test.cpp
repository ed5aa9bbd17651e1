#include "ag/esler.h"

#include "ayarlar/ayarlar.h"
#include "cekirdek/saat.h"
#include "ortak.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace morvanta;

namespace {

class EslerTest : public ::testing::Test {
protected:
    // A neighbour table in memory; counts the lookups.
    std::optional<std::string> komsu(const std::string& ip) {
        // Atomic because background learning calls this from another thread while the test reads
        // the count.
        ++sorgu;
        std::lock_guard k(tablo_kilidi);
        sorulan.push_back(ip);
        // Runs with tablo_kilidi held, so a hook must not cause another lookup: std::mutex is not
        // recursive and the thread would block on itself. Calling into the book is fine.
        if (sorgu_sirasinda) sorgu_sirasinda();
        auto it = tablo.find(ip);
        if (it == tablo.end()) return std::nullopt;
        // The value "patla" stands for a lookup that fails with an exception, as opposed to one
        // that finds nothing.
        if (it->second == "patla") throw std::runtime_error("arp okunamadi");
        return it->second;
    }

    // The callbacks capture the fixture, not the settings passed in, so a rebuilt book goes on
    // writing to the same log and counting in the same sorgu.
    std::unique_ptr<Esler> kitap(Ayarlar& a) {
        return std::make_unique<Esler>(
            a, saat, [this](const std::string& s) {
                std::lock_guard k(gunluk_kilidi);
                satirlar.push_back(s);
            },
            [this](const std::string& ip) { return komsu(ip); });
    }
    // The settings and the book as a new start finds them in the file.
    void yeniden_baslat() {
        // The old book goes first, because it was built on the settings object that the next line
        // destroys. Log, table, clock and lookup count carry over, so tests compare them across
        // the restart.
        defter.reset();
        ayarlar = Ayarlar::yukle(std::nullopt, sessiz, false).ayarlar;
        defter = kitap(*ayarlar);
    }
    Json dosyadaki_makineler() {
        // Reads the file itself and not ayarlar, so it shows what was really saved.
        return json::oku(test::dosya_oku(ayarlar->yol())).value().at("makineler");
    }
    std::vector<std::string> gunluk() {
        std::lock_guard k(gunluk_kilidi);
        return satirlar;
    }

    test::VeriDizini veri;
    // The fraction tells two fields apart: `zaman` is stored in whole seconds, 1800000000, while
    // `mac_zaman` keeps the .25.
    ElleSaat saat{1800000000.25};
    Gunluk sessiz = [](const std::string&) {};
    std::unique_ptr<Ayarlar> ayarlar = Ayarlar::yukle(std::nullopt, sessiz, false).ayarlar;
    std::mutex gunluk_kilidi;
    std::vector<std::string> satirlar;
    std::mutex tablo_kilidi;
    std::map<std::string, std::string> tablo;
    std::function<void()> sorgu_sirasinda;
    std::vector<std::string> sorulan;
    std::atomic<int> sorgu{0};
    // Last on purpose: its callbacks use the members above, so they must exist before the book is
    // built and outlive it when the fixture is torn down.
    std::unique_ptr<Esler> defter = kitap(*ayarlar);
};

TEST_F(EslerTest, EklenenKayitDosyadaSiraylaDururVeYenidenYuklenir) {
    defter->ekle("aaa111", "Sınıf-1", "10.0.0.5", 8421, "gizli-1");
    defter->ekle("bbb222", "Öğretmen", "10.0.0.6", std::nullopt, "gizli-2");
    EXPECT_EQ(gunluk(), (std::vector<std::string>{"  + makine eslesti   : Sınıf-1 (10.0.0.5)",
                                                  "  + makine eslesti   : Öğretmen (10.0.0.6)"}));

    const Json dosyada = dosyadaki_makineler();
    // Comparing the dumped text takes in the order of the records and of their fields, not only
    // the values. The second record was added without a port and is stored with 8420.
    EXPECT_EQ(dosyada.dump(), Json({{"aaa111", {{"id", "aaa111"}, {"ad", "Sınıf-1"}, {"ip", "10.0.0.5"},
                                                {"port", 8421}, {"gizli", "gizli-1"}, {"zaman", 1800000000}}},
                                    {"bbb222", {{"id", "bbb222"}, {"ad", "Öğretmen"}, {"ip", "10.0.0.6"},
                                                {"port", 8420}, {"gizli", "gizli-2"}, {"zaman", 1800000000}}}})
                                  .dump());

    // ekle must have saved by itself, since nothing here calls kaydet.
    yeniden_baslat();
    ASSERT_TRUE(defter->var_mi("aaa111"));
    const auto es = defter->al("aaa111").value();
    EXPECT_EQ(es.json(), dosyada.at("aaa111"));
    EXPECT_EQ(defter->gizliler(), (std::vector<std::string>{"gizli-1", "gizli-2"}));
    EXPECT_FALSE(defter->al("ccc333").has_value());
}

TEST_F(EslerTest, YenidenEslesmeYerindeYenilerVeMaciUnutur) {
    tablo["10.0.0.5"] = "0a-1b-2c-3d-4e-5f";
    defter->ekle("aaa111", "Bir", "10.0.0.5", 8420, "eski");
    defter->ekle("bbb222", "Iki", "10.0.0.6", 8420, "iki");
    // Whatever form the table uses, the book holds the address in upper case with colons.
    ASSERT_EQ(defter->mac_ogren("aaa111", "10.0.0.5"), "0A:1B:2C:3D:4E:5F");

    saat.ilerlet(30);
    // Pairing again replaces name, address, secret and time but keeps the record's place.
    defter->ekle("aaa111", "Bir yeni", "10.0.0.7", 9000, "yeni");
    EXPECT_EQ(gunluk().back(), "  + makine yenilendi   : Bir yeni (10.0.0.7)");
    const auto es = defter->al("aaa111").value();
    EXPECT_EQ(es.gizli, "yeni");
    EXPECT_EQ(es.zaman, 1800000030);
    // The stored MAC was learned for the earlier pairing, so it is dropped together with its time,
    // which lets the next lookup happen at once.
    EXPECT_FALSE(es.mac.has_value());
    EXPECT_FALSE(es.mac_zaman.has_value());
    // Still first, in the book and in the file.
    EXPECT_EQ(defter->gizliler(), (std::vector<std::string>{"yeni", "iki"}));
    EXPECT_EQ(dosyadaki_makineler().begin().key(), "aaa111");
    EXPECT_FALSE(dosyadaki_makineler().at("aaa111").contains("mac"));
}

TEST_F(EslerTest, GecersizEklemeReddedilirVeHicbirSeyYazilmaz) {
    struct Durum {
        const char* ad;
        std::string kimlik, gizli;
        std::optional<int> port;
    };
    // Ports run from 1 to 65535; 0 and 65536 are the first values outside on either side.
    const std::vector<Durum> durumlar = {
        {"bos kimlik", "", "g", 8420},
        {"bos gizli", "aaa", "", 8420},
        {"port sifir", "aaa", "g", 0},
        {"port buyuk", "aaa", "g", 65536},
    };
    for (const auto& d : durumlar) {
        EXPECT_THROW(defter->ekle(d.kimlik, "Ad", "10.0.0.1", d.port, d.gizli), std::invalid_argument) << d.ad;
    }
    EXPECT_TRUE(defter->gizliler().empty());
    // The settings are empty as well, so the arguments are checked before either store is touched.
    EXPECT_TRUE(ayarlar->makineler().empty());
}

TEST_F(EslerTest, SilKaydiVeAyarGirdisiniKaldirir) {
    defter->ekle("aaa111", "Bir", "10.0.0.5", 8420, "g1");
    defter->ekle("bbb222", "Iki", "10.0.0.6", 8420, "g2");
    EXPECT_TRUE(defter->sil("aaa111"));
    EXPECT_EQ(gunluk().back(), "  - makine eslesmesi kalkti: Bir");
    // Removing an unknown machine is not an error, just false.
    EXPECT_FALSE(defter->sil("aaa111"));
    EXPECT_FALSE(defter->var_mi("aaa111"));
    EXPECT_EQ(defter->gizliler(), std::vector<std::string>{"g2"});

    // The record stays gone after a restart, so sil has also updated the file.
    yeniden_baslat();
    EXPECT_FALSE(defter->var_mi("aaa111"));
    EXPECT_TRUE(defter->var_mi("bbb222"));
}

TEST_F(EslerTest, KullanilamayanKayitYuklenmezAmaDosyadaKalir) {
    // Written straight into the settings, past the checks in ekle, the way a damaged or
    // hand-edited file would look.
    ayarlar->makine_yaz("bos_gizli", Json{{"id", "bos_gizli"}, {"ad", "X"}, {"ip", "10.0.0.9"}, {"gizli", ""}});
    ayarlar->makine_yaz("nesne_degil", "metin");
    ayarlar->makine_yaz("eksik_alanlar", Json{{"gizli", "g"}, {"port", "yanlis"}, {"mac", "bozuk"}});
    ayarlar->kaydet();
    yeniden_baslat();

    EXPECT_FALSE(defter->var_mi("bos_gizli"));
    EXPECT_FALSE(defter->var_mi("nesne_degil"));
    // An empty secret never becomes one that signatures are checked against.
    EXPECT_EQ(defter->gizliler(), std::vector<std::string>{"g"});
    // A usable secret is enough for a record to load. It is found under its key although it has no
    // id field, the unreadable port becomes 8420 and the malformed MAC is left out.
    const auto es = defter->al("eksik_alanlar").value();
    EXPECT_EQ(es.port, 8420);
    EXPECT_EQ(es.ad, "");
    EXPECT_FALSE(es.mac.has_value());
    EXPECT_EQ(gunluk(), (std::vector<std::string>{"  ! makine kaydi kullanilamiyor: bos_gizli",
                                                  "  ! makine kaydi kullanilamiyor: nesne_degil"}));

    // Adding a machine saves the file again, and that save must not drop the records the book
    // could not use.
    defter->ekle("yeni", "Yeni", "10.0.0.1", 8420, "g2");
    EXPECT_TRUE(dosyadaki_makineler().contains("bos_gizli"));
    EXPECT_EQ(dosyadaki_makineler().at("nesne_degil"), "metin");
}

TEST_F(EslerTest, ListeAdaGoreHarfBuyuklugunuGozetmedenSiralanirVeSirIcermez) {
    defter->ekle("z", "Zeynep", "10.0.0.1", 8420, "GIZLI-Z");
    defter->ekle("i", "İnci", "10.0.0.2", 8420, "GIZLI-I");
    defter->ekle("a", "ali", "10.0.0.3", 8420, "GIZLI-A");
    defter->ekle("b", "Berk", "10.0.0.4", 8421, "GIZLI-B");
    tablo["10.0.0.4"] = "aa:bb:cc:dd:ee:ff";
    defter->mac_ogren("b", "10.0.0.4");

    const Json l = defter->liste();
    std::vector<std::string> adlar;
    for (const auto& e : l) adlar.push_back(e.at("ad"));
    // Plain byte order would give Berk, Zeynep, ali, İnci: capitals come before small letters and
    // "İ" starts with a byte above ASCII.
    EXPECT_EQ(adlar, (std::vector<std::string>{"ali", "Berk", "İnci", "Zeynep"}));
    EXPECT_EQ(l.at(1).dump(), Json({{"id", "b"}, {"ad", "Berk"}, {"ip", "10.0.0.4"}, {"port", 8421},
                                    {"zaman", 1800000000}, {"mac", "AA:BB:CC:DD:EE:FF"}})
                                  .dump());
    // A machine without a known MAC shows an empty string, so the field is there for each entry.
    EXPECT_EQ(l.at(0).at("mac"), "");
    // Every secret above starts with this word in capitals, so one search over the text that would
    // be sent covers all four.
    EXPECT_EQ(json::api(l).find("GIZLI"), std::string::npos);
}

TEST_F(EslerTest, AdresleYalnizTamIpVePortBulunur) {
    defter->ekle("a", "A", "10.0.0.5", 8420, "ga");
    defter->ekle("b", "B", "10.0.0.5", 8421, "gb");
    defter->ekle("c", "C", "10.0.0.7", 8420, "gc");
    struct Durum {
        const char* adres;
        std::optional<std::string> gizli;
    };
    const std::vector<Durum> durumlar = {
        {"10.0.0.5:8421", "gb"},  // the exact port wins over an earlier record
        {"10.0.0.5:8420", "ga"},
        // Nothing but the exact record: another port of the same ip, a bare
        // ip, or an address with more around it names no machine.
        {"10.0.0.5:9999", std::nullopt},
        {"10.0.0.5", std::nullopt},
        {"10.0.0.7:1", std::nullopt},
        {"10.0.0.5:08420", std::nullopt},
        {"10.0.0.5:8420/", std::nullopt},
        {"10.0.0.5:x@evil", std::nullopt},
        {"evil@10.0.0.5:8420", std::nullopt},
        {"10.0.0.5:8420@evil", std::nullopt},
        {" 10.0.0.5:8420", std::nullopt},
        {"10.0.0.50:8420", std::nullopt},
        {"10.0.0:8420", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& d : durumlar) {
        EXPECT_EQ(defter->adres_gizli(d.adres), d.gizli) << d.adres;
        const auto es = defter->adres_kayit(d.adres);
        EXPECT_EQ(es ? std::optional(es->gizli) : std::nullopt, d.gizli) << d.adres;
    }
    EXPECT_EQ(defter->adresler(), (std::set<std::string>{"10.0.0.5:8420", "10.0.0.5:8421", "10.0.0.7:8420"}));
}

TEST_F(EslerTest, GorunduYalnizDegiseniYazar) {
    defter->ekle("a", "Bir", "10.0.0.5", 8420, "ga");
    tablo["10.0.0.5"] = "aa:bb:cc:dd:ee:ff";
    defter->mac_ogren("a", "10.0.0.5");
    const Es once = defter->al("a").value();

    struct Durum {
        const char* ne;
        std::string kimlik, ad, ip;
        int port;
        bool degisti;
    };
    // The rows build on one another: after the "port" row the record has 8500, so the "ip" row
    // changes the ip alone, and the last row repeats the state reached by then.
    const std::vector<Durum> durumlar = {
        {"bilinmeyen", "x", "Bir", "10.0.0.5", 8420, false},
        {"ayni", "a", "Bir", "10.0.0.5", 8420, false},
        {"port sifir", "a", "Bir", "10.0.0.5", 0, false},
        {"port buyuk", "a", "Bir", "10.0.0.5", 65536, false},
        {"bos ip", "a", "Bir", "", 8420, false},
        {"port", "a", "Bir", "10.0.0.5", 8500, true},
        {"ip", "a", "Bir", "10.0.0.8", 8500, true},
        {"ad", "a", "Bir Yeni", "10.0.0.8", 8500, true},
        {"yine ayni", "a", "Bir Yeni", "10.0.0.8", 8500, false},
    };
    for (const auto& d : durumlar) {
        // Without a change nothing is saved: the removed file stays away.
        std::filesystem::remove(ayarlar->yol());
        // Taken afresh for each row, because an unchanged record must equal its state just before
        // the call and not the one at the start.
        const Es onceki = defter->al("a").value();
        EXPECT_EQ(defter->gorundu(d.kimlik, d.ad, d.ip, d.port), d.degisti) << d.ne;
        EXPECT_EQ(std::filesystem::exists(ayarlar->yol()), d.degisti) << d.ne;
        const Es es = defter->al("a").value();
        if (d.degisti) {
            EXPECT_EQ(es.ad, d.ad) << d.ne;
            EXPECT_EQ(es.ip, d.ip) << d.ne;
            EXPECT_EQ(es.port, d.port) << d.ne;
        } else {
            EXPECT_EQ(es.json(), onceki.json()) << d.ne;
        }
        // The last row changes nothing and leaves the file missing; without this save the restart
        // below would find no records.
        ayarlar->kaydet();
    }
    yeniden_baslat();
    const Es es = defter->al("a").value();
    EXPECT_EQ(es.ad, "Bir Yeni");
    EXPECT_EQ(es.ip, "10.0.0.8");
    EXPECT_EQ(es.port, 8500);
    // Being seen updates name, ip and port only. Secret, pairing time and MAC stay, unlike with
    // ekle, which replaces the first two and forgets the third.
    EXPECT_EQ(es.gizli, once.gizli);
    EXPECT_EQ(es.zaman, once.zaman);
    EXPECT_EQ(es.mac, once.mac);
    EXPECT_EQ(defter->adresler(), std::set<std::string>{"10.0.0.8:8500"});
}

TEST_F(EslerTest, MacEnFazlaOnDakikadaBirSorulur) {
    defter->ekle("a", "Bir", "10.0.0.5", 8420, "ga");
    // An id that is not in the book costs no lookup.
    EXPECT_EQ(defter->mac_ogren("yok", "10.0.0.5"), std::nullopt);
    EXPECT_EQ(sorgu, 0);

    // Nothing known yet: the failed lookup is not repeated for 600 s.
    EXPECT_EQ(defter->mac_ogren("a", "10.0.0.5:8420"), std::nullopt);
    // The port was cut off before asking, since a neighbour table knows only ips.
    EXPECT_EQ(sorulan, std::vector<std::string>{"10.0.0.5"});
    tablo["10.0.0.5"] = "0a-1b-2c-3d-4e-5f";
    // One second short of the limit: the table has the answer by now, yet it is not asked. At
    // exactly 600 the next call asks again.
    saat.ilerlet(599);
    EXPECT_EQ(defter->mac_ogren("a", "10.0.0.5"), std::nullopt);
    EXPECT_EQ(sorgu, 1);

    saat.ilerlet(1);
    EXPECT_EQ(defter->mac_ogren("a", "10.0.0.5"), "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(sorgu, 2);
    // Between lookups the stored address is the answer.
    saat.ilerlet(300);
    tablo["10.0.0.5"] = "11:22:33:44:55:66";
    // The table already says something else, but only 300 seconds have passed since the last
    // lookup.
    EXPECT_EQ(defter->mac_ogren("a", "10.0.0.5"), "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(sorgu, 2);

    yeniden_baslat();
    const Es es = defter->al("a").value();
    EXPECT_EQ(es.mac, "0A:1B:2C:3D:4E:5F");
    // The second lookup came at 599 + 1 seconds after the start. Because this time is saved, a
    // restart does not reset the wait.
    EXPECT_EQ(es.mac_zaman, 1800000000.25 + 600);
    EXPECT_EQ(defter->mac_ogren("a", "10.0.0.5"), "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(sorgu, 2);
    // 300 seconds before the restart and 300 now make the full 600.
    saat.ilerlet(300);
    EXPECT_EQ(defter->mac_ogren("a", "10.0.0.5"), "11:22:33:44:55:66");
    EXPECT_EQ(sorgu, 3);

    // The same address once more: nothing to save.
    std::filesystem::remove(ayarlar->yol());
    saat.ilerlet(600);
    EXPECT_EQ(defter->mac_ogren("a", "10.0.0.5"), "11:22:33:44:55:66");
    // The lookup did take place; only the save is skipped, so a stable network does not rewrite
    // the file every ten minutes.
    EXPECT_EQ(sorgu, 4);
    EXPECT_FALSE(std::filesystem::exists(ayarlar->yol()));
}

TEST_F(EslerTest, SorguSirasindaSilinenMakineIcinMacSaklanmaz) {
    defter->ekle("a", "Bir", "10.0.0.5", 8420, "ga");
    tablo["10.0.0.5"] = "aa:bb:cc:dd:ee:ff";
    // The lookup runs outside the book's lock, so the book stays usable meanwhile.
    sorgu_sirasinda = [this] { defter->sil("a"); };
    // The lookup found an address, but the record is checked again afterwards. Storing it blindly
    // would bring back a machine the user has just removed.
    EXPECT_EQ(defter->mac_ogren("a", "10.0.0.5"), std::nullopt);
    EXPECT_FALSE(defter->var_mi("a"));
    EXPECT_FALSE(dosyadaki_makineler().contains("a"));
}

TEST_F(EslerTest, ArkadaOgrenmeIkiDuyurudaBirKezSorar) {
    defter->ekle("a", "Bir", "10.0.0.5", 8420, "ga");
    tablo["10.0.0.5"] = "aa:bb:cc:dd:ee:ff";
    defter->mac_ogren_arkada("a", "10.0.0.5");
    // Asked again at once, possibly while the first lookup is still running; it must not start a
    // second one.
    defter->mac_ogren_arkada("a", "10.0.0.5");
    // Without this wait the count and the MAC below would depend on thread timing.
    defter->arkadakileri_bekle();
    defter->mac_ogren_arkada("a", "10.0.0.5");
    defter->mac_ogren_arkada("yok", "10.0.0.9");
    defter->arkadakileri_bekle();
    EXPECT_EQ(sorgu, 1);
    EXPECT_EQ(defter->al("a")->mac, "AA:BB:CC:DD:EE:FF");

    saat.ilerlet(600);
    // The failing lookup runs on a background thread, where an exception that got out would end
    // the program. It becomes a log line instead, and the MAC known so far stays.
    tablo["10.0.0.5"] = "patla";
    defter->mac_ogren_arkada("a", "10.0.0.5");
    defter->arkadakileri_bekle();
    EXPECT_EQ(sorgu, 2);
    EXPECT_EQ(gunluk().back(), "  ! MAC ogrenilemedi   : a (arp okunamadi)");
    EXPECT_EQ(defter->al("a")->mac, "AA:BB:CC:DD:EE:FF");
}

TEST_F(EslerTest, EszamanliDegisikliklerdeAyarlarKitaplaAyniKalir) {
    defter->ekle("a", "Bir", "10.0.0.5", 8420, "ga");
    std::vector<std::thread> is;
    for (int t = 0; t < 4; ++t) {
        is.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                // All four threads fight over record "a", while each also renews a record of its
                // own, b0 to b3. That makes the five records counted below.
                defter->gorundu("a", "Bir", "10.0.0." + std::to_string(t), 9000 + i);
                defter->ekle("b" + std::to_string(t), "Iki", "10.0.1.1", 8420, "g" + std::to_string(i));
                // "a" is never removed, so a reader must not catch the book empty in the middle of
                // an update.
                EXPECT_FALSE(defter->gizliler().empty());
            }
        });
    }
    for (auto& t : is) t.join();
    const Json makineler = ayarlar->makineler();
    ASSERT_EQ(makineler.size(), 5u);
    // Which thread wrote last is open, so book and settings are compared with each other and not
    // with fixed values. If the two were updated in separate steps, a late writer could leave them
    // different.
    for (const auto& [kimlik, kayit] : makineler.items()) EXPECT_EQ(defter->al(kimlik)->json(), kayit) << kimlik;
    yeniden_baslat();
    EXPECT_EQ(defter->al("a")->port, ayarlar->makineler().at("a").at("port"));
}

TEST(KomsuTablosuTest, ArpListesindenTamKayitOkunur) {
    const std::string tablo =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.0.0.50        0x1         0x2         11:11:11:11:11:11     *        eth0\n"
        "10.0.0.7         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "10.0.0.8         0x1         0x2         00:00:00:00:00:00     *        eth0\n"
        "10.0.0.5         0x1         0x2         0a:1b:2c:3d:4e:5f     *        eth0\n"
        "10.0.0.9         0x1         0x2         bozuk                 *        eth0\n";
    const std::vector<std::pair<const char*, std::optional<std::string>>> durumlar = {
        {"10.0.0.5", "0A:1B:2C:3D:4E:5F"},
        {"10.0.0.50", "11:11:11:11:11:11"},
        {"10.0.0.7", std::nullopt},  // incomplete
        {"10.0.0.8", std::nullopt},
        {"10.0.0.9", std::nullopt},
        {"10.0.0", std::nullopt},
        {"IP", std::nullopt},
    };
    for (const auto& [ip, mac] : durumlar) EXPECT_EQ(arp_tablosunda(tablo, ip), mac) << ip;
}

TEST(KomsuTablosuTest, IpOlmayanAdresSorulmaz) {
    // This is the real lookup, so only inputs whose answer does not depend on the machine running
    // the test can be used.
    EXPECT_EQ(komsu_tablosundan_mac("makine.yerel"), std::nullopt);
    EXPECT_EQ(komsu_tablosundan_mac(""), std::nullopt);
}

}  // namespace

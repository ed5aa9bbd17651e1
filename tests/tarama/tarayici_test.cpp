// The scan and the device list: a whole scan against devices on loopback
// addresses, the description fetch's bounds, and the life of the result
// (fresh for 120 s, never replaced by an empty scan) on a moved clock.
#include "tarama/dns.h"
#include "tarama/dns_ornekleri.h"
#include "tarama/sahte_cihazlar.h"
#include "tarama/tarayici.h"
#include "web/istemci.h"
#include "ortak.h"

#include <gtest/gtest.h>

#include <condition_variable>

using namespace morvanta;
using namespace morvanta::tarama;
using namespace morvanta::test;

namespace {

// The scan is expected to turn friendlyName, manufacturer and modelName into `ad`, `uretici` and
// `model`, and to add deviceType to the `st` list.
const std::string TV_TANIMI =
    "<?xml version=\"1.0\"?><root><device>"
    "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
    "<friendlyName>Salon TV</friendlyName><manufacturer>Samsung Electronics</manufacturer>"
    "<modelName>UE55AU7100</modelName></device></root>";

// Collects log lines that may come from the scan's thread, hence the lock. The function from
// yazici() keeps a pointer to this object, so it must be declared before the Tarayici that uses
// it.
struct Gunlukler {
    std::mutex kilit;
    std::vector<std::string> satirlar;
    Gunluk yazici() {
        return [this](const std::string& s) {
            std::lock_guard l(kilit);
            satirlar.push_back(s);
        };
    }
    std::vector<std::string> al() {
        std::lock_guard l(kilit);
        return satirlar;
    }
};

TEST(Tarayici, LoopbackCihazlarlaTamTarama) {
    SahteHttp tv_http("127.0.0.23", {{"/tanim.xml", SahteHttp::metin(TV_TANIMI)}});
    const std::string konum = "http://127.0.0.23:" + std::to_string(tv_http.port()) + "/tanim.xml";
    SahteYanitlayici tv_ssdp("127.0.0.23", {"HTTP/1.1 200 OK\r\nLOCATION: " + konum +
                                                "\r\nST: urn:dial-multiscreen-org:service:dial:1\r\n\r\n",
                                            "HTTP/1.1 200 OK\r\nLOCATION: " + konum + "\r\nST: upnp:rootdevice\r\n\r\n"});
    // A router whose description points at another host: never fetched.
    SahteHttp baska("127.0.0.2", {{"/x", SahteHttp::metin("<friendlyName>Tuzak</friendlyName>")}});
    SahteYanitlayici yazici_mdns(
        "127.0.0.9",
        {dns_yanit({dns_kayit(dns_ad("_ipp._tcp.local"), 12, dns_ad("Ofis Yazicisi._ipp._tcp.local")),
                    dns_kayit(dns_ad("Ofis Yazicisi._ipp._tcp.local"), 16, txt({"ty=HP LaserJet", "md=LaserJet M404"}))})});
    GeciciDizin dizin;
    const auto tablo = dizin / "arp";
    dosya_yaz(tablo,
              "IP address       HW type     Flags       HW address            Mask     Device\n"
              "127.0.0.23       0x1         0x2         5c:49:7d:00:00:17     *        lo\n"
              "127.0.0.40       0x1         0x2         b8:27:eb:00:00:28     *        lo\n"
              "127.0.0.41       0x1         0x2         b8:27:eb:00:00:29     *        eth9\n");
    Gunlukler g;
    ElleSaat saat;
    TaramaAyari ayar;
    ayar.dokunma_portlari = {bos_tcp_portu()};
    ayar.ssdp_sure = ayar.mdns_sure = 0.5;
    ayar.ssdp = {"127.0.0.23", tv_ssdp.port(), true};
    ayar.mdns = {"127.0.0.9", yazici_mdns.port()};
    ayar.komsu_tablosu = tablo.string();
    ayar.dinleme.kanallar.clear();
    Tarayici t([] { return std::string("127.0.0.1"); }, saat, g.yazici(), ayar);

    auto cihazlar = t.tara();
    ASSERT_EQ(cihazlar.size(), 3u);
    EXPECT_EQ(cihazlar[0].json(), (Json{{"ip", "127.0.0.23"}, {"mac", "5c:49:7d:00:00:17"}, {"ad", "Salon TV"},
                                        {"model", "UE55AU7100"}, {"uretici", "Samsung Electronics"},
                                        {"hizmetler", Json::array()},
                                        {"st", {"upnp:rootdevice", "urn:dial-multiscreen-org:service:dial:1",
                                                "urn:schemas-upnp-org:device:MediaRenderer:1"}}}));
    EXPECT_EQ(cihazlar[1].json(), (Json{{"ip", "127.0.0.40"}, {"mac", "b8:27:eb:00:00:28"}, {"ad", ""}, {"model", ""},
                                        {"uretici", "Raspberry Pi"}, {"hizmetler", Json::array()}, {"st", Json::array()}}));
    EXPECT_EQ(cihazlar[2].json(), (Json{{"ip", "127.0.0.9"}, {"mac", ""}, {"ad", "Ofis Yazicisi"},
                                        {"model", "LaserJet M404"}, {"uretici", ""}, {"hizmetler", {"_ipp"}},
                                        {"st", Json::array()}}));
    // One M-SEARCH with the exact text, then the unicast one to the device
    // that answered, from another port; the five mDNS questions in order.
    ASSERT_EQ(tv_ssdp.alinan().size(), 2u);
    EXPECT_EQ(tv_ssdp.alinan()[0], "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                   "MAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n");
    EXPECT_EQ(tv_ssdp.alinan()[1], "M-SEARCH * HTTP/1.1\r\nHOST: 127.0.0.23:" + std::to_string(tv_ssdp.port()) +
                                       "\r\nMAN: \"ssdp:discover\"\r\nST: ssdp:all\r\n\r\n");
    EXPECT_NE(tv_ssdp.portlar()[0], tv_ssdp.portlar()[1]);
    std::vector<std::string> sorular;
    for (const auto& ad : MDNS_HIZMETLERI) sorular.push_back(mdns_soru(ad));
    EXPECT_EQ(yazici_mdns.alinan(), sorular);
    EXPECT_EQ(tv_http.istenen(), std::vector<std::string>{"/tanim.xml"});
    const auto satirlar = g.al();
    ASSERT_FALSE(satirlar.empty());
    EXPECT_EQ(satirlar.back().rfind("  ~ ag taramasi       : 3 cihaz (", 0), 0u) << satirlar.back();

    // The second scan takes the description from the cache.
    t.tara();
    EXPECT_EQ(tv_http.istenen().size(), 1u);
    EXPECT_TRUE(baska.istenen().empty());
}

// A forged SSDP answer carries the router's address as its source and a
// LOCATION of the attacker's choosing. Only what the router itself answers
// to a unicast search is fetched, and never with a query; a router that
// does not speak SSDP gets no request at all.
TEST(Tarayici, SahteSsdpYanitiIstekYaptirmaz) {
    const std::string yonlendirici = "127.0.0.31";
    SahteHttp http(yonlendirici, {{"/tanim.xml", SahteHttp::metin(TV_TANIMI)}});
    SahteHttp baska("127.0.0.32", {{"/tanim.xml", SahteHttp::metin(TV_TANIMI)}});
    const std::string kok = "http://" + yonlendirici + ":" + std::to_string(http.port());
    const auto yanit = [](const std::string& konum) {
        return "HTTP/1.1 200 OK\r\nLOCATION: " + konum + "\r\nST: upnp:rootdevice\r\n\r\n";
    };
    const std::vector<std::string> sahteler = {
        yanit(kok + "/cgi-bin/admin?action=factory_reset"),
        yanit(kok + "/tanim.xml#?action=factory_reset"),
        yanit("http://127.0.0.32:" + std::to_string(baska.port()) + "/tanim.xml"),
    };
    struct Durum {
        const char* ne;
        std::vector<std::string> gercek;  // what the router answers a unicast search; none: silent
        std::vector<std::string> istenen;
    };
    const std::vector<Durum> durumlar = {
        {"router silent", {}, {}},
        {"router answers, query dropped", {yanit(kok + "/tanim.xml?action=factory_reset#x")}, {"/tanim.xml"}},
        {"router names another host", {yanit("http://127.0.0.32:" + std::to_string(baska.port()) + "/tanim.xml")}, {}},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ne);
        // The attacker hears the multicast search and answers it as the router.
        SahteYanitlayici saldirgan("127.0.0.30", sahteler, 0, yonlendirici);
        std::optional<SahteYanitlayici> gercek;
        if (!d.gercek.empty()) gercek.emplace(yonlendirici, d.gercek, saldirgan.port());
        ElleSaat saat;
        TaramaAyari ayar;
        ayar.dokunma_portlari = {bos_tcp_portu()};
        ayar.ssdp_sure = ayar.mdns_sure = 0.3;
        ayar.ssdp_dogrulama_suresi = 0.3;
        ayar.ssdp = {"127.0.0.30", saldirgan.port(), true};
        ayar.mdns = {"127.0.0.30", bos_tcp_portu()};
        ayar.komsu_tablosu = "/yok/arp";
        ayar.dinleme.kanallar.clear();
        Tarayici t([] { return std::string("127.0.0.1"); }, saat, [](const std::string&) {}, ayar);
        const auto bas = http.istenen().size();
        const auto cihazlar = t.tara();
        // The forged answer still shows the address, as any answer does.
        ASSERT_FALSE(cihazlar.empty());
        EXPECT_EQ(cihazlar[0].ip, yonlendirici);
        const auto hepsi = http.istenen();
        EXPECT_EQ(std::vector<std::string>(hepsi.begin() + static_cast<std::ptrdiff_t>(bas), hepsi.end()), d.istenen);
        EXPECT_TRUE(baska.istenen().empty());
        if (gercek) {
            ASSERT_EQ(gercek->alinan().size(), 1u);
            EXPECT_NE(gercek->portlar()[0], saldirgan.portlar()[0]);  // a fresh port, not the multicast one
        }
    }
}

// An empty map means that nothing usable was fetched, while an `ad` that is present but empty
// means a document was read and held no complete name. The third argument is the number of
// attempts.
TEST(Tarayici, TanimGetirmeSinirlari) {
    // The name stands at the very start and a mebibyte of spaces follows, so it is found only if a
    // body cut off at the read limit is still parsed.
    const std::string buyuk = "<friendlyName>Buyuk TV</friendlyName>" + std::string(1 << 20, ' ');
    SahteHttp h("127.0.0.23",
                {{"/tanim.xml", SahteHttp::metin(TV_TANIMI)},
                 {"/yonlen", SahteHttp::metin("", "302 Found", "Location: /tanim.xml\r\n")},
                 {"/buyuk", SahteHttp::metin(buyuk)},
                 {"/sinirda", SahteHttp::metin(std::string(20000 - 20, ' ') + "<friendlyName>Gec</friendlyName>")},
                 {"/yavas", [](int fd) {
                      // Promises 100000 bytes, sends an unfinished name and then keeps the
                      // connection open without a word for 700 ms.
                      const std::string b = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<friendlyName>Yavas";
                      ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
                      std::this_thread::sleep_for(std::chrono::milliseconds(700));
                  }}});
    ElleSaat saat;
    TaramaAyari ayar;
    // Well below the 700 ms of /yavas, so each attempt there ends by the time bound and not
    // because the device closed.
    ayar.tanim_suresi = 0.3;
    ayar.dinleme.kanallar.clear();
    Tarayici t([] { return std::string("127.0.0.1"); }, saat, [](const std::string&) {}, ayar);
    const std::string kok = "http://127.0.0.23:" + std::to_string(h.port());

    EXPECT_EQ(t.cihaz_tanimi(kok + "/tanim.xml", "127.0.0.23").at("ad"), "Salon TV");
    // No redirect is followed, even to the same device.
    EXPECT_TRUE(t.cihaz_tanimi(kok + "/yonlen", "127.0.0.23", 1).empty());
    // Only the first 20000 bytes are read.
    EXPECT_EQ(t.cihaz_tanimi(kok + "/buyuk", "127.0.0.23", 1).at("ad"), "Buyuk TV");
    // 19980 spaces, the 14 characters of the opening tag and "Gec" make 19997, so the cut at 20000
    // leaves only "</f" of the closing tag and no name is taken.
    EXPECT_EQ(t.cihaz_tanimi(kok + "/sinirda", "127.0.0.23", 1).at("ad"), "");
    // A slow device is given up at the time bound, each attempt.
    const auto bas = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.cihaz_tanimi(kok + "/yavas", "127.0.0.23", 2).empty());
    // Two attempts of 0.3 s take about 0.6 s; waiting for the device to finish both times would
    // take 2 x 700 ms, which is the limit here.
    EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::milliseconds(1400));
    // Another host, another scheme: not even a connection.
    EXPECT_TRUE(t.cihaz_tanimi(kok + "/tanim.xml", "127.0.0.24").empty());
    EXPECT_TRUE(t.cihaz_tanimi("gopher://127.0.0.23:" + std::to_string(h.port()) + "/_x", "127.0.0.23").empty());
    EXPECT_TRUE(t.cihaz_tanimi("file:///etc/hostname", "127.0.0.23").empty());
    // The slow device's second request is noted once its first answer ended.
    EXPECT_TRUE(bekle_ki([&] { return h.istenen().size() == 6; }));
    EXPECT_EQ(h.istenen(), (std::vector<std::string>{"/tanim.xml", "/yonlen", "/buyuk", "/sinirda", "/yavas", "/yavas"}));

    // The client itself refuses every scheme but http:// for such addresses.
    web::GidenIstek dosya;
    dosya.adres = "file:///etc/hostname";
    dosya.sure = 1;
    // The same file is first read without the flag, so the error in the second call can only come
    // from `yalniz_http`.
    EXPECT_TRUE(web::gonder(dosya).hata.empty());
    dosya.yalniz_http = true;
    EXPECT_FALSE(web::gonder(dosya).hata.empty());
}

// A scan the test finishes when it wants, with the devices it gives.
struct ElleTarama {
    std::mutex kilit;
    std::condition_variable cv;
    bool birak = false;
    int sayi = 0;
    std::vector<Cihaz> sonuc;
    std::function<std::vector<Cihaz>()> islev() {
        // The scan is counted as it enters, before it blocks, so kac() tells that it is running.
        // Each bitir() releases one scan, because the flag is taken back on the way out.
        return [this] {
            std::unique_lock l(kilit);
            ++sayi;
            cv.wait(l, [this] { return birak; });
            birak = false;
            return sonuc;
        };
    }
    // Result and flag change under one lock, so the woken scan cannot return an older list. A call
    // made before the scan waits is kept by the flag.
    void bitir(std::vector<Cihaz> c) {
        std::lock_guard l(kilit);
        sonuc = std::move(c);
        birak = true;
        cv.notify_all();
    }
    int kac() {
        std::lock_guard l(kilit);
        return sayi;
    }
};

// Joins address and shown name into one string per device, so a single comparison checks both the
// order and the names.
std::vector<std::string> sira(const Json& durum) {
    std::vector<std::string> l;
    for (const auto& c : durum["cihazlar"]) l.push_back(c["ip"].get<std::string>() + " " + c["gorunen"].get<std::string>());
    return l;
}

// One scanner lives through the whole test and each step builds on the list the step before left,
// so the steps cannot be reordered. Time moves only through saat.ilerlet.
TEST(Tarayici, SonucunOmruVeBirlestirme) {
    ElleSaat saat;
    ElleTarama elle;
    TaramaAyari ayar;
    ayar.dinleme.kanallar.clear();
    ayar.tarama = elle.islev();
    Gunlukler g;
    Tarayici t([] { return std::string("192.168.1.5"); }, saat, g.yazici(), ayar);
    // A phone that only announced itself.
    t.dinleyici().isle(dns_yanit({dns_kayit(dns_ad("Ayse-iPhone.local"), 1, std::string("\xc0\xa8\x01\x2d", 4)),
                                  dns_kayit(dns_ad("_companion-link._tcp.local"), 12, dns_ad("Ayse._companion-link._tcp.local"))}),
                       "192.168.1.45", false);

    // Before any scan the list already holds what the listener heard. `zaman` 0 means no scan has
    // ended, and a missing result does not count as stale.
    Json d = t.durum();
    EXPECT_EQ(d["zaman"], 0);
    EXPECT_EQ(d["suruyor"], false);
    EXPECT_EQ(d["bayat"], false);
    ASSERT_EQ(d["cihazlar"].size(), 1u);
    // durum() adds `sessizlik`, `tur`, `etiketler` and `gorunen` to the plain device record. The
    // silence is 0 because the clock has not moved since the datagram.
    EXPECT_EQ(d["cihazlar"][0], (Json{{"ip", "192.168.1.45"}, {"mac", ""}, {"ad", "Ayse-iPhone"}, {"model", ""},
                                      {"uretici", ""}, {"hizmetler", {"_companion-link"}}, {"st", Json::array()},
                                      {"sessizlik", 0}, {"tur", "telefon"}, {"etiketler", {"Apple cihazı"}},
                                      {"gorunen", "Ayse-iPhone"}}));

    EXPECT_TRUE(t.tara_gerekirse());
    // The running state must already show when the starting call returns, before the scan function
    // has been seen to run; otherwise the two calls below could start a second scan.
    EXPECT_TRUE(t.durum()["suruyor"]);
    EXPECT_FALSE(t.basla());
    EXPECT_FALSE(t.tara_gerekirse());
    // Waits until the scan has really entered the function, since it runs on another thread.
    ASSERT_TRUE(bekle_ki([&] { return elle.kac() == 1; }));
    elle.bitir({
        Cihaz{"192.168.1.1", "fc:9f:2a:00:00:01", "", "", "Zyxel", {}, {"urn:schemas-upnp-org:device:InternetGatewayDevice:1"}},
        Cihaz{"192.168.1.100", "12:00:00:00:00:64", "", "", "", {}, {}},
        Cihaz{"192.168.1.23", "80:9d:65:00:00:17", "Salon TV", "Mi Box", "Xiaomi", {}, {"urn:dial-multiscreen-org:service:dial:1"}},
        Cihaz{"192.168.1.9", "", "", "", "", {"_ipp"}, {}},
        Cihaz{"192.168.1.45", "f0:18:98:00:00:2d", "", "", "Apple", {"_airplay"}, {}},
    });
    ASSERT_TRUE(bekle_ki([&] { return !t.durum()["suruyor"].get<bool>(); }));
    d = t.durum();
    EXPECT_EQ(d["zaman"], saat.duvar());
    // Known kinds first, unknown next, the router last; addresses as numbers.
    EXPECT_EQ(sira(d), (std::vector<std::string>{"192.168.1.9 Bilinmeyen cihaz", "192.168.1.23 Salon TV",
                                                 "192.168.1.45 Ayse-iPhone", "192.168.1.100 Bilinmeyen cihaz",
                                                 "192.168.1.1 Zyxel modem"}));
    // The heard phone and its scanned record become one, services joined.
    EXPECT_EQ(d["cihazlar"][2]["hizmetler"], (Json{"_airplay", "_companion-link"}));
    EXPECT_EQ(d["cihazlar"][2]["mac"], "f0:18:98:00:00:2d");
    EXPECT_EQ(d["cihazlar"][0]["tur"], "yazici");
    // The TV was found by the scan and never heard by the listener, so the key is absent instead
    // of 0.
    EXPECT_FALSE(d["cihazlar"][1].contains("sessizlik"));

    // Fresh for 120 s: nothing new starts.
    saat.ilerlet(119);
    EXPECT_FALSE(t.tara_gerekirse());
    EXPECT_FALSE(t.durum()["bayat"]);
    saat.ilerlet(2);
    EXPECT_TRUE(t.durum()["bayat"]);
    // 119 + 2 = 121 s, just past the limit. Asking for the state above started nothing; only this
    // call does.
    EXPECT_TRUE(t.tara_gerekirse());
    ASSERT_TRUE(bekle_ki([&] { return elle.kac() == 2; }));
    // A scan that finds nothing keeps the list and renews the time.
    elle.bitir({});
    ASSERT_TRUE(bekle_ki([&] { return !t.durum()["suruyor"].get<bool>(); }));
    d = t.durum();
    EXPECT_EQ(d["cihazlar"].size(), 5u);
    EXPECT_EQ(d["zaman"], saat.duvar());
    // The kept devices count as fresh again, because age is measured from the last scan that ended
    // and not from when they were found.
    EXPECT_FALSE(d["bayat"]);

    // A TV whose description did not come this time keeps its name; a
    // device gone from the scan is gone from the list.
    saat.ilerlet(5);
    // Only 5 s after the last scan tara_gerekirse() would refuse; basla() ignores freshness and
    // refuses only while a scan runs or after durdur().
    EXPECT_TRUE(t.basla());
    ASSERT_TRUE(bekle_ki([&] { return elle.kac() == 3; }));
    // The record carries nothing but the address, so name, model, MAC and maker must all be filled
    // from the earlier record of the same address.
    elle.bitir({Cihaz{"192.168.1.23", "", "", "", "", {}, {}}});
    ASSERT_TRUE(bekle_ki([&] { return !t.durum()["suruyor"].get<bool>(); }));
    d = t.durum();
    // The phone is not in this scan either. It stays because the listener heard it 119 + 2 + 5 =
    // 126 s ago, which is still within its memory.
    EXPECT_EQ(sira(d), (std::vector<std::string>{"192.168.1.23 Salon TV", "192.168.1.45 Ayse-iPhone"}));
    EXPECT_EQ(d["cihazlar"][0]["model"], "Mi Box");
    EXPECT_EQ(d["cihazlar"][0]["mac"], "80:9d:65:00:00:17");
    EXPECT_EQ(d["cihazlar"][0]["uretici"], "Xiaomi");
    EXPECT_EQ(d["cihazlar"][0]["tur"], "tv");  // the name says TV

    // Once stopped, nothing starts any more.
    t.durdur();
    EXPECT_FALSE(t.basla());
}

// An exception thrown by the scan function must not leave the scan's thread, where it would end
// the process; it becomes one log line holding its what() text.
TEST(Tarayici, BasarisizTaramaGunlugeYazilir) {
    ElleSaat saat;
    TaramaAyari ayar;
    ayar.dinleme.kanallar.clear();
    // The return type has to be written out: a lambda that only throws would be deduced as void
    // and would not fit the function type.
    ayar.tarama = []() -> std::vector<Cihaz> { throw std::runtime_error("ag yok"); };
    Gunlukler g;
    Tarayici t([] { return std::string("192.168.1.5"); }, saat, g.yazici(), ayar);
    EXPECT_TRUE(t.basla());
    // A failed scan also sets `zaman`. The log is compared right after this wait, so the line has
    // to be written before the new time becomes visible.
    ASSERT_TRUE(bekle_ki([&] { return t.durum()["zaman"].get<double>() > 0; }));
    EXPECT_EQ(g.al(), std::vector<std::string>{"  ! Ag taramasi basarisiz (ag yok)"});
    EXPECT_TRUE(t.durum()["cihazlar"].empty());
}

}  // namespace

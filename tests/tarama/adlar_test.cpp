// How found devices are named and typed, with names as real devices send
// them, and the two texts a device writes about itself.
#include "tarama/adlar.h"
#include "tarama/tarayici.h"

#include <gtest/gtest.h>

using namespace morvanta;
using namespace morvanta::tarama;

namespace {

// Pins ad_temizle by raw and cleaned pairs. The service part from "._" on goes, as do a trailing
// dot and outer blanks, and an escape such as \032 becomes the character it codes for. A long
// lower-case hex tail is cut, but a name that is nothing but such an identifier yields an empty
// string, so callers must be ready for no name at all. Twelve hex digits alone give "", ten are
// kept as a name.
TEST(AdTemizle, GercekAdlar) {
    // Suffix order matters: "nas.lan.local" loses .local, then .lan, and ends as "nas". In
    // "nas.local.home" the name does not end in .local when that suffix has its turn, so only
    // .home goes and "nas.local" remains. Looping until nothing matches would break this row. The
    // row of 60 x fixes the cut at 40.
    const std::vector<std::pair<std::string, std::string>> durumlar = {
        {"Salon-iPhone.local", "Salon-iPhone"},
        {"Salon-iPhone.local.", "Salon-iPhone"},
        {"Salon TV._googlecast._tcp.local", "Salon TV"},
        {"Living\\032Room._airplay._tcp.local", "Living Room"},
        {"HP LaserJet M404._ipp._tcp.local", "HP LaserJet M404"},
        {"Chromecast-7d0c3f8a2b1e4c5d9e8f7a6b5c4d3e2f.local", "Chromecast"},
        {"BRAVIA-4K_0123456789abcdef", "BRAVIA-4K"},
        {"Galaxy-S21-0123456789AB.local", "Galaxy-S21-0123456789AB"},  // upper case: not a random tail
        {"yazici.LAN", "yazici"},
        {"modem.home", "modem"},
        {"nas.lan.local", "nas"},
        {"nas.home.lan", "nas"},
        {"nas.local.home", "nas.local"},  // each suffix once, in its order
        {"7d0c3f8a-2b1e-4c5d-9e8f-7a6b5c4d3e2f.local", ""},
        {"a1b2c3d4e5f6", ""},
        {"a1b2c3d4e5", "a1b2c3d4e5"},
        {"  Mutfak .local", "Mutfak"},
        {"_services._dns-sd._udp.local", "_services"},
        {std::string(60, 'x') + ".local", std::string(40, 'x')},
        {"", ""},
        {"...", ""},
    };
    for (const auto& [ham, beklenen] : durumlar) EXPECT_EQ(ad_temizle(ham), beklenen) << ham;
}

// A telling name is shown as it is, trimmed. A generic one such as "android" gives way to maker
// plus type when the maker is known, and otherwise gets the type in brackets. A type alone does
// not make a name: blanks with "tv" and no maker still give "Bilinmeyen cihaz".
TEST(GorunenAd, Kurallar) {
    struct D {
        std::string ad, tur, uretici, beklenen;
    };
    // Only the first word of the maker is used: "HP Inc., Printers" gives "HP", while the hyphen
    // in "TP-Link" does not split it. With the type "bilinmiyor" the noun is "cihazı", hence
    // "Raspberry cihazı".
    const std::vector<D> durumlar = {
        {"Salon TV", "tv", "Samsung", "Salon TV"},
        {"  Salon TV ", "bilinmiyor", "", "Salon TV"},
        {"android", "telefon", "", "android (telefon)"},
        {"android", "telefon", "Samsung Electronics", "Samsung telefon"},
        {"", "tv", "Xiaomi", "Xiaomi TV"},
        {"", "yazici", "HP Inc., Printers", "HP yazıcı"},
        {"", "yonlendirici", "TP-Link", "TP-Link modem"},
        {"", "bilinmiyor", "Raspberry Pi", "Raspberry cihazı"},
        {"Chromecast", "tv", "", "Chromecast (TV)"},
        {"Unknown", "bilinmiyor", "", "Unknown"},
        {"", "", "", "Bilinmeyen cihaz"},
        {"   ", "tv", "", "Bilinmeyen cihaz"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(gorunen_ad(d.ad, d.tur, d.uretici), d.beklenen) << d.ad << "/" << d.tur;
}

// The first three octets decide, in either letter case and with colons or dashes, and a bare
// three-octet prefix is enough. An unlisted prefix and an empty address both give "", which
// gorunen_ad takes as no maker.
TEST(Uretici, OnekTablosu) {
    EXPECT_EQ(uretici("80:9D:65:12:34:56"), "Xiaomi");
    EXPECT_EQ(uretici("b8-27-eb-00-11-22"), "Raspberry Pi");
    EXPECT_EQ(uretici("f0:18:98:aa:bb:cc"), "Apple");
    EXPECT_EQ(uretici("00:50:56"), "VMware");
    EXPECT_EQ(uretici("12:34:56:78:9a:bc"), "");
    EXPECT_EQ(uretici(""), "");
}

// Rows with two clues fix the precedence, so reordering the rules can change a result even when
// each rule stays the same. For example, _companion-link together with the dial target is
// "telefon", while the dial target alone is "tv".
TEST(TurTahmini, IlkUyanKural) {
    // The fields stand in the argument order of tur_tahmini. The last four are all strings, so a
    // swapped column would still compile.
    struct D {
        std::vector<std::string> hizmetler, st;
        std::string ad, model, uretici, beklenen;
    };
    const std::vector<D> durumlar = {
        {{"_smb", "_ipp"}, {}, "", "", "", "yazici"},
        {{"_spotify-connect", "_googlecast"}, {}, "Mutfak", "", "", "tv"},
        {{"_companion-link"}, {"urn:dial-multiscreen-org:service:dial:1"}, "", "", "", "telefon"},
        {{}, {"urn:dial-multiscreen-org:service:dial:1"}, "", "", "", "tv"},
        {{}, {"urn:schemas-upnp-org:device:MediaRenderer:1"}, "", "", "", "tv"},
        {{}, {}, "Salon", "", "LG Smart TV", "tv"},
        {{}, {"urn:schemas-upnp-org:device:InternetGatewayDevice:1"}, "Modem", "", "", "yonlendirici"},
        {{}, {"urn:schemas-wifialliance-org:device:WFADevice:1"}, "", "", "", "yonlendirici"},
        {{}, {}, "Ayse-Galaxy-A52", "", "", "telefon"},
        {{}, {}, "", "Redmi Note 9", "", "telefon"},
        {{}, {}, "Ofis", "", "Canon Printer", "yazici"},
        {{}, {}, "Ofis yazıcı", "", "", "yazici"},
        {{"_smb"}, {}, "nas", "", "Synology", "bilinmiyor"},
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(tur_tahmini(d.hizmetler, d.st, d.ad, d.model, d.uretici), d.beklenen) << d.ad << d.model;
}

// Keys that share a label yield it once, and a key without a label adds nothing: five keys here
// become two labels.
TEST(HizmetAdlari, SiraVeTekrar) {
    EXPECT_EQ(hizmet_adlari({"_rdlink", "_companion-link", "_bilinmeyen", "_ipp", "_printer"}),
              (std::vector<std::string>{"Apple cihazı", "Yazıcı"}));
    EXPECT_EQ(hizmet_anahtarlari("Salon._googlecast._tcp.local"), std::vector<std::string>{"_googlecast"});
    // The subtype stands first in the name but second in the result, and the _sub and _tcp labels
    // are left out.
    EXPECT_EQ(hizmet_anahtarlari("_printer._sub._ipp._tcp.local"), (std::vector<std::string>{"_ipp", "_printer"}));
}

// Several replies from one device gather in the same record: search targets add up as a set, while
// the location keeps the first value seen.
TEST(SsdpYaniti, Basliklar) {
    SsdpYaniti y;
    ssdp_yanitini_oku("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\n"
                      "Location: http://192.168.1.23:8008/ssdp/device-desc.xml\r\n"
                      "SERVER: Linux/3.8.13, UPnP/1.0, Portable SDK for UPnP devices/1.6.18\r\n"
                      "ST: urn:dial-multiscreen-org:service:dial:1\r\n\r\n",
                      y);
    // The different LOCATION here must not replace the first one. Header names match in any letter
    // case, blanks around the colon and after the value are dropped, and the closing empty line
    // may be missing.
    ssdp_yanitini_oku("HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.23:9999/baska.xml\r\nst :  upnp:rootdevice \r\n", y);
    EXPECT_EQ(y.st, (std::set<std::string>{"upnp:rootdevice", "urn:dial-multiscreen-org:service:dial:1"}));
    EXPECT_EQ(y.konum, "http://192.168.1.23:8008/ssdp/device-desc.xml");
    EXPECT_EQ(y.sunucu, "Linux/3.8.13, UPnP/1.0, Portable SDK for UPnP devices/1.6.18");
    // A sender cannot grow its record without bound.
    SsdpYaniti sel;
    // Each round offers a new short target and the same 5000-character one, far more than the
    // record may hold.
    for (int i = 0; i < 100; ++i) ssdp_yanitini_oku("ST: hedef-" + std::to_string(i) + "\r\nST: " + std::string(5000, 'x'), sel);
    EXPECT_EQ(sel.st.size(), SSDP_ST_SINIRI);
    // Holds whether an overlong value is shortened or left out; only the bound is fixed.
    for (const auto& s : sel.st) EXPECT_LE(s.size(), SSDP_DEGER_SINIRI);

    EXPECT_EQ(ssdp_sunucusu("NOTIFY * HTTP/1.1\r\nserver: Android/12 UPnP/1.0\r\n"), "Android/12 UPnP/1.0");
    // The header name must match as a whole, so X-SERVER does not count as SERVER, and absence is
    // nullopt rather than an empty string.
    EXPECT_EQ(ssdp_sunucusu("NOTIFY * HTTP/1.1\r\nX-SERVER: Android\r\n"), std::nullopt);
}

// The first friendlyName wins over the later one, outer white space is trimmed, and entities are
// decoded.
TEST(CihazTanimi, BelgeOkuma) {
    const auto t = tanim_oku(
        "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>\n"
        "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>\n"
        "<friendlyName>\n  [TV] Salon &amp; Mutfak&#39;s &lt;4K&gt;  \n</friendlyName>\n"
        "<manufacturer>Samsung Electronics</manufacturer><modelName>UE55AU7100</modelName>"
        "<friendlyName>ikinci</friendlyName></device></root>");
    EXPECT_EQ(t, (std::map<std::string, std::string>{{"ad", "[TV] Salon & Mutfak's <4K>"},
                                                     {"uretici", "Samsung Electronics"},
                                                     {"model", "UE55AU7100"},
                                                     {"tur", "urn:schemas-upnp-org:device:MediaRenderer:1"}}));
    // Ampersands first: a doubly escaped "<" (as some devices write it) ends as "<".
    EXPECT_EQ(tanim_oku("<friendlyName>a&amp;lt;b</friendlyName>").at("ad"), "a<b");
    // The limit here is 60, not the 40 that ad_temizle applies.
    EXPECT_EQ(tanim_oku("<friendlyName>" + std::string(100, 'x') + "</friendlyName>").at("ad"), std::string(60, 'x'));
    // Neither element is properly closed, the second lacking just its ">". Both must read as empty
    // instead of swallowing the rest of the text.
    const auto bozuk = tanim_oku("<friendlyName>kapanmayan <modelName></modelName");
    EXPECT_EQ(bozuk.at("ad"), "");
    EXPECT_EQ(bozuk.at("model"), "");
    // All four keys exist even for an empty document, so at() on them does not throw.
    EXPECT_EQ(tanim_oku("").size(), 4u);
}

TEST(CihazTanimi, YalnizCihazinKendiHttpAdresi) {
    const std::string ip = "192.168.1.23";
    const std::vector<std::pair<std::string, bool>> durumlar = {
        {"http://192.168.1.23:8008/ssdp/device-desc.xml", true},
        {"http://192.168.1.23/desc.xml", true},
        {"http://192.168.1.23", true},
        {"http://192.168.1.23:49152/", true},
        {"https://192.168.1.23/desc.xml", false},
        {"gopher://192.168.1.23:9100/_%1B%45", false},
        {"dict://192.168.1.23:11211/stat", false},
        {"file:///etc/passwd", false},
        {"http://192.168.1.1/cgi-bin/reboot", false},
        {"http://192.168.1.230/desc.xml", false},
        {"http://192.168.1.23.evil.example/", false},
        {"http://192.168.1.23@192.168.1.1/", false},
        {"http://user:pw@192.168.1.23/", false},
        {"http://192.168.1.23:0/", false},
        {"http://192.168.1.23:99999/", false},
        {"http://192.168.1.23:80:80/", false},
        {"http://192.168.1.23?/x", false},
        {"http://192.168.1.23/a b", false},
        {"http://192.168.1.23/\r\nX: y", false},
        {"HTTP://192.168.1.23/", false},
        {"http://[::1]/", false},
        {"", false},
    };
    for (const auto& [adres, beklenen] : durumlar) EXPECT_EQ(tanim_adresi_uygun(adres, ip), beklenen) << adres;
    EXPECT_FALSE(tanim_adresi_uygun("http:///x", ""));
}

// Of the eth0 rows, two survive: flags other than 0x2, the broadcast address, a malformed hardware
// address and short lines drop out. Addresses come back in lower case, so FC:9F:2A becomes
// fc:9f:2a.
TEST(KomsuTablosu, YalnizKendiArayuzununTamKayitlari) {
    const std::string tablo =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.1.1      0x1         0x2         FC:9F:2A:00:11:22     *        eth0\n"
        "192.168.1.23     0x1         0x2         80:9d:65:aa:bb:cc     *        eth0\n"
        "192.168.1.40     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "192.168.1.41     0x1         0x6         b8:27:eb:00:00:01     *        eth0\n"
        "192.168.1.255    0x1         0x2         ff:ff:ff:ff:ff:ff     *        eth0\n"
        "172.17.0.2       0x1         0x2         02:42:ac:11:00:02     *        docker0\n"
        "192.168.1.50     0x1         0x2         bozuk                 *        eth0\n"
        "192.168.1.51     0x1\n"
        "baska bir satir\n";
    EXPECT_EQ(komsu_tablosu_oku(tablo, "eth0"), (std::map<std::string, std::string>{
                                                    {"192.168.1.1", "fc:9f:2a:00:11:22"},
                                                    {"192.168.1.23", "80:9d:65:aa:bb:cc"}}));
    // An empty interface name turns the filter off, and the docker0 row joins the two from eth0.
    EXPECT_EQ(komsu_tablosu_oku(tablo, "").size(), 3u);
    EXPECT_TRUE(komsu_tablosu_oku(tablo, "wlan0").empty());
    EXPECT_TRUE(komsu_tablosu_oku("", "eth0").empty());
}

}  // namespace

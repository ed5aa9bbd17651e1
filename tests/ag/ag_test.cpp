// The router between machines: each machine here is a real server in this
// process, and the pairing book, discovery and relay are stand-ins.
#include "../web/web_ortak.h"
#include "web/yetki.h"

using namespace morvanta;
using namespace morvanta::test;

namespace {

// One entry of the answer yansit_coklu gives, which has one entry per target in the order asked.
// The tests compare whole arrays of these, so the order of targets and the exact wording of a
// message both count.
Json sonuc(const std::string& hedef, bool tamam, const std::string& mesaj) {
    return Json{{"hedef", hedef}, {"tamam", tamam}, {"mesaj", mesaj}};
}

// The result points into `liste`, so the list must be held in a variable for as long as the card
// is used. Null when no card has the id; with duplicates the first one is returned.
const Json* kart(const Json& liste, const std::string& id) {
    for (const auto& k : liste)
        if (k["id"] == id) return &k;
    return nullptr;
}

// This machine (A) with a paired machine B that answers, a machine C whose
// pairing lapsed on its side (it refuses our signature), a paired machine
// that is switched off (accepts connections, never answers), one guest and
// one phone source.
struct AgTest : ::testing::Test {
    WebOrtami b;
    WebOrtami c;
    TestSunucu sessiz{0};
    std::string b_adres = b.adres(), c_adres = c.adres(),
                sessiz_adres = "127.0.0.1:" + std::to_string(sessiz.port());
    std::atomic<bool> sessiz_dahil{false};
    WebOrtami a{{}, {}, ortaklar()};

    AgOrtaklari ortaklar() {
        AgOrtaklari o;
        // Reads the flag at every call, so a test can bring the silent machine in or take it out
        // halfway through.
        o.kesif_adresleri = [this] {
            std::vector<std::string> l{b_adres, c_adres};
            if (sessiz_dahil) l.push_back(sessiz_adres);
            return l;
        };
        // The secret in each record decides how that machine answers: b accepts ES_GIZLISI, while
        // c does not know "eski-gizli" and refuses the signature. Only the silent machine's record
        // has a MAC address, and only its card is expected to carry uyandirilabilir.
        o.es_bul = [this](const std::string& adres) -> std::optional<EsKaydi> {
            if (adres == b_adres) return EsKaydi{b.kendi().id(), "Ofis PC", "127.0.0.1", b.port(), WebOrtami::ES_GIZLISI, ""};
            if (adres == c_adres) return EsKaydi{"c1", "Yanlis PC", "127.0.0.1", c.port(), "eski-gizli", ""};
            if (adres == sessiz_adres) return EsKaydi{"kapali1", "Depo PC", "127.0.0.1", sessiz.port(), "g", "aa:bb:cc:dd:ee:ff"};
            return std::nullopt;
        };
        o.elle_mi = [this](const std::string& adres) { return adres == b_adres; };
        o.eslesmemisler = [] {
            return std::vector<Json>{{{"id", "es:10.0.0.50:8420"}, {"ad", "Yeni PC"}, {"tip", "eslesmemis"}}};
        };
        // Name and address are left blank on purpose: the list test expects the router to fill
        // them in with "Misafir" and this machine's own address.
        o.misafirler = [] { return std::vector<Json>{{{"id", "m1"}, {"ad", ""}, {"ip", ""}}}; };
        // The empty `tur` must come out as "telefon". The query in the URL is there to show that
        // it survives unchanged, both on the card and in a mirroring request.
        o.kaynaklar = [] {
            return std::vector<Json>{{{"id", "k1"}, {"ad", "Ayşe'nin telefonu"}, {"tur", ""},
                                      {"url", "http://10.0.0.20:8080/video?x=1"}, {"anlik", ""}, {"ip", "10.0.0.20"}}};
        };
        return o;
    }
    void SetUp() override {
        b.kendi().ad("Ofis PC");
        ASSERT_TRUE(b.kayit().kaydet("tvB", "Ofis TV", "10.0.0.31"));
        ASSERT_TRUE(a.kayit().kaydet("tvA", "Salon TV", "10.0.0.21"));
    }
};

}  // namespace

// Covers the whole list at once: which cards appear, in which order, and what a refusing and a
// silent machine look like.
TEST_F(AgTest, ListeEsleriKapalilariVeEslesmemisleriGosterir) {
    sessiz_dahil = true;
    ASSERT_TRUE(b.kayit().kaydet("tvA", "Salon TV", "10.0.0.21"));  // registered at both machines
    const Json l = a.ag().cihazlar(true);
    std::vector<std::string> idler;
    for (const auto& k : l) idler.push_back(k["id"]);
    // Own machine, guest, phone and own screen come first, then b with its screen, then the paired
    // machines that refused or stayed silent, and last the unpaired one from discovery. tvA stands
    // here once although b reports it too.
    EXPECT_EQ(idler, (std::vector<std::string>{a.kendi().id(), "m1", "k1", "tvA", b.kendi().id(), "tvB",
                                               "es:" + c_adres, "yok:" + sessiz_adres, "es:10.0.0.50:8420"}));

    const Json& m = *kart(l, "m1");
    EXPECT_EQ(m["ad"], "Misafir");
    EXPECT_EQ(m["ip"], "192.168.1.5");
    EXPECT_EQ(m["uzerinde"], "Sinif PC");
    const Json& k = *kart(l, "k1");
    EXPECT_EQ(k["tur"], "telefon");
    EXPECT_EQ(k["url"], "http://10.0.0.20:8080/video?x=1");
    EXPECT_EQ(kart(l, "tvA")->at("sahip"), a.adres());  // our own cards come first and win

    Json pc = *kart(l, b.kendi().id());
    const std::string onizleme = pc["onizleme"];
    const std::string bas = "http://127.0.0.1:" + std::to_string(b.port()) + "/anlik.jpg?bilet=";
    ASSERT_TRUE(onizleme.starts_with(bas)) << onizleme;
    // The preview ticket is made with the pair secret and not with a's network key, since b
    // accepts only its own key and the secrets of its pairs. Its purpose "anlik" is the one yetki
    // asks for on /anlik.jpg.
    EXPECT_TRUE(guvenlik::jeton_gecerli(WebOrtami::ES_GIZLISI, "anlik", onizleme.substr(bas.size()), a.saat));
    EXPECT_EQ(pc["ad"], "Ofis PC");
    EXPECT_EQ(pc["port"], b.port());
    EXPECT_EQ(pc["sahip"], b_adres);
    EXPECT_EQ(pc["kendi"], false);
    EXPECT_EQ(pc["elle"], true);
    EXPECT_EQ(kart(l, "tvB")->at("uzerinde"), "Ofis PC");
    EXPECT_EQ(kart(l, "tvB")->at("sahip"), b_adres);

    // Compared as a whole object, so an extra or a missing key fails too. A refused signature
    // turns a machine in the book into an "eslesmemis" card with `dusen` set; its id is built from
    // the address, not from the book's "c1".
    EXPECT_EQ(*kart(l, "es:" + c_adres), (Json{{"id", "es:" + c_adres},
                                               {"ad", "Yanlis PC"},
                                               {"tip", "eslesmemis"},
                                               {"ip", "127.0.0.1"},
                                               {"port", c.port()},
                                               {"adres", c_adres},
                                               {"ekran", ""},
                                               {"kaynak", nullptr},
                                               {"kaynak_ad", ""},
                                               {"sahip", c_adres},
                                               {"kendi", false},
                                               {"cevrimdisi", false},
                                               {"elle", false},
                                               {"dusen", true}}));
    // A silent machine stays a "pc" card, but offline: the id comes from the address, the book's
    // id moves to `es_id`, and the port is 0 while `sahip` still holds the full address.
    EXPECT_EQ(*kart(l, "yok:" + sessiz_adres), (Json{{"id", "yok:" + sessiz_adres},
                                                     {"es_id", "kapali1"},
                                                     {"ad", "Depo PC"},
                                                     {"tip", "pc"},
                                                     {"ip", "127.0.0.1"},
                                                     {"port", 0},
                                                     {"ekran", ""},
                                                     {"kaynak", nullptr},
                                                     {"kaynak_ad", ""},
                                                     {"sahip", sessiz_adres},
                                                     {"kendi", false},
                                                     {"cevrimdisi", true},
                                                     {"uyandirilabilir", true},
                                                     {"elle", false}}));
}

// Two panels that ask while a round of queries is out do not wait for each
// other: each asks the switched-off machine itself, under no shared lock, so
// neither list (nor a mirroring that needs a fresh one) stands behind the other.
TEST_F(AgTest, AyniAndaSoranPanellerBirbiriniBeklemez) {
    sessiz_dahil = true;
    Json ilk, ikinci;
    std::thread diger([&] { ilk = a.ag().cihazlar(); });
    ikinci = a.ag().cihazlar();
    diger.join();
    // Two connections mean that each caller asked for itself. Had one waited for the other's round
    // and taken over its result, the count would be 1.
    EXPECT_EQ(sessiz.baglanti_sayisi(), 2);
    EXPECT_EQ(ilk, ikinci);
    ASSERT_NE(kart(ikinci, "yok:" + sessiz_adres), nullptr);
}

TEST_F(AgTest, BaskaMakineninEkraniSorulurDurdurmaHemenUygulanir) {
    const std::string ben = a.kendi().id();
    // The target is a screen registered at b, so the request has to travel there: the next lines
    // look for it in b's registry, not in a's.
    EXPECT_EQ(a.ag().yansit_coklu({"tvB"}, ben), Json::array({sonuc("tvB", true, "Onay bekleniyor")}));
    const auto istek = b.kayit().al("tvB")->istek;
    ASSERT_TRUE(istek);
    EXPECT_EQ((*istek)["isteyen"], "Sinif PC");
    EXPECT_EQ((*istek)["kaynak"], ben);
    EXPECT_EQ((*istek)["url_temel"], "http://192.168.1.5:" + std::to_string(a.port()) + "/stream.mjpg");

    // An empty source means stop. It needs no approval and also removes the request that was still
    // waiting.
    EXPECT_EQ(a.ag().yansit_coklu({"tvB"}, ""), Json::array({sonuc("tvB", true, "Durduruldu")}));
    EXPECT_FALSE(b.kayit().al("tvB")->istek);

    // The other machine itself: its person decides.
    EXPECT_EQ(a.ag().yansit_coklu({b.kendi().id()}, ben)[0]["mesaj"], "Onay bekleniyor");
    // A request to the machine itself waits in b's request queue under b's local id, not in the
    // screen registry where tvB's request was.
    ASSERT_EQ(b.istekler().bekleyenler().size(), 1u);
    EXPECT_EQ(b.istekler().bekleyenler()[0].hedef, b.ag().yerel_kimlik());
}

TEST_F(AgTest, KaynakVeHedefKurallari) {
    const std::string ben = a.kendi().id();
    // Another machine's picture cannot be sent from this panel to any target, not even to tvB,
    // which belongs to that very machine.
    EXPECT_EQ(a.ag().yansit_coklu({"tvA", "tvB"}, b.kendi().id()),
              Json::array({sonuc("tvA", false, "Ofis PC kendi panelinden yayınlamalı; her cihaz kendi ekranını yansıtır"),
                           sonuc("tvB", false, "Ofis PC kendi panelinden yayınlamalı; her cihaz kendi ekranını yansıtır")}));
    EXPECT_EQ(a.ag().yansit_coklu({"tvA"}, "es:" + c_adres)[0]["mesaj"], "Yanlis PC ile önce eşleşin");
    sessiz_dahil = true;  // each list now waits for the machine that never answers
    EXPECT_EQ(a.ag().yansit_coklu({"tvA"}, "yok:" + sessiz_adres)[0]["mesaj"],
              "Depo PC kendi panelinden yayınlamalı; her cihaz kendi ekranını yansıtır");

    // Each target is judged alone: the two refusals do not keep tvA from getting its request, and
    // the answers keep the order of the targets.
    EXPECT_EQ(a.ag().yansit_coklu({"yok:" + sessiz_adres, "es:" + c_adres, "tvA"}, ben),
              Json::array({sonuc("yok:" + sessiz_adres, false, "Depo PC şu an ulaşılabilir değil"),
                           sonuc("es:" + c_adres, false, "Yanlis PC ile önce eşleşin"),
                           sonuc("tvA", true, "Onay bekleniyor")}));
    sessiz_dahil = false;

    // Guests and phones reach only the screens of the machine they are on.
    EXPECT_EQ(a.ag().yansit_coklu({"tvB", "tvA"}, "m1"),
              Json::array({sonuc("tvB", false, "Misafir sunumu yalnızca aynı makineye bağlı ekranlara yapılabilir"),
                           sonuc("tvA", true, "Onay bekleniyor")}));
    // A guest's picture goes over WebRTC. This request is left unanswered, and the phone's request
    // below must still take its place.
    EXPECT_EQ((*a.kayit().al("tvA")->istek)["kaynak_tur"], "webrtc");
    EXPECT_EQ(a.ag().yansit_coklu({"tvB", "tvA"}, "k1"),
              Json::array({sonuc("tvB", false, "Ayşe'nin telefonu yalnızca aynı ağdaki ekranlara yansıtılabilir"),
                           sonuc("tvA", true, "Onay bekleniyor")}));
    const Json istek = *a.kayit().al("tvA")->istek;
    EXPECT_EQ(istek["kaynak_tur"], "mjpeg");
    // The phone's own URL is handed on, query included, instead of this machine's /stream.mjpg.
    EXPECT_EQ(istek["url_temel"], "http://10.0.0.20:8080/video?x=1");
}

// A paired machine on another network, reached through the relay.
TEST(AgTunel, UzaktakiEkranaGidenPaketSinyaliKendiMakinesindenGecirir) {
    std::mutex kilit;
    std::vector<Json> giden;
    std::atomic<bool> webrtc{true}, reddet{false}, sessiz{false};
    AgOrtaklari o;
    o.esler = [] { return std::vector<EsKaydi>{{"uzak1", "Uzak PC", "127.0.0.1", 1, "uzak-gizli", ""}}; };
    // Holds a reference to this `o` even in the copy given to WebOrtami, so `o` must be declared
    // before `a` and outlive it.
    o.es_bul = [&o](const std::string& adres) -> std::optional<EsKaydi> {
        for (auto& e : o.esler())
            if (adres == e.ip + ":" + std::to_string(e.port)) return e;
        return std::nullopt;
    };
    o.tunel_acik = [] { return true; };
    // "tanimsiz" is connected to the relay but is not in the pairing book. The id check in
    // tunel_istek fails the test if a request ever goes to it.
    o.tuneldekiler = [] { return std::vector<std::string>{"uzak1", "tanimsiz"}; };
    o.webrtc_acik = [&] { return webrtc.load(); };
    o.tunel_istek = [&](const std::string& id, const std::string& yol, const std::string& govde,
                        const std::string& imza, double) {
        web::GelenYanit y;
        EXPECT_EQ(id, "uzak1");
        const std::string yontem = govde.empty() ? "GET" : "POST";
        // Plays the far machine's check: the signature must cover the method, the path, the
        // target's id and the body under the pair secret. The tunnel is not told the method, so it
        // is taken from the body: empty means GET.
        if (!guvenlik::istek_dogrula("uzak-gizli", {yontem, yol, "uzak1"}, govde, imza) || reddet) {
            y.durum = 401;
            return y;
        }
        y.durum = 200;
        // Answered even while `sessiz` is set, so the screen stays on the list and only the
        // command sent to it goes unanswered.
        if (yol == "/api/yerel") {
            y.govde = R"({"pc": {"id": "uzak1", "ad": "Uzak PC", "port": 8420},
                          "ekranlar": [{"id": "tvU", "ad": "Uzak TV", "ip": "172.16.0.9"}]})";
        } else if (sessiz) {
            // Status 0 with an error text stands for no answer at all; the text must show up in
            // the message for the person.
            y.durum = 0;
            y.hata = "Zaman asimi";
        } else {
            std::lock_guard l(kilit);
            giden.push_back(json::oku(govde).value_or(Json()));
            y.govde = R"({"tamam": true, "mesaj": "Onay bekleniyor"})";
        }
        return y;
    };
    WebOrtami a{{}, {}, o};
    const std::string ben = a.kendi().id();

    const Json l = a.ag().cihazlar(true);
    ASSERT_TRUE(kart(l, "tvU")) << l.dump();
    // The owner is named by its relay route, "uzak:" and the device id, because there is no host
    // and port to reach it by.
    EXPECT_EQ(kart(l, "tvU")->at("sahip"), "uzak:uzak1");
    EXPECT_TRUE(kart(l, "yok:127.0.0.1:1"));  // the book's own address does not answer

    EXPECT_EQ(a.ag().yansit_coklu({"tvU"}, ben)[0], sonuc("tvU", true, "Onay bekleniyor"));
    webrtc = false;
    a.ag().yansit_coklu({"tvU"}, ben);
    {
        std::lock_guard l2(kilit);
        ASSERT_EQ(giden.size(), 2u);
        // With WebRTC on, the packet names our machine as the one for signalling. With it off, the
        // field is still sent but empty, and the source falls back to "mjpeg".
        EXPECT_EQ(giden[0]["sinyal_makine"], ben);
        EXPECT_EQ(giden[0]["kaynak_tur"], "webrtc");
        EXPECT_EQ(giden[1]["sinyal_makine"], "");
        EXPECT_EQ(giden[1]["kaynak_tur"], "mjpeg");
    }

    // The owner stops answering after the list was made.
    sessiz = true;
    EXPECT_EQ(a.ag().yansit_coklu({"tvU"}, ben)[0], sonuc("tvU", false, "Uzak TV yanıt vermedi (Zaman asimi)"));
    sessiz = false;

    // Tickets for the screen's other machines are made with each pair
    // secret, each for that machine and this screen only: no plain "kayit"
    // ticket, none for another machine's purpose.
    const Json biletler = a.ag().es_biletleri("tv7");
    ASSERT_EQ(biletler.size(), 1u);
    EXPECT_EQ(biletler[0]["adres"], "127.0.0.1:1");
    const std::string bilet = biletler[0]["bilet"];
    // The receiving side does the same in kayit_ekrani: it builds the purpose from its own device
    // id and reads the screen from the ticket's name, so both must match.
    EXPECT_TRUE(guvenlik::jeton_gecerli("uzak-gizli", web::kayit_amaci("uzak1"), bilet, a.saat));
    EXPECT_EQ(guvenlik::bilet_adi(bilet), "tv7");
    // A plain "kayit" ticket would pass yetki on cross-origin paths such as /api/sohbet and
    // /api/dosya, far more than a screen needs.
    EXPECT_FALSE(guvenlik::jeton_gecerli("uzak-gizli", "kayit", bilet, a.saat));
    EXPECT_FALSE(guvenlik::jeton_gecerli("uzak-gizli", web::kayit_amaci("uzak2"), bilet, a.saat));

    // A relay machine that refuses us keeps its whole address on the card.
    reddet = true;
    const Json sonra = a.ag().cihazlar(true);
    // The address has a colon of its own, so only the leading "es:" may be cut from the id to get
    // it back.
    const Json* k = kart(sonra, "es:uzak:uzak1");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->at("adres"), "uzak:uzak1");
    EXPECT_EQ(k->at("ad"), "Uzak PC");
}

// Which secret signs for which address: the book's pair secret, the network
// key only for an address that proved it, nothing for anybody else (a
// stranger, a relay id outside the book), and then no request leaves at all.
TEST(AgAnahtar, YalnizcaDefterVeKanitlananlarIcinImzalar) {
    TestSunucu yabanci{200};
    const std::string yabanci_adres = "127.0.0.1:" + std::to_string(yabanci.port());
    std::atomic<bool> kanitli{false};
    AgOrtaklari o;
    o.es_bul = [](const std::string& adres) -> std::optional<EsKaydi> {
        if (adres == "10.0.0.2:8420") return EsKaydi{"es1", "Ofis PC", "10.0.0.2", 8420, "es-sir", ""};
        return std::nullopt;
    };
    o.esler = [] { return std::vector<EsKaydi>{{"es1", "Ofis PC", "10.0.0.2", 8420, "es-sir", ""}}; };
    // Both answers hang on the same switch: the proof allows the network key for this address, and
    // it also gives the device id that a signature has to name as its target.
    o.ayni_anahtarli = [&](const std::string& adres) { return kanitli && adres == yabanci_adres; };
    o.cihaz_kimligi = [&](const std::string& adres) -> std::optional<std::string> {
        if (kanitli && adres == yabanci_adres) return "yabanci1";  // the id its proof named
        return std::nullopt;
    };
    WebOrtami a{{}, {}, o};
    const std::string ag = a.anahtar();
    struct Durum {
        std::string adres;
        std::optional<std::string> beklenen;
    };
    // A book address and the relay id of the same machine give the same pair secret. The stranger
    // has proved nothing yet, so it gets no secret, like the two addresses the book does not know.
    const Durum durumlar[] = {{"10.0.0.2:8420", "es-sir"}, {"uzak:es1", "es-sir"},
                              {yabanci_adres, std::nullopt}, {"uzak:yabanci", std::nullopt},
                              {"10.0.0.3:8420", std::nullopt}};
    for (const auto& d : durumlar) EXPECT_EQ(a.ag().anahtar_icin(d.adres), d.beklenen) << d.adres;
    // Without a secret the URL comes back unchanged, with no ticket added.
    EXPECT_EQ(a.ag().biletli("http://" + yabanci_adres + "/anlik.jpg", "anlik"), "http://" + yabanci_adres + "/anlik.jpg");
    EXPECT_EQ(a.ag().makine_komutu(yabanci_adres, "/api/mesaj").first, false);
    // Zero connections show that the command failed before anything was sent, not because the
    // stranger refused it.
    EXPECT_EQ(yabanci.baglanti_sayisi(), 0);

    kanitli = true;  // it proved the network key
    EXPECT_EQ(a.ag().anahtar_icin(yabanci_adres), ag);
    EXPECT_TRUE(a.ag().biletli("http://" + yabanci_adres + "/anlik.jpg", "anlik").find("?bilet=") != std::string::npos);
    a.ag().makine_komutu(yabanci_adres, "/api/mesaj");
    // Only the contact counts here: the same command that stayed at home before now reaches the
    // machine, exactly once.
    EXPECT_EQ(yabanci.baglanti_sayisi(), 1);
}

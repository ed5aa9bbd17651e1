// GET and POST /api/pencereler over HTTP, with the real route table and a
// capture wrapper over scripted windows.
#include "medya/pencere_arka.h"
#include "medya/pencere_uclari.h"
#include "medya/sahte_pencereler.h"
#include "web/web_ortak.h"


using namespace morvanta;
using namespace morvanta::test;
using platform::KareP;

namespace {

// Gives a new picture on each call and never reports a still screen; its contents do not matter,
// as these tests look only at lists and selections.
class SabitArka : public platform::ArkaUc {
public:
    std::string ad() const override { return "sabit"; }
    std::pair<int, int> boyut() const override { return {800, 600}; }
    std::pair<int, int> kaynak() const override { return {0, 0}; }
    KareP al() override { return std::make_shared<platform::Kare>(800, 600); }
    void kapat() noexcept override {}
};

class PencereUcTest : public testing::Test {
protected:
    // One window per kind: ordinary, minimised and untitled. The body runs after the members are
    // built, so the windows are added once the application already exists.
    PencereUcTest() {
        pencereler.ekle("101", "Hesap Tablosu", YER);
        pencereler.ekle("202", "Sunum", YER);
        pencereler.simge("202", true);
        pencereler.ekle("303", "", YER);
    }
    // Sends one request, with the session cookie unless told otherwise. A missing answer is
    // recorded as a failure and replaced by an empty one, so the caller's checks fail instead of
    // reading an absent value.
    HamYanit iste(std::string_view yontem, std::string_view govde = "", bool oturumlu = true) {
        std::vector<std::pair<std::string, std::string>> b;
        if (oturumlu) b.emplace_back("Cookie", ortam.cerez());
        auto y = ortam.gonder(istek_metni(yontem, "/api/pencereler", b, govde));
        EXPECT_TRUE(y);
        return y.value_or(HamYanit{});
    }

    static constexpr platform::Dikdortgen YER{10, 10, 410, 310};
    // Must stay above ortam, whose set-up stores this object's address; the references below it in
    // turn need a finished ortam. The order also keeps the windows alive until the application is
    // gone.
    SahtePencereler pencereler;
    WebOrtami ortam{{}, {}, {}, [this](Parcalar& p, Json&) {
        p.arka_acici = [](int) { return std::make_unique<SabitArka>(); };
        p.pencereler = &pencereler;
        p.ekranlar = std::vector<platform::Alan>{{0, 0, 800, 600}, {0, 0, 800, 600}};
    }};
    ElleSaat& saat = ortam.saat;
    medya::PencereArka& arka = *ortam.uygulama().arka();
};

// What "secili" must contain while window 101 is shared.
const Json HESAP = {{"id", "101"}, {"ad", "Hesap Tablosu"}};

}  // namespace

TEST_F(PencereUcTest, ListeVeSecim) {
    auto y = iste("GET");
    EXPECT_EQ(y.durum, 200);
    // The list shows the untitled window with its empty name; the substitute "Pencere" appears
    // only once it is chosen.
    EXPECT_EQ(y.json(), Json::parse(R"({"pencereler": [
        {"id": "101", "ad": "Hesap Tablosu", "simge": false},
        {"id": "202", "ad": "Sunum", "simge": true},
        {"id": "303", "ad": "", "simge": false}], "secili": null})"));

    // Chosen directly on the wrapper, so this checks that GET reads the live selection and not
    // something remembered from a POST.
    arka.sec("101", "");
    EXPECT_EQ(iste("GET").json()["secili"], HESAP);
}

TEST_F(PencereUcTest, SecimGovdeleri) {
    struct Durum {
        std::string govde;
        bool tamam;
        std::string mesaj;
        Json secili;  // afterwards; every case starts with 101 chosen
    };
    const std::string YOK(medya::BULUNAMADI_MESAJI), TUM(medya::TUM_EKRAN_MESAJI);
    // A missing, null or blank id means the whole screen. Spaces around an id are dropped and the
    // integer 202 works like "202", but spaces inside it, fractions, booleans, arrays and objects
    // name no window. A name that is not text is ignored, so 303 with the name 5 becomes
    // "Pencere".
    const Durum durumlar[] = {
        {R"({"id": ""})", true, TUM, nullptr},
        {R"({})", true, TUM, nullptr},
        {R"({"id": null, "ad": "x"})", true, TUM, nullptr},
        {R"({"id": " \t "})", true, TUM, nullptr},
        {R"({"id": " 202 "})", true, "Sunum", {{"id", "202"}, {"ad", "Sunum"}}},
        {R"({"id": 202})", true, "Sunum", {{"id", "202"}, {"ad", "Sunum"}}},
        {R"({"id": "303", "ad": "Verilen Ad"})", true, "Verilen Ad", {{"id", "303"}, {"ad", "Verilen Ad"}}},
        {R"({"id": "303", "ad": 5})", true, "Pencere", {{"id", "303"}, {"ad", "Pencere"}}},
        // Nothing that names no window may end the current sharing.
        {R"({"id": "999"})", false, YOK, HESAP},
        {R"({"id": "10 1"})", false, YOK, HESAP},
        {R"({"id": 101.5})", false, YOK, HESAP},
        {R"({"id": true})", false, YOK, HESAP},
        {R"({"id": ["101"]})", false, YOK, HESAP},
        {R"({"id": {"id": "101"}})", false, YOK, HESAP},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.govde);
        // Starting from 101 makes a refusal visible: "secili" must then still be 101, and not
        // null.
        ASSERT_TRUE(arka.sec("101", "").first);
        auto y = iste("POST", d.govde);
        // A refusal is also a 200; the client has to look at "tamam".
        EXPECT_EQ(y.durum, 200);
        EXPECT_EQ(y.json(), (Json{{"tamam", d.tamam}, {"mesaj", d.mesaj}, {"secili", d.secili}}));
        // Asked again by GET, to show that the POST answer matches the state that was really kept.
        EXPECT_EQ(iste("GET").json()["secili"], d.secili);
    }
}

TEST_F(PencereUcTest, ListelendiktenSonraKapananPencereReddedilir) {
    iste("POST", R"({"id": "101"})");
    pencereler.kapat("202");
    auto y = iste("POST", R"({"id": "202", "ad": "Sunum"})");
    EXPECT_EQ(y.durum, 200);
    // Existence is checked at the moment of choosing, and the window shared before stays shared.
    EXPECT_EQ(y.json(), (Json{{"tamam", false}, {"mesaj", medya::BULUNAMADI_MESAJI}, {"secili", HESAP}}));
}

TEST_F(PencereUcTest, OturumsuzIstekGeriCevrilirVeSecimDegismez) {
    arka.sec("101", "");
    // This POST body would end the sharing if it were carried out, so the unchanged selection
    // below shows that the request stopped at the session check.
    for (auto [yontem, govde] : {std::pair{"GET", ""}, {"POST", R"({"id": ""})"}}) {
        auto y = iste(yontem, govde, false);
        EXPECT_EQ(y.durum, 401) << yontem;
        EXPECT_EQ(y.json(), (Json{{"hata", "giris gerekli"}})) << yontem;
    }
    EXPECT_EQ(arka.secim(), (medya::PencereArka::Secim{"101", "Hesap Tablosu"}));
}

TEST(PencereUc, YakalamaYoksaBosListeVeRet) {
    // Builds its own environment, because the fixture dereferences the application's capture
    // wrapper and needs one to exist.
    WebOrtami ortam({}, {}, {}, [](Parcalar& p, Json&) { p.yakalama = false; });
    const std::vector<std::pair<std::string, std::string>> cerez{{"Cookie", ortam.cerez()}};
    auto liste = ortam.gonder(istek_metni("GET", "/api/pencereler", cerez));
    ASSERT_TRUE(liste);
    EXPECT_EQ(liste->durum, 200);
    // Without capture the list is an ordinary empty answer, so a client needs no special case.
    EXPECT_EQ(liste->json(), (Json{{"pencereler", Json::array()}, {"secili", nullptr}}));

    auto sec = ortam.gonder(istek_metni("POST", "/api/pencereler", cerez, R"({"id": "101"})"));
    ASSERT_TRUE(sec);
    EXPECT_EQ(sec->durum, 200);
    // The reason differs from the one for an unknown window, though the shape of the answer is the
    // same.
    EXPECT_EQ(sec->json(), (Json{{"tamam", false}, {"mesaj", "Yakalama yok"}, {"secili", nullptr}}));
}

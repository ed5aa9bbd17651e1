/*
 * Checks the settings store through the file it keeps, ayarlar.json: the tests load it, change it
 * through setters or by rewriting the file, then compare what the getters return with what is on
 * disk. Loading yields the settings object together with a first PIN, which is present when a new
 * one had to be made. The fixture supplies a data folder and collects the log lines. The
 * AyarlarBuz tests do without it and cover the ICE server list and the TURN credentials.
 */
#include "ayarlar/ayarlar.h"

#include "guvenlik/guvenlik.h"
#include "ortak.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>

using namespace morvanta;
using test::dosya_oku;
using test::dosya_yaz;

namespace {

// Names come out in the order Json holds its members, so comparing them with BILINEN checks their
// order in the file as well as the set.
std::vector<std::string> uye_adlari(const Json& j) {
    std::vector<std::string> adlar;
    for (const auto& [ad, _] : j.items()) adlar.push_back(ad);
    return adlar;
}

Json dosyadaki(const std::filesystem::path& yol) { return json::oku(dosya_oku(yol)).value(); }

// The exact order in which the known members are written. A new settings member needs its place
// here, or the whole-list comparisons fail.
const std::vector<std::string> BILINEN = {
    "surum", "cihaz_id", "ad", "port", "ag_anahtari", "pin_ozet", "guvenlik", "oda_kodu",
    "son_duyuru", "esler", "makineler", "yayin", "isletme", "wan", "https", "katilim"};

struct AyarlarTest : ::testing::Test {
    // Must stay ahead of yol, which is built from its folder: members are initialised in the order
    // they are declared.
    test::VeriDizini veri;
    std::filesystem::path yol = veri.dizin() / "ayarlar.json";
    std::vector<std::string> gunluk_satirlari;
    Gunluk gunluk = [this](const std::string& s) { gunluk_satirlari.push_back(s); };

    // Reads the file into a new object, as a restart would. No path is given, yet the file lands
    // in the folder of veri.
    Ayarlar::Yukleme yukle() { return Ayarlar::yukle(std::nullopt, gunluk); }
};

}  // namespace

TEST_F(AyarlarTest, IlkCalismaDosyayiSiraylaVeGizliOlusturur) {
    auto [ayarlar, pin] = yukle();
    ASSERT_TRUE(pin.has_value());
    EXPECT_TRUE(std::regex_match(*pin, std::regex("[1-9][0-9]{5}")));
    EXPECT_EQ(ayarlar->yol(), yol);

    Json dosya = dosyadaki(yol);
    EXPECT_EQ(uye_adlari(dosya), BILINEN);
    EXPECT_EQ(dosya["surum"], "0.7.1");
    EXPECT_TRUE(std::regex_match(dosya["cihaz_id"].get<std::string>(), std::regex("[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(dosya["ag_anahtari"].get<std::string>(),
                                 std::regex("[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}")));
    EXPECT_EQ(dosya["port"], 8420);
    EXPECT_EQ(dosya["guvenlik"], "pin");
    EXPECT_EQ(dosya["https"], true);
    EXPECT_EQ(dosya["yayin"], varsayilan_yayin());
    EXPECT_EQ(dosya["wan"], varsayilan_wan());

    const std::string kayit = dosya["pin_ozet"];
    EXPECT_TRUE(kayit.starts_with("pbkdf2$200000$"));
    EXPECT_EQ(kayit.find(*pin), std::string::npos);
    EXPECT_TRUE(guvenlik::pin_dogrula(*pin, kayit));
    EXPECT_EQ(dosya_oku(yol).find(*pin), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(yol.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AyarlarTest, IkinciYuklemeAyniKimligiVerirVePinUretmez) {
    auto ilk = yukle();
    auto once = dosya_oku(yol);
    auto ikinci = yukle();
    EXPECT_FALSE(ikinci.ilk_pin.has_value());
    EXPECT_EQ(ikinci.ayarlar->cihaz_id(), ilk.ayarlar->cihaz_id());
    EXPECT_EQ(ikinci.ayarlar->ag_anahtari(), ilk.ayarlar->ag_anahtari());
    EXPECT_EQ(dosya_oku(yol), once);
}

TEST_F(AyarlarTest, BosPinOzetiYeniIlkPinUretirVeKaydeder) {
    yukle();
    Json d = dosyadaki(yol);
    // An empty hash counts as no PIN at all. The check below takes the hash from disk, since a PIN
    // handed out but not saved would fail after the next load.
    d["pin_ozet"] = "";
    dosya_yaz(yol, json::ayar(d));
    auto [ayarlar, pin] = yukle();
    ASSERT_TRUE(pin.has_value());
    EXPECT_TRUE(guvenlik::pin_dogrula(*pin, dosyadaki(yol)["pin_ozet"].get<std::string>()));
}

TEST_F(AyarlarTest, BilinmeyenUyelerSonraKalirEksiklerTamamlanir) {
    // This hash is short but not empty, which is enough for loading to make no new PIN. The
    // unknown eklenti stands first here and still ends up behind the known members.
    dosya_yaz(yol, R"({"eklenti": {"x": 1}, "ad": "Sınıf-1", "pin_ozet": "pbkdf2$1$00$00", "zz": [1]})");
    auto [ayarlar, pin] = yukle();
    EXPECT_FALSE(pin.has_value());
    EXPECT_EQ(ayarlar->ad(), "Sınıf-1");
    auto beklenen = BILINEN;
    beklenen.push_back("eklenti");
    beklenen.push_back("zz");
    Json dosya = dosyadaki(yol);
    EXPECT_EQ(uye_adlari(dosya), beklenen);
    EXPECT_EQ(dosya["eklenti"], (Json{{"x", 1}}));
    // Written as UTF-8, not escaped.
    EXPECT_NE(dosya_oku(yol).find("\"ad\": \"Sınıf-1\""), std::string::npos);
}

TEST_F(AyarlarTest, EskiSurumBilgisiKayitaKadarKalir) {
    yukle();
    Json d = dosyadaki(yol);
    d["surum"] = "0.6.0";
    dosya_yaz(yol, json::ayar(d));
    auto [ayarlar, pin] = yukle();
    EXPECT_EQ(ayarlar->sozluk()["surum"], "0.6.0");
    ayarlar->kaydet();
    EXPECT_EQ(dosyadaki(yol)["surum"], "0.7.1");
}

TEST_F(AyarlarTest, OkunamayanDosyaBozukOlarakKenaraKonur) {
    // Broken JSON, valid JSON that is no object, an empty file, trailing text and bytes that are
    // not UTF-8 take the same path: the content is set aside unchanged and a fresh file with a new
    // PIN replaces it.
    for (std::string icerik : {"{bozuk", "[1, 2]", "", "\"metin\"", "{\"a\": 1} fazla", "\xff\xfe"}) {
        gunluk_satirlari.clear();
        std::filesystem::remove(yol.string() + ".bozuk");
        dosya_yaz(yol, icerik);
        auto [ayarlar, pin] = yukle();
        EXPECT_TRUE(pin.has_value()) << icerik;
        EXPECT_EQ(dosya_oku(yol.string() + ".bozuk"), icerik);
        EXPECT_TRUE(dosyadaki(yol).is_object());
        ASSERT_EQ(gunluk_satirlari.size(), 1u);
        EXPECT_EQ(gunluk_satirlari[0], "  ! Ayar dosyasi okunamadi, yenisi olusturuluyor (" +
                                           yol.string() + ".bozuk)");
    }
}

TEST_F(AyarlarTest, OkumaKurallari) {
    auto [a, pin] = yukle();
    a->guvenlik("herhangi");
    EXPECT_EQ(a->guvenlik(), "pin");
    a->guvenlik("acik");
    EXPECT_EQ(a->guvenlik(), "acik");

    // Text holding a number is parsed, a fraction is cut off (3.9 gives 3), and null or other text
    // gives 0.
    for (auto [deger, beklenen] : std::vector<std::pair<Json, long long>>{
             {Json("abc"), 0}, {Json(nullptr), 0}, {Json(42), 42}, {Json("17"), 17}, {Json(3.9), 3}}) {
        a->son_duyuru(deger);
        EXPECT_EQ(a->son_duyuru(), beklenen) << deger;
    }
    a->port(9000);
    EXPECT_EQ(a->port(), 9000);

    Json d = dosyadaki(yol);
    // Wrong types in the file are tolerated too: the text 8500 still gives port 8500, a word as
    // son_duyuru gives 0, and esler that is no list reads as an empty one.
    d["son_duyuru"] = "yarin";
    d["port"] = "8500";
    d["https"] = "evet";
    d["esler"] = "tek";
    dosya_yaz(yol, json::ayar(d));
    auto b = yukle().ayarlar;
    EXPECT_EQ(b->son_duyuru(), 0);
    EXPECT_EQ(b->port(), 8500);
    EXPECT_TRUE(b->https());
    EXPECT_EQ(b->esler(), Json::array());
}

TEST_F(AyarlarTest, DegisiklikIslemleri) {
    auto a = yukle().ayarlar;
    EXPECT_TRUE(a->es_ekle("192.168.1.10:8420"));
    EXPECT_FALSE(a->es_ekle("192.168.1.10:8420"));
    EXPECT_TRUE(a->es_ekle("pc:8420"));
    EXPECT_EQ(a->esler(), (Json{"192.168.1.10:8420", "pc:8420"}));
    EXPECT_TRUE(a->es_sil("pc:8420"));
    EXPECT_FALSE(a->es_sil("pc:8420"));

    a->makine_yaz("abc", Json{{"ad", "PC"}});
    EXPECT_EQ(a->makineler()["abc"]["ad"], "PC");
    EXPECT_TRUE(a->makine_sil("abc"));
    EXPECT_FALSE(a->makine_sil("abc"));

    a->katilim_yaz(Json{{"kod", "X"}});
    a->katilim_yaz(nullptr);
    EXPECT_EQ(a->katilim(), Json::object());

    // A partial update: the unknown member is dropped, a null turn_url becomes empty text, and the
    // number 5 is stored unconverted.
    a->wan_guncelle(Json{{"acik", true}, {"bilinmeyen", 1}, {"turn_url", nullptr}, {"kurum", 5}});
    Json wan = a->sozluk()["wan"];
    EXPECT_FALSE(wan.contains("bilinmeyen"));
    EXPECT_EQ(wan["turn_url"], "");
    EXPECT_EQ(wan["kurum"], 5);
    EXPECT_EQ(a->wan()["acik"], true);

    a->isletme_guncelle(Json{{"ucret", 10}, {"yok", nullptr}});
    a->acik_oturum_yaz(Json{{"baslangic", 1}});
    EXPECT_EQ(a->isletme(), (Json{{"ucret", 10}, {"acik_oturum", {{"baslangic", 1}}}}));
    a->acik_oturum_yaz(Json::object());
    EXPECT_EQ(a->isletme(), (Json{{"ucret", 10}}));

    // Unlike turn_url above, a null width does not blank the value: it stays 1280.
    a->yayin_guncelle(Json{{"fps", 30}, {"width", nullptr}});
    EXPECT_EQ(a->yayin()["fps"], 30);
    EXPECT_EQ(a->yayin()["width"], 1280);

    // Copies: changing what a getter returned changes nothing stored.
    Json kopya = a->esler();
    kopya.push_back("x");
    EXPECT_EQ(a->esler().size(), 1u);
}

TEST_F(AyarlarTest, BasarisizKayitHataVeriripGeciciDosyaBirakmaz) {
    auto a = yukle().ayarlar;
    // A folder where the file should be: the final rename fails.
    std::filesystem::remove(yol);
    std::filesystem::create_directories(yol / "icerik");
    EXPECT_THROW(a->kaydet(), std::system_error);
    for (const auto& g : std::filesystem::directory_iterator(veri.dizin()))
        EXPECT_FALSE(g.path().filename().string().ends_with(".tmp")) << g.path();
}

TEST_F(AyarlarTest, EszamanliDegisiklikVeKayitlarTutarliKalir) {
    auto a = yukle().ayarlar;
    std::vector<std::thread> isler;
    for (int t = 0; t < 4; ++t)
        isler.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                a->es_ekle("pc" + std::to_string(t) + "-" + std::to_string(i) + ":8420");
                a->kaydet();
            }
        });
    for (auto& t : isler) t.join();
    // Names carry thread and step, so none repeats and 4 times 25 gives 100. A lost addition, or
    // an older snapshot saved after a newer one, would leave fewer.
    EXPECT_EQ(dosyadaki(yol)["esler"].size(), 100u);
}

TEST(AyarlarBuz, GenisAlanKapaliykenBos) {
    test::VeriDizini veri;
    auto a = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    a->wan_guncelle(Json{{"turn_url", "turn:t.example:3478"}, {"turn_sirri", "sir"}});
    EXPECT_EQ(a->buz_sunuculari(), Json::array());
}

TEST(AyarlarBuz, SirVarsaSureliKimlikYoksaSabit) {
    test::VeriDizini veri;
    // The TURN user name is an expiry time: 1734567890.4 loses its fraction and gains 43200
    // seconds (12 hours), giving 1734611090.
    ElleSaat saat(1734567890.4);
    auto a = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    // The blank entry between the two STUN addresses must not reach the list. With both a secret
    // and a fixed password set, the secret wins.
    a->wan_guncelle(Json{{"acik", true},
                         {"stun", Json{"stun:a:3478", "", "stun:b:3478"}},
                         {"turn_url", "turn:t:3478"},
                         {"turn_kullanici", "sabit"},
                         {"turn_parola", "parola"},
                         {"turn_sirri", "sir"}});
    // Expected credential: python3 hmac.new(b"sir", b"1734611090", sha1), Base64.
    EXPECT_EQ(json::api(a->buz_sunuculari(saat)),
              R"([{"urls": "stun:a:3478"}, {"urls": "stun:b:3478"}, )"
              R"({"urls": "turn:t:3478", "username": "1734611090", "credential": "yX2PTM7KyS79zWg4JTgxRVqDm/s="}])");
    // While a secret is set, the list for anybody is the same, since the credential in it expires
    // by itself.
    EXPECT_EQ(a->buz_sunuculari(saat, Ayarlar::BuzAlicisi::herkes), a->buz_sunuculari(saat));
    a->wan_guncelle(Json{{"turn_sirri", ""}});
    EXPECT_EQ(a->buz_sunuculari(saat)[2],
              (Json{{"urls", "turn:t:3478"}, {"username", "sabit"}, {"credential", "parola"}}));
    // Anybody's list keeps the STUN servers but not the fixed password.
    EXPECT_EQ(json::api(a->buz_sunuculari(saat, Ayarlar::BuzAlicisi::herkes)),
              R"([{"urls": "stun:a:3478"}, {"urls": "stun:b:3478"}])");
}

TEST(AyarlarBuz, TurnKimligiKullaniciIle) {
    ElleSaat saat(1734567890.0);
    // With a user given, the name becomes expiry, colon, user. The credential is computed over
    // that whole name, so it differs from the one above despite the same expiry.
    EXPECT_EQ(turn_kimligi("sir", TURN_OMRU, saat, "ali"),
              std::make_pair(std::string("1734611090:ali"), std::string("jQ30PitmaQtYwGou4fxPS08XCRw=")));
}

// The requester's side of pairing against an approver that the test plays:
// honest, refusing, broken or hostile.
#include "ag/el_sikisma.h"
#include "ag/el_sikismalar.h"
#include "ag/esler.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "ortak.h"
#include "uygulama/secenekler.h"

#include <gtest/gtest.h>

using namespace morvanta;

namespace {

// A well-formed first answer with some members replaced.
Json ilk(const Json& degisen) {
    // Every call makes a fresh key and nonce, so a row that replaces one member leaves the others
    // valid and fails for that member alone.
    Json j{{"tamam", true}, {"surum", ES_SURUMU}, {"id", "x1"}, {"kimlik", "uzak01"}, {"ac", cift_uret().ac},
           {"nonce", nonce_uret()}};
    for (const auto& [k, v] : degisen.items()) j[k] = v;
    return j;
}

// One call as the sender received it. `sure` is the time limit given to the sender, which is not
// the "sure" that a status poll carries inside `govde`.
struct Gonderilen {
    std::string adres, yol;
    Json govde;
    double sure;
};

// Runs both sides of a pairing in one process: `el` is given a sender that calls `onaylayan`
// directly instead of using the network. The approver's transcript, pair key and code stay in `t`,
// `sir` and `kod`, where a test can compare them with what the requester sent or returned. A test
// sets the canned answers before it calls basla or bekle.
class ElSikismalarTest : public ::testing::Test {
protected:
    // The approver: plays both steps honestly unless `iste_cevabi` or
    // `acikla_cevabi` is set (or `iste_hatasi`, a refusal of step one), and
    // the status poll with `durum_cevabi(sir)` (sir: the pair key it derived).
    // It proves `katilim_kodu` when that is set.
    Json onaylayan(const std::string& adres, const std::string& yol, const Json& govde, double sure) {
        // Recorded before an answer is chosen, so that refused calls count too.
        gonderilen.push_back({adres, yol, govde, sure});
        if (yol == "/api/es/iste") {
            // A refusal wins over a canned answer, and both leave `cift` and `t` as they were.
            // Step two reads `cift`, so a canned step one that the requester accepts needs
            // `acikla_cevabi` as well, unless an honest step one ran before.
            if (iste_hatasi) throw EsHatasi(*iste_hatasi);
            if (iste_cevabi) return *iste_cevabi;
            taahhut_metni = govde.value("taahhut", "");
            cift.emplace(cift_uret());
            // The key and nonce of the requester stay empty here: step one brings just a
            // commitment to them, and step two fills them in.
            t = Tutanak{govde.value("id", ""), "uzak01", "", "", cift->ac, nonce_uret()};
            return {{"tamam", true}, {"surum", ES_SURUMU}, {"id", "acilis-kimligi-0123456789"}, {"kimlik", "uzak01"},
                    {"ac", cift->ac}, {"nonce", t.onaylayan_nonce}};
        }
        if (yol == "/api/es/acikla") {
            if (acikla_cevabi) return *acikla_cevabi;
            t.isteyen_ac = govde.value("ac", "");
            t.isteyen_nonce = govde.value("nonce", "");
            // Checked at every honest reveal, so each test that gets this far also shows that the
            // requester revealed what it had committed to.
            EXPECT_TRUE(taahhut_tutar(taahhut_metni, t.isteyen, t.isteyen_ac, t.isteyen_nonce));
            sir = ortak_sir(cift->ozel, t.isteyen_ac);
            kod = dogrulama_kodu(sir, t);
            // This id differs from the one of step one: the first names the opened handshake in
            // the reveal, this one is what basla returns and bekle takes.
            Json c{{"tamam", true}, {"surum", ES_SURUMU}, {"id", "istek-kimligi-0123456789"}};
            // `false` selects the approver's direction; the requester's proof is made with `true`.
            if (!katilim_kodu.empty()) c["katilim"] = katilim_kaniti(katilim_kodu, t, false);
            return c;
        }
        // Any other path counts as a status poll.
        return durum_cevabi(sir);
    }
    static Json onay(const std::string& sir, const Json& yuk) {
        // The fixed "1234" is not tied to the code of the handshake; the part that carries the
        // pairing is `sifreli`, sealed under the key passed in.
        return {{"durum", "onaylandi"}, {"kod", "1234"}, {"sifreli", sirla(sir, yuk.dump())}};
    }

    // Members are built in the order they stand and destroyed in reverse. The data directory
    // therefore exists before the settings are loaded, and `el` comes last because it is given
    // `esler`, `kendi`, `saat` and lambdas that use the other members.
    test::VeriDizini veri;
    ElleSaat saat;
    std::unique_ptr<Ayarlar> ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}, false).ayarlar;
    Esler esler{*ayarlar, saat, [](const std::string&) {}};
    Kendi kendi{"kendi01", "Ogretmen PC", 8420, "1920x1080"};
    std::vector<std::string> gunluk;
    std::vector<Gonderilen> gonderilen;
    std::optional<Json> iste_cevabi, acikla_cevabi;
    std::optional<std::string> iste_hatasi;
    std::optional<AnahtarCifti> cift;
    std::string taahhut_metni, katilim_kodu;
    Tutanak t;
    // Without a test's own answer the approver stays undecided, so bekle reports "bekliyor" and
    // the handshake lives on.
    std::function<Json(const std::string&)> durum_cevabi = [](const std::string&) { return Json{{"durum", "bekliyor"}}; };
    std::string sir, kod;
    ElSikismalar el{esler, kendi, saat, [this](const std::string& s) { gunluk.push_back(s); },
                    [this](const std::string& a, const std::string& y, const Json& g, double s) {
                        return onaylayan(a, y, g, s);
                    }};
};

}  // namespace

TEST_F(ElSikismalarTest, OnaylananEslesmeKitabaGirer) {
    katilim_kodu = "KODU-BILEN";
    const auto b = el.basla("10.0.0.9:8420", "kodu bilen");
    EXPECT_EQ(b.id, "istek-kimligi-0123456789");
    EXPECT_EQ(b.kod, kod);  // the same code on both sides
    ASSERT_EQ(gonderilen.size(), 2u);
    // Step one commits and shows no key; the enrolment code never travels.
    EXPECT_EQ(gonderilen[0].sure, 4.0);
    EXPECT_EQ(gonderilen[0].govde["surum"], ES_SURUMU);
    EXPECT_EQ(gonderilen[0].govde["id"], "kendi01");
    EXPECT_EQ(gonderilen[0].govde["port"], 8420);
    EXPECT_FALSE(gonderilen[0].govde.contains("ac"));
    EXPECT_EQ(gonderilen[1].yol, "/api/es/acikla");
    EXPECT_EQ(gonderilen[1].sure, 4.0);
    EXPECT_EQ(gonderilen[1].govde["id"], "acilis-kimligi-0123456789");
    // By now `t` holds the reveal too, so the expected proof covers the complete transcript as the
    // approver sees it.
    EXPECT_EQ(gonderilen[1].govde["katilim"], katilim_kaniti("KODU-BILEN", t, true));
    // The whole body is searched, so the code may not show up under any member name.
    for (const auto& g : gonderilen) EXPECT_EQ(g.govde.dump().find("KODU"), std::string::npos);
    EXPECT_FALSE(gonderilen[1].govde.contains("es_kaniti"));  // not paired yet
    EXPECT_EQ(gunluk.back(), "  ? Eslestirme istendi: 10.0.0.9:8420 kod " + kod);

    EXPECT_EQ(el.bekle(b.id).durum, "bekliyor");
    // The approver is asked to hold the poll for 25 seconds while the sender gets 30; the five
    // between leave time for an answer given at the very end to arrive.
    EXPECT_EQ(gonderilen.back().govde["sure"], 25.0);
    EXPECT_EQ(gonderilen.back().sure, 30.0);
    EXPECT_EQ(el.bekle(b.id, 3).durum, "bekliyor");
    EXPECT_EQ(gonderilen.back().govde["sure"], 1.0);  // never below one second

    durum_cevabi = [](const std::string& s) {
        return onay(s, {{"id", "uzak01"}, {"ad", "Sinif 3"}, {"gizli", "g1"}});  // no port: the address's
    };
    const auto k = el.bekle(b.id);
    EXPECT_EQ(k.durum, "onaylandi");
    EXPECT_EQ(k.ad, "Sinif 3");
    // The entry is found under the id from the sealed answer, while ip and port come from the
    // address that was dialled.
    const auto es = esler.al("uzak01");
    ASSERT_TRUE(es);
    EXPECT_EQ(es->ip, "10.0.0.9");
    EXPECT_EQ(es->port, 8420);
    EXPECT_EQ(es->gizli, "g1");
    EXPECT_THROW(el.bekle(b.id), EsHatasi);  // handed out once
}

TEST_F(ElSikismalarTest, KarsiTarafinBozukYanitlariHataOlurKitapDegismez) {
    // Rows with `iste` break step one, rows with `durum` break the poll after an honest handshake.
    // The former leave `durum` empty on purpose: calling an empty function throws something other
    // than EsHatasi, so a step one wrongly accepted cannot pass unnoticed. A state that is missing
    // or unknown comes out as "dustu", so text made up by the approver does not reach the result.
    const struct {
        const char* ne;
        std::optional<Json> iste;
        std::function<Json(const std::string&)> durum;
        std::string hata;  // empty: bekle answers the state below
        std::string durum_sonucu;
    } durumlar[] = {
        {"refusal with a text", Json{{"tamam", false}, {"mesaj", "Sırada çok istek var"}}, {}, "Sırada çok istek var", ""},
        {"refusal without a text", Json{{"tamam", false}}, {}, "İstek kabul edilmedi", ""},
        {"old form (no version)", Json{{"tamam", true}, {"id", "x1"}, {"ac", cift_uret().ac}}, {}, HATA_ESKI_SURUM, ""},
        {"no id", ilk({{"id", ""}}), {}, "İstek kabul edilmedi", ""},
        {"id with blanks", ilk({{"id", "a b"}}), {}, "İstek kabul edilmedi", ""},
        {"approver id with blanks", ilk({{"kimlik", "a b"}}), {}, "İstek kabul edilmedi", ""},
        {"short nonce", ilk({{"nonce", "kisa"}}), {}, "İstek kabul edilmedi", ""},
        {"bad key", ilk({{"ac", "kisa"}}), {}, "Karşı taraftan geçersiz anahtar geldi", ""},
        {"sealed under another key", {},
         [](const std::string&) { return onay(std::string(32, 'k'), {{"id", "u1"}, {"gizli", "g"}}); },
         "Onay yanıtı çözülemedi", ""},
        {"altered seal", {},
         [](const std::string& s) {
             Json j = onay(s, {{"id", "u1"}, {"gizli", "g"}});
             std::string t = j["sifreli"];
             // Character 20 starts at bit 120, which is byte 15, past the 12 bytes of nonce. The
             // choice between "A" and "B" makes sure that it really changes and stays legal
             // base64, so the tag is what must catch it.
             t[20] = t[20] == 'A' ? 'B' : 'A';
             j["sifreli"] = t;
             return j;
         },
         "Onay yanıtı çözülemedi", ""},
        {"no secret", {}, [](const std::string& s) { return onay(s, {{"id", "u1"}}); }, "Onay yanıtı eksik geldi", ""},
        {"sealed text not an object", {}, [](const std::string& s) { return onay(s, Json::array()); },
         "Onay yanıtı eksik geldi", ""},
        {"id that is not an id", {}, [](const std::string& s) { return onay(s, {{"id", "../x"}, {"gizli", "g"}}); },
         "Onay yanıtı eksik geldi", ""},
        {"refused", {}, [](const std::string&) { return Json{{"durum", "reddedildi"}}; }, "", "reddedildi"},
        {"state missing", {}, [](const std::string&) { return Json::object(); }, "", "dustu"},
        {"state unknown", {}, [](const std::string&) { return Json{{"durum", "<script>"}}; }, "", "dustu"},
    };
    // All rows share one `el` and one book, so anything a row left behind would show up in the
    // rows after it.
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ne);
        gonderilen.clear();
        iste_cevabi = d.iste;
        durum_cevabi = d.durum;
        // Declared outside the try block to survive an error from bekle. It stays empty when basla
        // threw, and then there is no handshake to ask about.
        std::string id;
        try {
            id = el.basla("10.0.0.9:8420").id;
            const auto k = el.bekle(id);
            // Reached when nothing was thrown, so a row that expects an error fails here and names
            // the state it got instead.
            EXPECT_TRUE(d.hata.empty()) << "no error, state " << k.durum;
            EXPECT_EQ(k.durum, d.durum_sonucu);
            EXPECT_EQ(k.ad, "");
        } catch (const EsHatasi& e) {
            EXPECT_EQ(e.what(), d.hata);
        }
        // Whatever happened, the handshake is over and nothing was stored.
        if (!id.empty()) {
            EXPECT_THROW(el.bekle(id), EsHatasi);
        }
        EXPECT_EQ(esler.liste(), Json::array());
    }
}

TEST_F(ElSikismalarTest, AdimIkiVeKatilimKanitiTutmazsaEslesmeOlmaz) {
    // In the first two rows the approver sends no proof or one made from another code, and both
    // end in the same error. A refusal of step one is passed on as it stands, except that the
    // complaint about an invalid key is read as the sign of an old approver.
    const struct {
        const char* ne;
        std::string katilim;                 // what this side knows
        std::string bilinen;                 // what the approver knows
        std::optional<Json> acikla;          // the approver's answer to the reveal
        std::optional<std::string> iste_hatasi;
        std::string hata;
    } durumlar[] = {
        {"approver without the enrolment code", "KOD1", "", {}, {}, ElSikismalar::HATA_KATILIM},
        {"approver with another code", "KOD1", "KOD2", {}, {}, ElSikismalar::HATA_KATILIM},
        {"reveal refused", "", "", Json{{"tamam", false}, {"mesaj", "Karşı taraf anahtarını değiştirdi"}}, {},
         "Karşı taraf anahtarını değiştirdi"},
        {"reveal answer without id", "", "", Json{{"tamam", true}}, {}, "İstek kabul edilmedi"},
        // An approver of the old form finds no key in step one.
        {"old approver", "", "", {}, "Karşı bilgisayar isteği reddetti (400): Karşı taraftan geçersiz anahtar geldi",
         HATA_ESKI_SURUM},
        {"other refusal passes through", "", "", {}, "Karşı bilgisayar isteği reddetti (429)",
         "Karşı bilgisayar isteği reddetti (429)"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ne);
        // All three are set in every row, which clears what the row before had chosen.
        katilim_kodu = d.bilinen;
        acikla_cevabi = d.acikla;
        iste_hatasi = d.iste_hatasi;
        try {
            el.basla("10.0.0.9:8420", d.katilim);
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const EsHatasi& e) {
            EXPECT_EQ(e.what(), d.hata);
        }
        EXPECT_THROW(el.bekle("istek-kimligi-0123456789"), EsHatasi);  // nothing kept
    }
}

// Pairing again: a machine the approver still holds must prove the secret
// it shares with it, over this handshake.
TEST_F(ElSikismalarTest, EskiEsKendiGizlisiniKanitlar) {
    // The book entry has the id that the approver names in its answer to step one. The requester
    // can therefore look up the old secret in time for the reveal, and the proof goes into step
    // two.
    esler.ekle("uzak01", "Sinif 3", "10.0.0.9", 8420, "eski-gizli");
    el.basla("10.0.0.9:8420");
    EXPECT_EQ(gonderilen[1].govde["es_kaniti"], es_kaniti("eski-gizli", t));
}

TEST_F(ElSikismalarTest, YarimKalanEslesmeBesDakikaSonraUnutulur) {
    const auto b = el.basla("10.0.0.9:8420");
    // 299 seconds lie just inside the five minutes, and two more make 301, just past them. The
    // poll in between must not extend the life of the handshake, or the second one would succeed.
    saat.ilerlet(299);
    EXPECT_EQ(el.bekle(b.id).durum, "bekliyor");
    saat.ilerlet(2);
    try {
        el.bekle(b.id);
        FAIL();
    } catch (const EsHatasi& e) {
        EXPECT_STREQ(e.what(), "Bu eşleştirme isteği artık geçerli değil");
    }
}

TEST(OnayHazirla, BozukIstekKitabaYariKayitBirakmaz) {
    test::VeriDizini veri;
    ElleSaat saat;
    auto ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}, false).ayarlar;
    Esler esler(*ayarlar, saat, [](const std::string&) {});
    const Kendi kendi{"kendi01", "Ogretmen PC", 8420, "1920x1080"};
    Istekler istekler(saat, nullptr);
    // The pair key as raw bytes; the request's private record holds it as base64.
    const std::string sir(32, 's');
    auto ekle = [&](const Json& veri) {
        return istekler.ekle("Sinif 3", "10.0.0.7", Istekler::MAKINE, "1234", veri).istek->id;
    };
    // karar runs this hook while it decides, so an error thrown in it reaches the caller of karar
    // and the request stays undecided.
    const auto kanca = [&](Istekler::Istek& i) { onay_hazirla(&esler, kendi, i); };

    // A broken private record: the approval fails, the request waits on, the book is untouched.
    const std::string bozuk = ekle({{"id", "uzak01"}, {"port", 8420}, {"sir", "kisa"}});
    // "kisa" is legal base64 but decodes to three bytes, not to a 32-byte key.
    EXPECT_THROW(istekler.karar(bozuk, true, kanca), EsHatasi);
    EXPECT_FALSE(esler.var_mi("uzak01"));
    EXPECT_EQ(istekler.bekleyenler().size(), 1u);

    const std::string iyi = ekle({{"id", "uzak01"}, {"port", 8425}, {"sir", b64(sir)}});
    // The broken request is still waiting at this point and must not get in the way of this one.
    const auto onaylanan = istekler.karar(iyi, true, kanca);
    ASSERT_TRUE(onaylanan && onaylanan->sifreli);
    const Json yuk = Json::parse(coz(sir, *onaylanan->sifreli));
    // The answer carries the approver's own id, name and port, along with the very secret just
    // stored for the requester, so both books end up with the same one.
    EXPECT_EQ(yuk, (Json{{"id", "kendi01"}, {"ad", "Ogretmen PC"}, {"port", 8420}, {"gizli", esler.al("uzak01")->gizli}}));
    // The port comes from the request's record and the ip from the address the request was added
    // with.
    EXPECT_EQ(esler.al("uzak01")->port, 8425);
    EXPECT_EQ(esler.al("uzak01")->ip, "10.0.0.7");

    // Device requests are not the hook's business.
    const std::string cihaz = istekler.ekle("Telefon", "10.0.0.8").istek->id;
    // Added without the machine type, so it is approved with nothing sealed for it.
    EXPECT_FALSE(istekler.karar(cihaz, true, kanca)->sifreli);
}

TEST_F(ElSikismalarTest, KatilimKomutuKoduVeAdresiAyirir) {
    std::vector<std::string> satirlar;
    const Gunluk yaz = [&](const std::string& s) { satirlar.push_back(s); };
    // The code is taken without surrounding blanks, so blanks before "@" count as no code at all.
    // A missing code and an unusable address get different messages.
    const struct {
        std::string metin;
        std::string satir;
    } hatalar[] = {
        {"ABCD-EFGH", "  ! --katil KOD@ADRES bicimindedir"},
        {"   @10.0.0.9", "  ! --katil KOD@ADRES bicimindedir"},
        {"ABCD@", "  ! --katil icindeki adres anlasilamadi"},
        {"ABCD@bu adres degil", "  ! --katil icindeki adres anlasilamadi"},
    };
    for (const auto& h : hatalar) {
        EXPECT_FALSE(katilimi_calistir(el, h.metin, 8420, yaz)) << h.metin;
        EXPECT_EQ(satirlar.back(), h.satir) << h.metin;
    }
    // All four inputs were turned down before anything was sent.
    EXPECT_TRUE(gonderilen.empty());

    // The code may itself hold "@": the address is after the last one.
    katilim_kodu = "AB@CD-EFGH";
    durum_cevabi = [](const std::string& s) { return onay(s, {{"id", "yonetici1"}, {"ad", "Yonetici"}, {"gizli", "g"}}); };
    // The blanks around the code are dropped before the proof is made, and the address has no
    // port, so the 8420 passed in completes it.
    EXPECT_TRUE(katilimi_calistir(el, " AB@CD-EFGH @10.0.0.9", 8420, yaz));
    EXPECT_EQ(gonderilen[0].adres, "10.0.0.9:8420");
    EXPECT_EQ(gonderilen[1].govde["katilim"], katilim_kaniti("AB@CD-EFGH", t, true));
    // Entries 0 and 1 are the two handshake steps, so 2 is the first status poll.
    EXPECT_EQ(gonderilen[2].govde["sure"], 15.0);
    EXPECT_EQ(satirlar.back(), "  + Katilim tamam: Yonetici ile eslesildi");
    // The id in the sealed answer is the one that counts for the book, not the "uzak01" named in
    // step one.
    EXPECT_TRUE(esler.var_mi("yonetici1"));

    iste_cevabi = Json{{"tamam", false}};
    EXPECT_FALSE(katilimi_calistir(el, "KOD@10.0.0.9:9000", 8420, yaz));
    EXPECT_EQ(satirlar.back(), "  ! Katilim basarisiz (İstek kabul edilmedi)");
    // Left set, the canned refusal would end the next call in step one.
    iste_cevabi.reset();
    // The approver has to know this code, or the call would fail on the missing proof and not
    // reach the rejected state.
    katilim_kodu = "KOD";
    durum_cevabi = [](const std::string&) { return Json{{"durum", "reddedildi"}}; };
    EXPECT_FALSE(katilimi_calistir(el, "KOD@10.0.0.9", 8420, yaz));
    EXPECT_EQ(satirlar.back(), "  ! Katilim reddedildi (reddedildi); kod dolmus olabilir");
}

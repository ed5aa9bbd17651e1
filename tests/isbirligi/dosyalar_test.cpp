// The temporary file store on a temporary folder, with a clock the test
// moves: names, limits, eviction, leftovers and copies into the downloads
// folder.
#include "isbirligi/dosyalar.h"
#include "ortak.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace morvanta;
using namespace morvanta::isbirligi;
using morvanta::test::GeciciDizin;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MIB = 1 << 20;

// The store works on real files below kok, so a test arranges the folder first and then calls
// ac(), because leftovers are dealt with at construction. kok must stay declared before dizin and
// indirme, which are built from it.
struct DosyaTest : ::testing::Test {
    GeciciDizin kok;
    // Starts at the real wall time because eski_dosya() stamps files by the real file clock; a
    // clock starting at zero would make their ages meaningless.
    ElleSaat saat{sistem_saati().duvar()};
    std::vector<std::string> satirlar;
    fs::path dizin = kok / "dosyalar";
    fs::path indirme = kok / "ev" / "Downloads" / "Morvanta";

    // The log callback writes into satirlar through this, so the store must not outlive the
    // fixture; the tests hold it in a local variable.
    std::unique_ptr<Dosyalar> ac(std::uint64_t depo = Dosyalar::DEPO_SINIRI) {
        return std::make_unique<Dosyalar>(dizin, saat, [this](const std::string& s) { satirlar.push_back(s); },
                                          indirme, depo);
    }
    // A file of the folder whose modification time lies `yas` seconds back.
    void eski_dosya(const std::string& ad, double yas) {
        test::dosya_yaz(dizin / ad, "eski");
        // The cast is needed because a duration in double seconds does not convert implicitly to
        // the file clock's own tick type.
        const auto t = fs::file_time_type::clock::now() -
                       std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(yas));
        fs::last_write_time(dizin / ad, t);
    }
    std::vector<std::string> klasor(const fs::path& p) {
        std::vector<std::string> l;
        // With the error code a missing folder gives an empty list instead of an exception, so an
        // empty result does not prove that the folder exists.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(p, ec)) l.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare whole lists.
        std::sort(l.begin(), l.end());
        return l;
    }
};

// A body of `adet` pieces of `boy` bytes; counts what was taken.
struct ParcaKaynagi {
    // Tests pass it through std::ref so that verilen can be read afterwards from their own object.
    std::size_t adet, boy;
    std::size_t verilen = 0;
    bool kes = false;  // the sender stops after the pieces
    bool operator()(const Dosyalar::Yazici& yaz) {
        const std::string parca(boy, 'x');
        for (std::size_t i = 0; i < adet; ++i) {
            // A false from yaz means the store refused the piece, which is then not counted in
            // verilen.
            if (!yaz(parca)) return false;
            ++verilen;
        }
        return !kes;
    }
};

}  // namespace

TEST_F(DosyaTest, KaydetOkuListeVeBicim) {
    auto d = ac();
    auto [k, mesaj] = d->kaydet("ödev.pdf", "içerik", "Ayşe", "ders");
    ASSERT_TRUE(k) << mesaj;
    EXPECT_TRUE(std::regex_match(k->id, std::regex("[A-Za-z0-9_-]{16}")));
    EXPECT_EQ(k->yol, dizin / k->id);
    EXPECT_EQ(test::dosya_oku(k->yol), "içerik");
    Json girdi = k->liste_girdisi();
    // The id and the time differ from run to run, so both are replaced before the exact text is
    // compared. The size is in bytes: "içerik" has six letters, but ç takes two bytes, hence 7.
    girdi["id"] = "X";
    girdi["z"] = 1.5;
    EXPECT_EQ(json::api(girdi),
              "{\"id\": \"X\", \"ad\": \"\\u00f6dev.pdf\", \"boy\": 7, \"z\": 1.5, \"kim\": \"Ay\\u015fe\", \"oda\": \"ders\"}");
    EXPECT_EQ(k->z, std::round(saat.duvar() * 1000) / 1000);
    // Gives the second file a later time, so that the newest-first order is defined.
    saat.ilerlet(1);
    auto ikinci = d->kaydet("b.txt", "b", "", "genel").first;
    ASSERT_TRUE(ikinci);
    const auto hepsi = d->liste();
    ASSERT_EQ(hepsi.size(), 2u);
    EXPECT_EQ(hepsi[0].id, ikinci->id);  // newest first
    EXPECT_EQ(d->liste("ders").size(), 1u);
    auto [okunan, bayt] = d->oku(k->id);
    ASSERT_TRUE(okunan && bayt);
    EXPECT_EQ(*bayt, "içerik");
    EXPECT_FALSE(d->oku("yok").first);
    // A file gone from disk counts as absent.
    fs::remove(k->yol);
    EXPECT_FALSE(d->al(k->id));
    // The record is still there after its file has gone, so the first sil() succeeds and the
    // second finds nothing.
    EXPECT_TRUE(d->sil(k->id));
    EXPECT_FALSE(d->sil(k->id));
}

TEST_F(DosyaTest, DosyaAdiTemizleme) {
    const std::pair<Json, std::string> durumlar[] = {
        {"..\\..\\Windows\\x:y.txt", "x_y.txt"},
        {"../../etc/passwd", "passwd"},
        {"a<b>c\"d|e?f*g.txt", "a_b_c_d_e_f_g.txt"},
        {"sat\x01\x1f\tir", "sat___ir"},
        {"  bosluklu.txt  ", "bosluklu.txt"},
        {"", "dosya"},
        {nullptr, "dosya"},
        {"klasor/", "dosya"},
        {"..", ".."},
        {std::string(130, 'a'), std::string(120, 'a')},
        // Nothing invisible or turning the text around reaches the label.
        {"odev\u202Efdp.exe", "odevfdp.exe"},
        {"\u2067gizli\u2069.txt", "gizli.txt"},
        {"s\u200Bi\u00ADfir\uFEFF.txt", "sifir.txt"},
        {"c1\xC2\x85\xC2\x9B\x7F.txt", "c1.txt"},
        {" \u200B ", "dosya"},
        {"\u202E", "dosya"},
        {"ödev şğ.pdf", "ödev şğ.pdf"},
    };
    for (const auto& [ad, beklenen] : durumlar) EXPECT_EQ(Dosyalar::ad_temizle(ad), beklenen) << ad.dump();
}

TEST_F(DosyaTest, BosYarimVeFazlaGovdeDepoyuBozmaz) {
    auto d = ac();
    // This file must survive all the failures below: the final count of 1 shows that they neither
    // add nor remove a record.
    ASSERT_TRUE(d->kaydet("var.txt", "x").first);
    EXPECT_EQ(d->kaydet("bos", "").second, "Dosya boş");
    EXPECT_EQ(d->kaydet_akis("a", 200 * MIB + 1, ParcaKaynagi{0, 0}).second, "Dosya çok büyük (en fazla 200 MB)");
    // Two ways to fall short of 100 bytes: yarim reports the break itself by returning false,
    // while eksik claims success after only 30 bytes.
    ParcaKaynagi yarim{3, 10, 0, true};
    EXPECT_EQ(d->kaydet_akis("a", 100, std::ref(yarim)).second, "Dosya yarım kaldı");
    ParcaKaynagi eksik{3, 10};
    EXPECT_EQ(d->kaydet_akis("a", 100, std::ref(eksik)).second, "Dosya yarım kaldı");
    // 25 bytes are announced: two pieces make 20, the third would make 30 and is refused, so
    // verilen stays at 2.
    ParcaKaynagi fazla{3, 10};
    EXPECT_EQ(d->kaydet_akis("a", 25, std::ref(fazla)).second, "Dosya çok büyük (en fazla 200 MB)");
    EXPECT_EQ(fazla.verilen, 2u);
    ParcaKaynagi hic{0, 0};
    EXPECT_EQ(d->kaydet_akis("a", std::nullopt, std::ref(hic)).second, "Dosya boş");
    EXPECT_EQ(d->liste().size(), 1u);
    EXPECT_EQ(klasor(dizin).size(), 1u) << "no half-written file stays behind";
}

TEST_F(DosyaTest, UzunluguBilinmeyenGovdeSiniriAsincaDurur) {
    auto d = ac();
    // 200 pieces fill the limit exactly and are taken; the 201st is the first one over it.
    ParcaKaynagi kaynak{201, MIB};
    auto [k, mesaj] = d->kaydet_akis("buyuk.bin", std::nullopt, std::ref(kaynak));
    EXPECT_FALSE(k);
    EXPECT_EQ(mesaj, "Dosya çok büyük (en fazla 200 MB)");
    EXPECT_EQ(kaynak.verilen, 200u) << "the piece past the limit is refused, nothing after it is asked for";
    EXPECT_TRUE(klasor(dizin).empty());
}

TEST_F(DosyaTest, DepoSiniriEnEskileriSiler) {
    auto d = ac(10 * MIB);
    std::vector<std::string> idler;
    // Ten files of 1 MiB fill the store to its limit, each a second younger than the one before,
    // so the order of eviction is known.
    for (int i = 0; i < 10; ++i) {
        ParcaKaynagi mib{1, MIB};
        idler.push_back(d->kaydet_akis("f" + std::to_string(i), MIB, std::ref(mib)).first->id);
        saat.ilerlet(1);
    }
    ParcaKaynagi uc{3, MIB};
    auto yeni = d->kaydet_akis("yeni", 3 * MIB, std::ref(uc)).first;
    ASSERT_TRUE(yeni);
    // The 3 MiB file fits only once the three oldest are gone: 10 - 3 + 3 = 10 MiB. That leaves
    // seven old files and the new one, 8 on disk.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(d->al(idler[i])) << i;
    for (int i = 3; i < 10; ++i) EXPECT_TRUE(d->al(idler[i])) << i;
    EXPECT_EQ(klasor(dizin).size(), 8u);
}

// A body in progress holds the room it announced: uploads at the same time
// cannot pass the limit together, and a refusal evicts nothing.
TEST_F(DosyaTest, SuranYuklemeYeriniBastanAyirir) {
    auto d = ac(10 * MIB);
    ParcaKaynagi bir{1, MIB};
    const auto eski = d->kaydet_akis("eski", MIB, std::ref(bir)).first;
    ASSERT_TRUE(eski);
    saat.ilerlet(1);
    std::pair<std::optional<Dosyalar::Kayit>, std::string> sigmayan, sigan, parcali;
    auto dis = d->kaydet_akis("dis", 8 * MIB, [&](const Dosyalar::Yazici& yaz) {
        // While 8 MiB are on their way: 3 more cannot be made free, 2 can
        // (the old file gives way), and a body of unknown length finds no room.
        ParcaKaynagi uc{3, MIB}, iki{2, MIB}, bilinmeyen{1, MIB};
        sigmayan = d->kaydet_akis("sigmayan", 3 * MIB, std::ref(uc));
        EXPECT_TRUE(d->al(eski->id)) << "a refused upload evicts nothing";
        sigan = d->kaydet_akis("sigan", 2 * MIB, std::ref(iki));
        saat.ilerlet(1);
        parcali = d->kaydet_akis("parcali", std::nullopt, std::ref(bilinmeyen));
        EXPECT_EQ(uc.verilen + bilinmeyen.verilen, 0u) << "refused before a byte is taken";
        const std::string parca(MIB, 'd');
        for (int i = 0; i < 8; ++i)
            if (!yaz(parca)) return false;
        return true;
    });
    EXPECT_EQ(sigmayan.second, "Dosya deposu dolu, biraz sonra yeniden deneyin");
    EXPECT_TRUE(sigan.first) << sigan.second;
    EXPECT_FALSE(d->al(eski->id));
    EXPECT_EQ(parcali.second, "Dosya deposu dolu, biraz sonra yeniden deneyin");
    ASSERT_TRUE(dis.first) << dis.second;
    // Once whole, the reservation is the file: 10 MiB stored, and a new MiB
    // evicts the one finished first.
    saat.ilerlet(1);
    ParcaKaynagi yeni{1, MIB};
    ASSERT_TRUE(d->kaydet_akis("yeni", MIB, std::ref(yeni)).first);
    EXPECT_FALSE(d->al(sigan.first->id));
    EXPECT_TRUE(d->al(dis.first->id));
    EXPECT_EQ(d->liste().size(), 2u);
}

// A body of unknown length reserves as it grows; when the room is held by
// others it stops there and leaves nothing behind.
TEST_F(DosyaTest, UzunluguBilinmeyenGovdeBuyudukceYerAyirir) {
    auto d = ac(40 * MIB);
    ParcaKaynagi otuz{30, MIB};
    const auto k = d->kaydet_akis("otuz", std::nullopt, std::ref(otuz)).first;
    ASSERT_TRUE(k);
    EXPECT_EQ(k->boy, 30 * MIB);
    saat.ilerlet(1);
    std::pair<std::optional<Dosyalar::Kayit>, std::string> ic;
    ParcaKaynagi buyuyen{40, MIB};
    auto dis = d->kaydet_akis("dis", 20 * MIB, [&](const Dosyalar::Yazici& yaz) {
        ic = d->kaydet_akis("ic", std::nullopt, std::ref(buyuyen));
        const std::string parca(MIB, 'd');
        for (int i = 0; i < 20; ++i)
            if (!yaz(parca)) return false;
        return true;
    });
    EXPECT_EQ(ic.second, "Dosya deposu dolu, biraz sonra yeniden deneyin");
    EXPECT_GT(buyuyen.verilen, 0u);
    EXPECT_LT(buyuyen.verilen, 40u);
    EXPECT_TRUE(dis.first) << dis.second;
    EXPECT_EQ(d->liste().size(), 1u);
    EXPECT_EQ(klasor(dizin).size(), 1u);
}

// The store keeps at most EN_COK_DOSYA files; one more evicts the oldest.
TEST_F(DosyaTest, DosyaSayisiSinirli) {
    auto d = ac();
    std::string ilk;
    for (std::size_t i = 0; i < Dosyalar::EN_COK_DOSYA; ++i) {
        auto k = d->kaydet("f", "x").first;
        ASSERT_TRUE(k);
        if (i == 0) ilk = k->id;
        saat.ilerlet(0.01);
    }
    EXPECT_TRUE(d->al(ilk));
    ASSERT_TRUE(d->kaydet("son", "x").first);
    EXPECT_FALSE(d->al(ilk));
    EXPECT_EQ(d->liste().size(), Dosyalar::EN_COK_DOSYA);
    EXPECT_EQ(klasor(dizin).size(), Dosyalar::EN_COK_DOSYA);
}

TEST_F(DosyaTest, BirGunlukDosyaSonrakiYuklemedeSilinir) {
    auto d = ac();
    const auto eski = d->kaydet("eski", "1").first;
    saat.ilerlet(86400.5);
    EXPECT_TRUE(d->al(eski->id)) << "no timer: it goes with the next upload";
    d->kaydet("yeni", "2");
    EXPECT_FALSE(d->al(eski->id));
    // eski is a copy of the record, so its path can still be read after the store has dropped the
    // file.
    EXPECT_FALSE(fs::exists(eski->yol));
}

TEST_F(DosyaTest, OncekiCalismaninArtiklari) {
    eski_dosya("gunluk-eski", 86400 + 60);
    eski_dosya("saatlik", 3600);
    // Goes despite being only 10 seconds old, as its suffix marks an unfinished upload. The log
    // line counts 1, so this one is not in the figure.
    eski_dosya("kesik.yarim", 10);
    fs::create_directories(dizin / "altklasor");
    auto d = ac();
    EXPECT_EQ(klasor(dizin), (std::vector<std::string>{"altklasor", "saatlik"}));
    EXPECT_EQ(satirlar, (std::vector<std::string>{"  ~ Onceki calismadan kalan 1 dosya silindi"}));
    // The hour-old file becomes 3600 + 82860 = 86460 seconds old, a minute over a day, and goes
    // with the next upload.
    saat.ilerlet(86400 - 3600 + 60);
    const auto k = d->kaydet("yeni", "x").first;
    // The id is random and may sort before or after "altklasor", so the expected list is sorted
    // like the real one.
    std::vector<std::string> beklenen{"altklasor", k->id};
    std::sort(beklenen.begin(), beklenen.end());
    EXPECT_EQ(klasor(dizin), beklenen);
}

TEST_F(DosyaTest, DizinAcilamazsaKaydedilemez) {
    // A plain file occupies the folder's path, so the folder cannot be created. Construction still
    // succeeds with one log line, and the failed kaydet() adds no second.
    test::dosya_yaz(dizin, "bir dosya, dizin degil");
    auto d = ac();
    EXPECT_EQ(d->kaydet("a", "x").second, "Dosya kaydedilemedi");
    ASSERT_EQ(satirlar.size(), 1u);
    EXPECT_TRUE(satirlar[0].starts_with("  ! Dosya dizini acilamadi (")) << satirlar[0];
}

TEST_F(DosyaTest, SilinenDizinYenidenKurulurHepsiniSilDiziniKaldirir) {
    auto d = ac();
    d->kaydet("a", "x");
    fs::remove_all(dizin);
    EXPECT_TRUE(d->kaydet("b", "y").first);
    d->hepsini_sil();
    EXPECT_FALSE(fs::exists(dizin));
    EXPECT_TRUE(d->liste().empty());
}

TEST_F(DosyaTest, IndirilenlereKopyaHicUzerineYazmaz) {
    auto d = ac();
    for (int i = 0; i < 3; ++i) {
        auto [yol, mesaj] = d->kullaniciya_indir("..\\rapor.pdf", "r" + std::to_string(i));
        ASSERT_TRUE(yol) << mesaj;
    }
    // The number goes before the extension, but a name that is just a leading dot and text has
    // none, so it goes at the end: ".bashrc (2)".
    d->kullaniciya_indir(".bashrc", "a");
    d->kullaniciya_indir(".bashrc", "b");
    const auto k = d->kaydet("not.txt", "kopya").first;
    EXPECT_EQ(d->kullaniciya_kopyala("not.txt", k->yol).first, indirme / "not.txt");
    // In byte order a space comes before a dot, which puts "rapor (2).pdf" ahead of "rapor.pdf".
    EXPECT_EQ(klasor(indirme), (std::vector<std::string>{".bashrc", ".bashrc (2)", "not.txt", "rapor (2).pdf",
                                                        "rapor (3).pdf", "rapor.pdf"}));
    EXPECT_EQ(test::dosya_oku(indirme / "rapor.pdf"), "r0");
    EXPECT_EQ(test::dosya_oku(indirme / "rapor (3).pdf"), "r2");
    EXPECT_EQ(test::dosya_oku(indirme / "not.txt"), "kopya");
}

// The downloads folder is bounded by count and by bytes, whoever filled it;
// a full folder says so and logs it, and nothing in it is touched.
TEST_F(DosyaTest, IndirilenlerKlasoruDolunca) {
    auto d = ac();
    const std::string dolu =
        "İndirilenler/Morvanta klasörü dolu (en fazla 500 dosya, 2 GB); eski dosyaları silin";
    for (std::size_t i = 1; i < Dosyalar::INDIRME_EN_COK_DOSYA; ++i)
        test::dosya_yaz(indirme / ("eski" + std::to_string(i)), "e");
    fs::create_directories(indirme / "alt");  // folders do not count
    ASSERT_TRUE(d->kullaniciya_indir("son.txt", "s").first);
    EXPECT_EQ(d->kullaniciya_indir("fazla.txt", "f"),
              (std::pair<std::optional<fs::path>, std::string>{std::nullopt, dolu}));
    EXPECT_FALSE(fs::exists(indirme / "fazla.txt"));
    EXPECT_EQ(satirlar.back(), "  ! Indirilenler klasoru dolu (500 dosya, 0 MB): dagitilan dosya kopyalanmadi");
    const auto k = d->kaydet("kopya.txt", "k").first;
    EXPECT_EQ(d->kullaniciya_kopyala("kopya.txt", k->yol).second, dolu);
    EXPECT_EQ(klasor(indirme).size(), Dosyalar::INDIRME_EN_COK_DOSYA + 1);

    // Bytes: a (sparse) file leaves one byte less than the bound.
    fs::remove_all(indirme);
    fs::create_directories(indirme);
    {
        std::ofstream(indirme / "buyuk.iso").close();
        fs::resize_file(indirme / "buyuk.iso", Dosyalar::INDIRME_SINIRI - 1);
    }
    EXPECT_TRUE(d->kullaniciya_indir("bir.txt", "1").first);
    EXPECT_EQ(d->kullaniciya_indir("iki.txt", "2").second, dolu);
    EXPECT_EQ(satirlar.back(), "  ! Indirilenler klasoru dolu (2 dosya, 2048 MB): dagitilan dosya kopyalanmadi");
    EXPECT_EQ(klasor(indirme), (std::vector<std::string>{"bir.txt", "buyuk.iso"}));
}

TEST_F(DosyaTest, IndirilenlerDoluysaYaDaAcilamazsa) {
    auto d = ac();
    test::dosya_yaz(indirme / "x.txt", "");
    // Takes the numbers 2 to 199 besides the plain name; with these 199 files present the store
    // gives up instead of counting on.
    for (int n = 2; n < 200; ++n) test::dosya_yaz(indirme / ("x (" + std::to_string(n) + ").txt"), "");
    EXPECT_EQ(d->kullaniciya_indir("x.txt", "1"), (std::pair<std::optional<fs::path>, std::string>{
                                                      std::nullopt, "Çok fazla aynı adlı dosya var"}));
    fs::remove_all(indirme);
    test::dosya_yaz(indirme, "klasor yerine dosya");
    auto [yol, mesaj] = d->kullaniciya_indir("y.txt", "1");
    EXPECT_FALSE(yol);
    EXPECT_TRUE(mesaj.starts_with("Dosya kaydedilemedi (")) << mesaj;
}

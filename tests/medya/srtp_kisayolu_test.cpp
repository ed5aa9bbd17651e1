// The packets protected past srtpenc against srtpenc's own (libsrtp, which
// is also what a browser checks them with): the same key and the same
// packets must give the same bytes.
#include "medya/gst.h"
#include "medya/srtp_kisayolu.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace morvanta::medya;

namespace {

struct Paket {
    std::uint16_t sira;
    std::uint32_t ssrc;
    int csrc = 0, uzanti = 0, dolgu = 0;  // CSRC count, extension words, padding bytes
    int yuk = 1200;
};

std::string rtp(const Paket& p) {
    std::string b;
    b += static_cast<char>(0x80 | (p.dolgu ? 0x20 : 0) | (p.uzanti ? 0x10 : 0) | p.csrc);
    b += static_cast<char>(96);
    b += static_cast<char>(p.sira >> 8);
    b += static_cast<char>(p.sira & 0xff);
    for (int i = 0; i < 4; ++i) b += static_cast<char>(p.sira * 7 >> (8 * i));  // time stamp
    for (int i = 3; i >= 0; --i) b += static_cast<char>(p.ssrc >> (8 * i));
    for (int i = 0; i < 4 * p.csrc; ++i) b += static_cast<char>(i);
    if (p.uzanti) {
        b += "\xbe\xde";
        b += static_cast<char>(0);
        b += static_cast<char>(p.uzanti);
        b.append(4 * static_cast<std::size_t>(p.uzanti), '\x11');
    }
    for (int i = 0; i < p.yuk; ++i) b += static_cast<char>(i * 31 + p.sira);
    if (p.dolgu) {
        b.append(static_cast<std::size_t>(p.dolgu - 1), '\0');
        b += static_cast<char>(p.dolgu);
    }
    return b;
}

GstBuffer* tampon(const std::string& s) {
    GstBuffer* b = gst_buffer_new_allocate(nullptr, s.size(), nullptr);
    gst_buffer_fill(b, 0, s.data(), s.size());
    return b;
}

// srtpenc's enum values.
constexpr int AES_128_ICM = 1, AES_256_ICM = 2, AUTH_NULL = 0, HMAC_SHA1_32 = 1, HMAC_SHA1_80 = 2;

struct Sonuc {
    std::vector<std::string> paketler;
    guint libsrtp_akislari = 0;  // the RTP streams libsrtp itself protected
};

// One setting of the encoder's RTP tag and the packets sent under it.
struct Adim {
    int dogrulama;
    std::vector<Paket> paketler;
};

std::string cek(GstElement* c) {
    std::string bayt;
    if (GstSample* o = gst_app_sink_try_pull_sample(GST_APP_SINK(c), 5 * GST_SECOND)) {
        GstBuffer* b = gst_sample_get_buffer(o);
        bayt.resize(gst_buffer_get_size(b));
        gst_buffer_extract(b, 0, bayt.data(), bayt.size());
        gst_sample_unref(o);
    }
    return bayt;
}

// Sends the packets through an srtpenc keyed as DTLS keys it, with or
// without the shortcut, changing the tag between steps. Each step but the
// last waits for its packets to come out; the last sends the first half of
// its packets one by one, the rest as one list, and then ends the stream.
Sonuc gecir(const std::vector<Adim>& adimlar, int sifre, bool kisayol) {
    auto boru = gst::boru_kur(
        "appsrc name=g format=time caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=H264\""
        " ! srtpenc name=e ! appsink name=c sync=false");
    auto enc = gst::oge(boru.get(), "e");
    if (kisayol) srtp_kisayolu(enc.get());
    std::string ana;
    const int uzunluk = sifre == AES_256_ICM ? 46 : 30;
    for (int i = 0; i < uzunluk; ++i) ana += static_cast<char>(0x20 + i * 3);
    GstBuffer* key = tampon(ana);
    // SRTCP is never sent without a tag.
    const int ilk = adimlar.front().dogrulama;
    g_object_set(enc.get(), "rtp-cipher", sifre, "rtcp-cipher", sifre, "rtp-auth", ilk, "rtcp-auth",
                 ilk == AUTH_NULL ? HMAC_SHA1_80 : ilk, "key", key, "random-key", FALSE, nullptr);
    gst_buffer_unref(key);
    EXPECT_NE(gst_element_set_state(boru.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    Sonuc s;
    auto g = gst::oge(boru.get(), "g");
    auto c = gst::oge(boru.get(), "c");
    for (std::size_t a = 0; a < adimlar.size(); ++a) {
        const auto& paketler = adimlar[a].paketler;
        g_object_set(enc.get(), "rtp-auth", adimlar[a].dogrulama, nullptr);
        if (a + 1 < adimlar.size()) {
            for (const auto& p : paketler) {
                gst_app_src_push_buffer(GST_APP_SRC(g.get()), tampon(rtp(p)));
                s.paketler.push_back(cek(c.get()));
            }
            continue;
        }
        const std::size_t yari = paketler.size() / 2;
        for (std::size_t i = 0; i < yari; ++i) gst_app_src_push_buffer(GST_APP_SRC(g.get()), tampon(rtp(paketler[i])));
        GstBufferList* liste = gst_buffer_list_new();
        for (std::size_t i = yari; i < paketler.size(); ++i) gst_buffer_list_add(liste, tampon(rtp(paketler[i])));
        gst_app_src_push_buffer_list(GST_APP_SRC(g.get()), liste);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(g.get()));
    for (std::string b = cek(c.get()); !b.empty(); b = cek(c.get())) s.paketler.push_back(std::move(b));

    GstStructure* ist = nullptr;
    g_object_get(enc.get(), "stats", &ist, nullptr);
    if (const GValue* a = ist ? gst_structure_get_value(ist, "streams") : nullptr) s.libsrtp_akislari = gst_value_array_get_size(a);
    if (ist) gst_structure_free(ist);
    gst_element_set_state(boru.get(), GST_STATE_NULL);
    return s;
}

Sonuc gecir(const std::vector<Paket>& paketler, int sifre, int dogrulama, bool kisayol) {
    return gecir({{dogrulama, paketler}}, sifre, kisayol);
}

}  // namespace

// A wrap of the sequence numbers (the rollover counter goes to 1) and a
// gap, as a viewer that waited for a keyframe sees, on A; B starts above
// the middle; one packet has CSRCs, an extension and padding, one has no
// payload.
const std::uint32_t A = 0x11223344, B = 0xcafe0001;
const std::vector<Paket> PAKETLER = {
    {65533, A}, {40000, B}, {65534, A}, {65535, A, 2, 3, 4}, {40001, B}, {0, A}, {1, A, 0, 0, 0, 0},
    {40002, B, 0, 1}, {9, A}, {300, A}, {40500, B}, {301, A, 0, 0, 0, 17},
};

TEST(SrtpKisayolu, PacketsMatchSrtpencByteForByte) {
    if (!gst::hazirla() || !gst::eksik({"srtpenc", "appsrc", "appsink"}).empty())
        GTEST_SKIP() << "GStreamer SRTP ogesi kurulu degil";
    for (int dogrulama : {HMAC_SHA1_32, HMAC_SHA1_80}) {
        SCOPED_TRACE(dogrulama);
        const Sonuc bizim = gecir(PAKETLER, AES_128_ICM, dogrulama, true);
        const Sonuc onun = gecir(PAKETLER, AES_128_ICM, dogrulama, false);
        ASSERT_EQ(onun.paketler.size(), PAKETLER.size());
        EXPECT_GT(onun.libsrtp_akislari, 0u);
        EXPECT_EQ(bizim.paketler, onun.paketler);
        EXPECT_EQ(bizim.libsrtp_akislari, 0u) << "srtpenc protected the packets itself";
    }
}

TEST(SrtpKisayolu, ACipherItDoesNotKnowStaysWithSrtpenc) {
    if (!gst::hazirla() || !gst::eksik({"srtpenc", "appsrc", "appsink"}).empty())
        GTEST_SKIP() << "GStreamer SRTP ogesi kurulu degil";
    const Sonuc bizim = gecir(PAKETLER, AES_256_ICM, HMAC_SHA1_80, true);
    EXPECT_EQ(bizim.paketler.size(), PAKETLER.size());
    EXPECT_EQ(bizim.paketler, gecir(PAKETLER, AES_256_ICM, HMAC_SHA1_80, false).paketler);
    EXPECT_GT(bizim.libsrtp_akislari, 0u);
}

// A change of the tag rebuilds the sender: with the same key it goes on
// from the indices it had, so after a wrap the rollover counter stays 1 and
// each step's packets are what srtpenc makes when it has sent everything
// before them under one setting. A setting it cannot follow (no tag) would
// leave the key it used to libsrtp, which starts again at index zero: those
// packets are dropped instead.
TEST(SrtpKisayolu, ARebuiltSenderGoesOnFromTheIndicesItHad) {
    if (!gst::hazirla() || !gst::eksik({"srtpenc", "appsrc", "appsink"}).empty())
        GTEST_SKIP() << "GStreamer SRTP ogesi kurulu degil";
    const std::vector<Adim> adimlar = {
        {HMAC_SHA1_80, {{65533, A}, {65534, A}, {65535, A}, {0, A}, {1, A}}},
        {HMAC_SHA1_32, {{2, A}, {3, A}}},
        {HMAC_SHA1_80, {{5, A}, {9, A}, {300, A}, {301, A}}},
        {AUTH_NULL, {{302, A}, {303, A}}},
    };
    const Sonuc bizim = gecir(adimlar, AES_128_ICM, true);
    EXPECT_EQ(bizim.libsrtp_akislari, 0u) << "libsrtp protected RTP with the key used here";

    std::vector<std::string> beklenen;
    std::vector<Paket> simdiye_dek;
    for (const auto& a : adimlar) {
        simdiye_dek.insert(simdiye_dek.end(), a.paketler.begin(), a.paketler.end());
        if (a.dogrulama == AUTH_NULL) continue;
        const Sonuc onun = gecir(simdiye_dek, AES_128_ICM, a.dogrulama, false);
        ASSERT_EQ(onun.paketler.size(), simdiye_dek.size());
        beklenen.insert(beklenen.end(), onun.paketler.end() - static_cast<std::ptrdiff_t>(a.paketler.size()), onun.paketler.end());
    }
    ASSERT_EQ(bizim.paketler.size(), beklenen.size());
    for (std::size_t i = 0; i < beklenen.size(); ++i) EXPECT_TRUE(bizim.paketler[i] == beklenen[i]) << "packet " << i;
}

// The other way round: a key libsrtp has protected packets with (here under
// a setting the shortcut cannot follow) stays with libsrtp when the setting
// changes to one it could.
TEST(SrtpKisayolu, AKeyLibsrtpUsedStaysWithIt) {
    if (!gst::hazirla() || !gst::eksik({"srtpenc", "appsrc", "appsink"}).empty())
        GTEST_SKIP() << "GStreamer SRTP ogesi kurulu degil";
    const std::vector<Adim> adimlar = {{AUTH_NULL, {{1, A}, {2, A}}}, {HMAC_SHA1_80, {{3, A}, {4, A}}}};
    const Sonuc bizim = gecir(adimlar, AES_128_ICM, true);
    EXPECT_EQ(bizim.paketler.size(), 4u);
    EXPECT_EQ(bizim.paketler, gecir(adimlar, AES_128_ICM, false).paketler);
}

// The book that keeps an encoder's SRTP indices across rebuilds of its
// sender, and each master key on the side that used it first.
#include "guvenlik/srtp_defteri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvanta;

namespace {

std::string k(int n, char tuz = 's') { return std::string(16, static_cast<char>('A' + n)) + std::string(14, tuz); }

std::vector<std::uint8_t> rtp(std::uint16_t sira, std::uint32_t ssrc = 7) {
    std::vector<std::uint8_t> p = {0x80, 96, static_cast<std::uint8_t>(sira >> 8), static_cast<std::uint8_t>(sira),
                                   0, 0, 0, 1, static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                                   static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)};
    p.resize(p.size() + 40, 0xab);
    return p;
}

// The protected packet, without its tag; empty when refused.
std::vector<std::uint8_t> korunan(srtp::Gonderici& g, std::uint16_t sira, std::uint32_t ssrc = 7) {
    const auto p = rtp(sira, ssrc);
    std::vector<std::uint8_t> c(p.size() + srtp::EN_UZUN_ETIKET);
    c.resize(g.koru(p.data(), p.size(), c.data()) ? p.size() : 0);
    return c;
}

// A key a sender here sent `sira` with, its sender closed again.
void kullanilmis(srtp::Defter& d, const std::string& ana, std::uint16_t sira = 1) {
    auto g = d.ac(ana, 10);
    ASSERT_TRUE(g);
    ASSERT_FALSE(korunan(*g, sira).empty());
    d.kapat(ana, *g);
}

}  // namespace

TEST(SrtpDefteri, ARebuiltSenderGoesOnPastTheWrap) {
    srtp::Defter d;
    srtp::Gonderici surekli(k(0), 10);
    auto g = d.ac(k(0), 10);
    ASSERT_TRUE(g);
    for (std::uint16_t s : {65534, 65535, 0, 1}) {
        ASSERT_FALSE(korunan(*g, s).empty());
        ASSERT_FALSE(korunan(surekli, s).empty());
    }
    ASSERT_FALSE(korunan(*g, 500, 9).empty()) << "a second stream";
    d.kapat(k(0), *g);
    g.reset();

    // Another tag size is another sender with the same key stream.
    auto yeni = d.ac(k(0), 4);
    ASSERT_TRUE(yeni);
    EXPECT_TRUE(korunan(*yeni, 1).empty()) << "sent before the rebuild";
    EXPECT_TRUE(korunan(*yeni, 500, 9).empty()) << "the second stream is remembered too";
    EXPECT_EQ(korunan(*yeni, 2), korunan(surekli, 2)) << "rollover counter 1, as without the rebuild";
    EXPECT_EQ(d.anahtar_sayisi(), 1u);
}

TEST(SrtpDefteri, AKeyStaysOnTheSideThatUsedIt) {
    srtp::Defter d;
    kullanilmis(d, k(0));
    EXPECT_FALSE(d.libsrtpye_verilir(k(0)));
    EXPECT_FALSE(d.libsrtpye_verilir(k(0, 't'))) << "the same master key with another salt";
    EXPECT_FALSE(d.libsrtpye_verilir(k(0) + std::string(16, 'x'))) << "the same 16 bytes under another cipher";
    EXPECT_TRUE(d.libsrtpye_verilir(k(1)));

    // Opened here but nothing sent: libsrtp may have it, and then keeps it.
    auto g = d.ac(k(2), 10);
    ASSERT_TRUE(g);
    d.kapat(k(2), *g);
    g.reset();
    EXPECT_TRUE(d.libsrtpye_verilir(k(2)));
    d.libsrtp_korudu(k(2));
    EXPECT_FALSE(d.ac(k(2), 10));

    d.libsrtp_korudu(std::string(16, 'Z') + std::string(30, 'x'));  // a 46-byte AES-256 key
    EXPECT_FALSE(d.ac(std::string(16, 'Z') + std::string(14, 's'), 10)) << "its first 16 bytes";
    EXPECT_TRUE(d.ac(k(1), 10));
}

TEST(SrtpDefteri, TheKeysItRemembersAreBounded) {
    srtp::Defter d;
    // Keys that sent nothing take no room.
    for (int i = 0; i < 20; ++i) {
        auto g = d.ac(k(i, 'q'), 10);
        ASSERT_TRUE(g) << i;
        d.kapat(k(i, 'q'), *g);
    }
    EXPECT_LE(d.anahtar_sayisi(), 1u);

    for (int i = 0; i < 7; ++i) kullanilmis(d, k(i), static_cast<std::uint16_t>(100 + i));
    d.libsrtp_korudu(k(7));
    EXPECT_EQ(d.anahtar_sayisi(), srtp::Defter::EN_COK_ANAHTAR);

    // Full: a new key is left to libsrtp, and libsrtp's new keys never come here.
    EXPECT_FALSE(d.ac(k(8), 10));
    d.libsrtp_korudu(k(9));
    EXPECT_EQ(d.anahtar_sayisi(), srtp::Defter::EN_COK_ANAHTAR);
    EXPECT_FALSE(d.ac(k(9), 10));

    // The keys it holds still go on where they stopped.
    for (int i = 0; i < 7; ++i) {
        auto g = d.ac(k(i), 10);
        ASSERT_TRUE(g) << i;
        EXPECT_TRUE(korunan(*g, static_cast<std::uint16_t>(100 + i)).empty()) << i;
        EXPECT_FALSE(korunan(*g, static_cast<std::uint16_t>(101 + i)).empty()) << i;
        d.kapat(k(i), *g);
    }
    EXPECT_FALSE(d.libsrtpye_verilir(k(3)));
}

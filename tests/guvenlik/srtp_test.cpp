// What the SRTP sender refuses. That its packets are what libsrtp makes of
// the same input is checked against GStreamer's srtpenc (tests/medya).
#include "guvenlik/srtp.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace morvanta;

namespace {

const std::string ANA(30, '\x5a');

std::vector<std::uint8_t> paket(std::uint16_t sira, std::uint32_t ssrc = 7, std::size_t yuk = 100) {
    std::vector<std::uint8_t> p = {0x80, 96, static_cast<std::uint8_t>(sira >> 8), static_cast<std::uint8_t>(sira),
                                   0, 0, 0, 1, static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                                   static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)};
    p.resize(p.size() + yuk, 0xab);
    return p;
}

std::size_t koru(srtp::Gonderici& g, const std::vector<std::uint8_t>& p) {
    std::vector<std::uint8_t> cikis(p.size() + srtp::EN_UZUN_ETIKET);
    return g.koru(p.data(), p.size(), cikis.data());
}

}  // namespace

TEST(SrtpGonderici, RefusesKeysAndTagsOfOtherSizes) {
    EXPECT_THROW(srtp::Gonderici(std::string(29, 'k'), 10), std::invalid_argument);
    EXPECT_THROW(srtp::Gonderici(std::string(46, 'k'), 10), std::invalid_argument);
    EXPECT_THROW(srtp::Gonderici(ANA, 8), std::invalid_argument);
    EXPECT_EQ(srtp::Gonderici(ANA, 4).etiket(), 4u);
}

TEST(SrtpGonderici, WhatIsNotAnRtpPacketGetsNothing) {
    struct Durum {
        const char* ad;
        std::vector<std::uint8_t> p;
    };
    auto kisa = paket(1, 7, 0);
    kisa.pop_back();
    auto surum1 = paket(1);
    surum1[0] = 0x40;
    auto csrc_tasan = paket(1, 7, 8);
    csrc_tasan[0] = 0x83;  // three CSRCs need 12 bytes, 8 are there
    auto uzanti_tasan = paket(1, 7, 8);
    uzanti_tasan[0] = 0x90;
    uzanti_tasan[12 + 3] = 2;  // two words after the extension header: 8 more bytes, 4 are there
    auto uzanti_basi_yok = paket(1, 7, 2);
    uzanti_basi_yok[0] = 0x90;
    const Durum tablo[] = {
        {"bos", {}}, {"11 bayt", kisa},
        {"surum 1", surum1}, {"CSRC tasiyor", csrc_tasan}, {"uzanti tasiyor", uzanti_tasan},
        {"uzanti basi yarim", uzanti_basi_yok},
    };
    srtp::Gonderici g(ANA, 10);
    for (const auto& d : tablo) EXPECT_EQ(koru(g, d.p), 0u) << d.ad;
    EXPECT_EQ(koru(g, paket(1, 7, 0)), 12u + 10u) << "a bare header is a packet";
}

TEST(SrtpGonderici, AnIndexIsNeverSentTwice) {
    srtp::Gonderici g(ANA, 10);
    EXPECT_EQ(koru(g, paket(100)), 112u + 10u);
    EXPECT_EQ(koru(g, paket(100)), 0u) << "again";
    EXPECT_EQ(koru(g, paket(99)), 0u) << "older";
    EXPECT_EQ(koru(g, paket(101)), 122u) << "the stream goes on";
    EXPECT_EQ(koru(g, paket(100, 8)), 122u) << "another stream has its own numbers";
}

TEST(SrtpGonderici, TheStreamsItFollowsAreBounded) {
    srtp::Gonderici g(ANA, 4);
    for (std::uint32_t s = 0; s < 16; ++s) ASSERT_GT(koru(g, paket(1, s)), 0u) << s;
    EXPECT_EQ(koru(g, paket(1, 99)), 0u);
    EXPECT_GT(koru(g, paket(2, 3)), 0u);
}

// What the SRTP sender refuses, and its cipher and key derivation against
// RFC 3711's known answers. That its packets are what libsrtp makes of the
// same input is checked against GStreamer's srtpenc (tests/medya).
#include "guvenlik/srtp.h"

#include <gtest/gtest.h>

#include <cstdio>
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

std::string onaltilik(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char iki[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(iki, sizeof iki, "%02X", p[i]);
        s += iki;
    }
    return s;
}

std::vector<std::uint8_t> baytlar(std::string_view onaltilik) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i + 1 < onaltilik.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(onaltilik.substr(i, 2)), nullptr, 16)));
    return b;
}

}  // namespace

// RFC 3711 B.2: the key stream of AES-CM under a session key from the
// offset the session salt makes, at the start and around block 0xff00.
TEST(SrtpBilinenCevaplar, AesCounterModeKeyStream) {
    const auto anahtar = baytlar("2B7E151628AED2A6ABF7158809CF4F3C");
    const auto iv = baytlar("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000");
    std::vector<std::uint8_t> akis(16 * 0xff02);
    ASSERT_TRUE(srtp::anahtar_akisi(anahtar.data(), iv.data(), akis.data(), akis.size()));
    const struct {
        std::size_t blok;
        const char* beklenen;
    } tablo[] = {
        {0x0000, "E03EAD0935C95E80E166B16DD92B4EB4"}, {0x0001, "D23513162B02D0F72A43A2FE4A5F97AB"},
        {0x0002, "41E95B3BB0A2E8DD477901E4FCA894C0"}, {0xfeff, "EC8CDF7398607CB0F2D21675EA9EA1E4"},
        {0xff00, "362B7C3C6773516318A077D7FC5073AE"}, {0xff01, "6A2CC3787889374FBEB4C81B17BA6C44"},
    };
    for (const auto& t : tablo) EXPECT_EQ(onaltilik(akis.data() + 16 * t.blok, 16), t.beklenen) << t.blok;
}

// RFC 3711 B.3: the session keys of a master key at index zero, key
// derivation rate zero.
TEST(SrtpBilinenCevaplar, KeyDerivation) {
    const auto ana = baytlar("E1F97A0D3E018BE0D64FA32C06DE4139" "0EC675AD498AFEEBB6960B3AABE6");
    srtp::OturumAnahtarlari o;
    ASSERT_TRUE(srtp::turet(std::string(ana.begin(), ana.end()), o));
    EXPECT_EQ(onaltilik(o.sifre, sizeof o.sifre), "C61E7A93744F39EE10734AFE3FF7A087");
    EXPECT_EQ(onaltilik(o.tuz, sizeof o.tuz), "30CBBC08863D8C85D49DB34A9AE1");
    EXPECT_EQ(onaltilik(o.dogrulama, sizeof o.dogrulama), "CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4");
    EXPECT_FALSE(srtp::turet(std::string(29, 'k'), o));
}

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

// A sender given the indices of an earlier one with the same key sends what
// the earlier one would have: past a wrap of the sequence numbers the
// rollover counter stays 1, and what was sent is not sent again.
TEST(SrtpGonderici, GoesOnFromTheIndicesItIsGiven) {
    srtp::Gonderici once(ANA, 10), bastan(ANA, 10);
    for (std::uint16_t s : {65534, 65535, 0, 1}) ASSERT_GT(koru(once, paket(s)), 0u) << s;
    srtp::Gonderici sonra(ANA, 10, once.akislar());
    EXPECT_EQ(koru(sonra, paket(1)), 0u) << "again";
    EXPECT_EQ(koru(sonra, paket(65535)), 0u) << "older, before the wrap";

    const auto p = paket(2);
    std::vector<std::uint8_t> a(p.size() + 10), b(p.size() + 10), c(p.size() + 10);
    ASSERT_GT(once.koru(p.data(), p.size(), a.data()), 0u);
    ASSERT_GT(sonra.koru(p.data(), p.size(), b.data()), 0u);
    ASSERT_GT(bastan.koru(p.data(), p.size(), c.data()), 0u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c) << "a fresh sender takes the rollover counter as 0";
    ASSERT_EQ(sonra.akislar().size(), 1u);
    EXPECT_EQ(sonra.akislar()[0].indeks, 0x10002u);

    std::vector<srtp::Gonderici::Akis> cok(17, {1, 1});
    EXPECT_THROW(srtp::Gonderici(ANA, 10, cok), std::invalid_argument);
}

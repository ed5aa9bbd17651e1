// The approver's table of commitments waiting for their reveal.
#include "ag/acilislar.h"
#include "ortak.h"

#include <gtest/gtest.h>

using namespace morvanta;

TEST(Acilislar, AcikTaahhutlerYerTutarBirKezAlinir) {
    ElleSaat saat;
    Acilislar t(saat);
    const auto a = t.ac("10.0.0.1", "isteyen1", "Sinif 1", 8420, "taahhut1");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id.size(), 24u);
    EXPECT_EQ(a->ac.size(), 43u);
    EXPECT_TRUE(b64_uzunlukta(a->nonce, 16));

    // Another address cannot take (nor spend) it; its own can, once.
    EXPECT_FALSE(t.al(a->id, "10.0.0.2"));
    const auto alinan = t.al(a->id, "10.0.0.1");
    ASSERT_TRUE(alinan);
    EXPECT_EQ(alinan->kimlik, "isteyen1");
    EXPECT_EQ(alinan->taahhut, "taahhut1");
    EXPECT_EQ(alinan->cift.ac, a->ac);
    EXPECT_EQ(alinan->nonce, a->nonce);
    EXPECT_FALSE(t.al(a->id, "10.0.0.1"));

    // One address holds IP_BASINA; the whole table EN_FAZLA; both free up when they lapse.
    for (std::size_t i = 0; i < Acilislar::IP_BASINA; ++i) EXPECT_TRUE(t.ac("10.0.0.1", "x", "", 0, "t"));
    EXPECT_FALSE(t.ac("10.0.0.1", "x", "", 0, "t"));
    for (std::size_t i = Acilislar::IP_BASINA; i < Acilislar::EN_FAZLA; ++i)
        EXPECT_TRUE(t.ac("10.1.0." + std::to_string(i), "x", "", 0, "t")) << i;
    EXPECT_FALSE(t.ac("10.2.0.1", "x", "", 0, "t"));
    saat.ilerlet(Acilislar::OMUR);
    EXPECT_FALSE(t.ac("10.2.0.1", "x", "", 0, "t"));
    saat.ilerlet(1);
    const auto sonra = t.ac("10.0.0.1", "x", "", 0, "t");
    EXPECT_TRUE(sonra);
    saat.ilerlet(Acilislar::OMUR + 1);
    EXPECT_FALSE(t.al(sonra->id, "10.0.0.1"));  // lapsed before its reveal
}

// Sound capture as the application starts and stops it.
#include "medya/ses_yakalayici.h"
#include "uygulama/uygulama.h"

#include "../web/web_ortak.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace morvanta;

namespace {

// A loopback that never delivers, like a suspended sink: only kes ends a read.
class SessizGiris : public platform::SesGirisi {
public:
    std::string ad() const override { return "hoparlor.monitor"; }
    bool oku(std::string&, std::string& hata) override {
        std::unique_lock l(m_);
        // The wait tests the flag, so a kes that came before the read still ends it at once.
        kosul_.wait(l, [&] { return kesildi_; });
        // False with an empty error marks an end that was asked for, not a device failure.
        hata.clear();
        return false;
    }
    void kes() override {
        std::lock_guard l(m_);
        // Set under the lock, so the change cannot fall between the reader's test of the flag and
        // its sleep and leave it waiting for good.
        kesildi_ = true;
        kosul_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable kosul_;
    bool kesildi_ = false;
};

TEST(UygulamaSesi, StartsUnlessTheStreamSaysNoSoundAndStopsWithTheApplication) {
    for (const bool ses : {true, false}) {
        SCOPED_TRACE(ses ? "ses acik" : "sessiz");
        int acilis = 0;
        // The hook sets the stream's sound flag and puts the silent device in place of a real one;
        // acilis counts how often it is opened.
        test::WebOrtami ortam({}, {}, {}, [&](Parcalar& p, Json& yayin) {
            yayin["ses"] = ses;
            p.ses_acici = [&](std::string&) {
                ++acilis;
                return std::make_unique<SessizGiris>();
            };
        });
        auto& yakalayici = ortam.uygulama().ses();
        EXPECT_EQ(yakalayici.calisiyor(), ses);
        // With sound off the device must not even be opened, not merely left unread.
        EXPECT_EQ(acilis, ses ? 1 : 0);
        const auto satirlar = ortam.gunluk();
        EXPECT_EQ(std::count(satirlar.begin(), satirlar.end(), "  * Ses yakalama     : hoparlor.monitor"),
                  ses ? 1 : 0);
        // Subscribed in both rounds, so stopping must also release a subscriber whose capture
        // never ran.
        auto abone = yakalayici.abone();
        ortam.uygulama().durdur();  // returns although the device never delivered
        EXPECT_FALSE(yakalayici.calisiyor());
        EXPECT_FALSE(abone->bagli());
    }
}

}  // namespace

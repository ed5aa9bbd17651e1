/*
 * Lets a test exercise code through the platform interfaces with no real desktop behind them.
 * Pointer, key and text calls become lines in one shared log and get a preset answer, keep-awake
 * requests are kept as plain flags, and the clipboard is a single string. Both logs are written
 * under a mutex and handed out as copies, so a test can look at them while another thread is still
 * calling.
 */
#pragma once
// Desktop stand-ins for remote control and keep-awake: they record what was
// asked of them, in order, as short text lines.
#include "platform/girdi.h"

#include <mutex>
#include <string>
#include <vector>

namespace morvanta::test {

class SahteGirdi final : public platform::Girdi {
public:
    platform::Alan alan{0, 0, 1920, 1080};
    platform::Gonderim cevap = platform::Gonderim::tamam;
    bool acik_mi = true;

    bool acik() const override { return acik_mi; }
    platform::Alan masaustu() override { return alan; }
    platform::Gonderim git(int x, int y) override { return yaz_("git " + std::to_string(x) + "," + std::to_string(y)); }
    platform::Gonderim dugme(int d, bool b) override {
        return yaz_("dugme " + std::to_string(d) + (b ? " bas" : " birak"));
    }
    platform::Gonderim teker(int dikey, int yatay) override {
        return yaz_("teker " + std::to_string(dikey) + " " + std::to_string(yatay));
    }
    // tus(13, true, false) logs "tus 13 gen birak"; without gen the middle word is dropped.
    platform::Gonderim tus(int vk, bool gen, bool b) override {
        return yaz_("tus " + std::to_string(vk) + (gen ? " gen" : "") + (b ? " bas" : " birak"));
    }
    // Logs just the number of code points and keeps the text itself in yazilan. Both lists change
    // under one lock; going through yaz_ while holding it would lock the same non-recursive mutex
    // twice.
    platform::Gonderim yazi(const std::u32string& m) override {
        std::lock_guard l(kilit_);
        yazilan.push_back(m);
        olaylar.push_back("yazi " + std::to_string(m.size()));
        return cevap;
    }
    std::vector<std::string> al() {
        std::lock_guard l(kilit_);
        return olaylar;
    }
    void temizle() {
        std::lock_guard l(kilit_);
        olaylar.clear();
        yazilan.clear();
    }

    std::mutex kilit_;
    std::vector<std::string> olaylar;
    std::vector<std::u32string> yazilan;

private:
    // The line is logged whatever cevap holds, so a call answered with a failure still shows up.
    platform::Gonderim yaz_(std::string s) {
        std::lock_guard l(kilit_);
        olaylar.push_back(std::move(s));
        return cevap;
    }
};

class SahtePano final : public platform::Pano {
public:
    std::string metin;
    std::string oku(std::size_t en_cok) override { return metin.substr(0, en_cok); }
    bool yaz(const std::string& m) override {
        metin = m;
        return true;
    }
};

class SahteUyanik final : public platform::EkranUyanik {
public:
    bool ayarla(bool u) override {
        std::lock_guard l(kilit_);
        istekler_.push_back(u);
        return cevap_;
    }
    std::vector<bool> istekler() {
        std::lock_guard l(kilit_);
        return istekler_;
    }
    void cevap(bool c) {
        std::lock_guard l(kilit_);
        cevap_ = c;
    }

private:
    std::mutex kilit_;
    std::vector<bool> istekler_;
    bool cevap_ = true;
};

}  // namespace morvanta::test

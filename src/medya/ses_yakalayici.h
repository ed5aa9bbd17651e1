#pragma once
// What the PC plays through its speakers, captured once and handed to every
// listener (each WebRTC viewer's audio track) through a queue of its own.
// Nothing is recorded or written anywhere.
//
// One thread, "ses", waits on the platform's loopback stream and gives each
// 20 ms block to every subscriber. A stop must not hang on that wait: the
// platform's read returns at once when told to (platform::SesGirisi::kes), so
// durdur() returns within one block even while the output device is
// suspended and delivers nothing.
#include "cekirdek/gunluk.h"
#include "cekirdek/kilit.h"
#include "platform/ses.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace morvanta::medya {

// One block of sound, shared by every queue that holds it (never copied per
// listener): KARE × KANAL signed 16-bit little-endian samples.
using SesBlogu = std::shared_ptr<const std::string>;

class SesYakalayici;

// One listener's queue. Made by SesYakalayici::abone(); any thread.
class Abone {
public:
    explicit Abone(SesYakalayici* sahip) : sahip_(sahip) {}
    Abone(const Abone&) = delete;
    Abone& operator=(const Abone&) = delete;

    // Adds a block without waiting; a full queue loses its oldest block.
    // Ignored once the subscriber is unregistered.
    void yaz(SesBlogu veri) EXCLUDES(kilit_);
    // The next block to play: waits up to zaman_asimi seconds for one, and
    // gives SESSIZLIK when none came. A reader more than GERI_KALMA blocks
    // behind skips forward to the newest GERI_KALMA. Never null.
    SesBlogu oku(double zaman_asimi = 0.5) EXCLUDES(kilit_);
    // Unregisters from the capture; a read waiting now, and every later
    // one, gives silence at once (the reader is going away).
    void kapat() EXCLUDES(kilit_);
    // False once unregistered (kapat, abone_sil or the capture's durdur).
    bool bagli() const EXCLUDES(kilit_);

private:
    friend class SesYakalayici;
    // The capture let go of it: drops what is queued and takes nothing more.
    void ayril_() EXCLUDES(kilit_);

    // kilit_ guards the queue and the owner; readers wait on geldi_. kapat()
    // calls the owner with it held, so it is taken before the owner's lock.
    mutable Kilit kilit_;
    std::condition_variable geldi_;
    std::deque<SesBlogu> kuyruk_ GUARDED_BY(kilit_);
    SesYakalayici* sahip_ GUARDED_BY(kilit_);  // null once unregistered
    bool kapandi_ GUARDED_BY(kilit_) = false;  // kapat() was called
};

class SesYakalayici {
public:
    static constexpr int ORNEK_HIZ = 48000;
    static constexpr int KANAL = 2;
    static constexpr int KARE = 960;
    static constexpr std::size_t KUYRUK = 25;
    static constexpr std::size_t GERI_KALMA = 8;
    static constexpr std::size_t BLOK = KARE * KANAL * 2;  // bytes
    static_assert(BLOK == platform::SesGirisi::BLOK);
    // One block of silence: BLOK zero bytes, one object for every reader.
    static inline const SesBlogu SESSIZLIK = std::make_shared<const std::string>(BLOK, '\0');

    using GirisAcici = std::function<std::unique_ptr<platform::SesGirisi>(std::string& hata)>;

    // `ac` opens the loopback stream (default: the platform's default output
    // device); `kutuphane` says whether the facility exists at all.
    explicit SesYakalayici(Gunluk gunluk = varsayilan_gunluk(), GirisAcici ac = {},
                           bool kutuphane = platform::ses_kutuphanesi_var());
    ~SesYakalayici();  // durdur()
    SesYakalayici(const SesYakalayici&) = delete;
    SesYakalayici& operator=(const SesYakalayici&) = delete;

    bool acik() const { return kutuphane_; }
    // Opens the stream and starts the "ses" thread; true on success. A failure
    // is logged once and leaves capture off. basla and durdur belong to the
    // owner's thread.
    bool basla() EXCLUDES(abone_kilit_);
    // Stops capture, waits for the thread and drops every subscriber; the
    // subscriber objects still held elsewhere read silence from then on.
    void durdur() EXCLUDES(abone_kilit_);
    bool calisiyor() const { return calisiyor_.load(); }
    std::string cihaz_ad() const EXCLUDES(abone_kilit_);

    // A new subscriber, already registered. Any thread.
    std::shared_ptr<Abone> abone() EXCLUDES(abone_kilit_);
    // Unregisters it (and forgets it as the default one). Any thread.
    void abone_sil(const std::shared_ptr<Abone>& a) EXCLUDES(abone_kilit_);
    // One block through the capture's own subscriber, made on first use.
    SesBlogu oku(double zaman_asimi = 0.5) EXCLUDES(abone_kilit_);

    std::size_t abone_sayisi() const EXCLUDES(abone_kilit_);

private:
    friend class Abone;
    // Takes the subscriber out of the list; true when it was there.
    bool listeden_cikar_(const Abone* a) EXCLUDES(abone_kilit_);
    void dongu_();  // the "ses" thread

    const Gunluk gunluk_;
    const GirisAcici ac_;
    const bool kutuphane_;

    // abone_kilit_ guards the subscribers, the default one and the device
    // name. Blocks are delivered to a copy of the list, outside the lock, so
    // registering never waits for a delivery.
    mutable Kilit abone_kilit_;
    std::vector<std::shared_ptr<Abone>> aboneler_ GUARDED_BY(abone_kilit_);
    std::shared_ptr<Abone> varsayilan_ GUARDED_BY(abone_kilit_);
    std::string cihaz_ad_ GUARDED_BY(abone_kilit_);

    std::atomic<bool> calisiyor_{false};
    std::atomic<bool> dur_{false};
    // The owner's thread sets both in basla and clears them in durdur, with
    // the "ses" thread not running; that thread only reads through giris_
    // (and kes() may reach it from durdur meanwhile).
    std::unique_ptr<platform::SesGirisi> giris_;
    std::thread is_;
};

}  // namespace morvanta::medya

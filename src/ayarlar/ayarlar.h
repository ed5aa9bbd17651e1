#pragma once
// All persistent state of one installation: one JSON file in the per-user
// data directory. Getters hand out copies; setters never save; the caller
// changes, then calls kaydet. One lock covers every operation and every
// save; any thread may call.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace morvanta {

inline constexpr std::string_view DOSYA_ADI = "ayarlar.json";
inline constexpr int TURN_OMRU = 43200;
// The product's public STUN server; installations may list their own.
inline constexpr std::string_view VARSAYILAN_STUN = "stun:stun.morvanta.net:3478";

Json varsayilan_yayin();
Json varsayilan_wan();

class Ayarlar {
public:
    struct Yukleme;

    // Loads the file, creates it on first run, sets an unreadable one aside.
    // `pin_uret`: give an installation without a PIN its first-run PIN now
    // (ilk_pin_ver); without it the PIN waits for a start that can show it.
    static Yukleme yukle(std::optional<std::filesystem::path> yol = {},
                         const Gunluk& gunluk = varsayilan_gunluk(), bool pin_uret = true);
    // A new PIN, stored and saved, when there is none yet; else nothing.
    std::optional<std::string> ilk_pin_ver();

    // Rewrites the whole file atomically, mode 0600. Throws on failure and
    // leaves the previous file intact.
    void kaydet();
    Json sozluk() const;
    const std::filesystem::path& yol() const { return yol_; }

    std::string cihaz_id() const;
    std::string ad() const;
    void ad(const std::string& deger);
    int port() const;
    void port(int deger);
    std::string ag_anahtari() const;
    void ag_anahtari(const std::string& deger);
    std::string pin_ozet() const;
    std::string guvenlik() const;
    void guvenlik(const std::string& deger);
    bool oda_kodu() const;
    void oda_kodu(bool deger);
    long long son_duyuru() const;
    void son_duyuru(const Json& deger);
    bool https() const;
    void https(bool deger);
    Json esler() const;
    Json makineler() const;
    Json katilim() const;
    Json isletme() const;
    Json wan() const;
    Json yayin() const;

    void pin_degistir(const std::string& pin);
    bool es_ekle(const std::string& adres);
    bool es_sil(const std::string& adres);
    void makine_yaz(const std::string& kimlik, const Json& kayit);
    bool makine_sil(const std::string& kimlik);
    void katilim_yaz(const Json& kayit);
    void wan_guncelle(const Json& degerler);
    void isletme_guncelle(const Json& degerler);
    void acik_oturum_yaz(const Json& oturum);
    void yayin_guncelle(const Json& degerler);

    // Who an ICE list is for. A page that anybody may open (the meeting
    // page, a guest's presenting page) lists the TURN server only with
    // credentials derived from turn_sirri, which expire; the fixed user name
    // and password stay with sessions and this program's own WebRTC stack.
    enum class BuzAlicisi { oturum, herkes };
    // ICE servers for browsers and the WebRTC stack; empty unless wide-area
    // mode is on. TURN credentials are derived afresh on every call.
    Json buz_sunuculari(const Saat& saat = sistem_saati(), BuzAlicisi alici = BuzAlicisi::oturum) const;

private:
    Ayarlar(std::filesystem::path yol, Json veri) : yol_(std::move(yol)), veri_(std::move(veri)) {}
    Json uye_(const char* ad) const REQUIRES(kilit_);  // copy of a member or null
    Json birlesik_(const char* ad, const Json& varsayilan) const EXCLUDES(kilit_);

    const std::filesystem::path yol_;
    // kilit_ guards veri_ and is held through every save of the file.
    mutable Kilit kilit_;
    Json veri_ GUARDED_BY(kilit_);
};

struct Ayarlar::Yukleme {
    std::unique_ptr<Ayarlar> ayarlar;
    std::optional<std::string> ilk_pin;  // only when a PIN was generated now
};

// Time-limited TURN credentials (user name, credential) as TURN servers with
// a shared secret expect them.
std::pair<std::string, std::string> turn_kimligi(const std::string& sir, long long omur = TURN_OMRU,
                                                 const Saat& saat = sistem_saati(),
                                                 const std::string& kullanici = "");

}  // namespace morvanta

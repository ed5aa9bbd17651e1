#pragma once
// The enrolment code: a short-lived code with which many machines pair with
// this one without anybody approving each of them. One code at a time,
// kept in the settings section "katilim" (kod, bitis, kalan) so that it
// survives a restart; an empty section means no code. Any thread may call.
#include "cekirdek/gunluk.h"
#include "cekirdek/json.h"
#include "cekirdek/kilit.h"
#include "cekirdek/saat.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvanta {
class Ayarlar;

class Katilim {
public:
    static constexpr double VARSAYILAN_SURE = 3600.0;  // seconds
    static constexpr int VARSAYILAN_ADET = 50;         // machines
    static constexpr double EN_KISA_SURE = 60.0, EN_UZUN_SURE = 86400.0;
    static constexpr int EN_AZ_ADET = 1, EN_COK_ADET = 500;
    static constexpr int KOD_UZUNLUK = 5;  // groups of 4 characters
    static constexpr std::string_view ABECE = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

    // `ayarlar` must outlive this object.
    explicit Katilim(Ayarlar& ayarlar, const Saat& saat = sistem_saati(), Gunluk gunluk = varsayilan_gunluk());
    Katilim(const Katilim&) = delete;
    Katilim& operator=(const Katilim&) = delete;

    // A new code replacing any earlier one (which stops working at once),
    // stored and saved. `sure` (seconds) is clamped to EN_KISA_SURE ..
    // EN_UZUN_SURE and `adet` to EN_AZ_ADET .. EN_COK_ADET; a number or a
    // text holding one converts, and when either does not convert both take
    // their defaults. Returns a copy of the stored record.
    Json uret(const Json& sure = Json(VARSAYILAN_SURE), const Json& adet = Json(VARSAYILAN_ADET))
        EXCLUDES(kilit_);
    // {"acik": false}, or acik true with kod, kalan and kalan_sure (whole
    // seconds until expiry).
    Json durum() const;
    // Removes the code, saves; always true.
    bool iptal() EXCLUDES(kilit_);
    // Whether `kod` (as typed) is the current code, open and not used up.
    // Spends nothing.
    bool gecerli_mi(std::string_view kod) const;
    // Checks and spends one use in one step: concurrent callers never spend
    // more uses than there were. True when a use was spent.
    bool kullan(std::string_view kod) EXCLUDES(kilit_);
    // The same for a proof made with the code instead of the code itself:
    // `kanit` is asked whether a proof matches the stored code (it must
    // not block: it runs under the lock). Returns the code when a use was
    // spent, so that the caller can prove it knows the code in turn.
    std::optional<std::string> kanitla(const std::function<bool(const std::string& kod)>& kanit)
        EXCLUDES(kilit_);

    // Upper case, letters and digits only, in groups of 4 joined by "-".
    static std::string kod_duzelt(std::string_view yazilan);
    // KOD_UZUNLUK groups of 4 characters of ABECE, each drawn uniformly by
    // the cryptographic random source.
    static std::string kod_uret();

    // A failed save of the settings is logged; the change stays in memory
    // and in the settings and reaches the file with the next save.

private:
    struct Kayit;
    bool gecerli_(const Kayit& k, std::string_view kod) const;
    void kaydet_();

    Ayarlar& ayarlar_;
    const Saat& saat_;
    Gunluk gunluk_;
    // kilit_ makes each change of the stored record one step (read, decide,
    // write): a use is never spent on a record that was replaced meanwhile.
    // The settings' lock is taken inside it; the file is saved outside it.
    Kilit kilit_;
};

}  // namespace morvanta

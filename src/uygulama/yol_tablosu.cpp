#include "uygulama/yol_tablosu.h"

#include "ag/ekran_uclari.h"
#include "ag/es_uclari.h"
#include "ag/eslesme_uclari.h"
#include "ag/katilim_uclari.h"
#include "ag/kesif_uclari.h"
#include "ag/sinyal_uclari.h"
#include "isbirligi/isbirligi_uclari.h"
#include "istasyon/istasyon_uclari.h"
#include "medya/akis_uclari.h"
#include "medya/pencere_uclari.h"
#include "web/giris_uclari.h"
#include "web/sayfalar.h"

namespace morvanta {

web::Yollar yol_tablosu(ProgramUclari& uclar) {
    using enum web::Erisim;
    using namespace web;
    const auto ag_ucu = baglayici(uclar.ag);
    const auto medya_ucu = baglayici(uclar.medya);
    const auto tarama_ucu = baglayici(uclar.tarama);
    const auto isb_ucu = baglayici(uclar.isbirligi);
    using namespace isbirligi;
    const auto istasyon_ucu = baglayici(uclar.istasyon);
    const auto kontrol_ucu = baglayici(uclar.kontrol);
    const std::vector<std::string_view> AKIS{"akis"}, ANLIK{"anlik"}, KAYIT{"kayit"},
        MISAFIR{"misafir"}, KAYIT_TOPLANTI{"kayit", "toplanti"},
        SINYAL{"kayit", "toplanti", "misafir"};
    return Yollar({
        // Pages, sign-in and pictures
        {"GET", "/", oturum, {}, false, izle_sayfasi},
        {"GET", "/panel", oturum, {}, false, panel_sayfasi},
        {"GET", "/onay", oturum, {}, false, onay_sayfasi},
        {"GET", "/kurulum", oturum, {}, false, kurulum_sayfasi},
        {"GET", "/yonetim", yonetici, {}, false, yonetim_sayfasi},
        {"GET", "/toplanti", acik, {}, false, isb_ucu(toplanti_sayfasi)},
        {"GET", "/sun", acik, {}, false, sun_sayfasi},
        {"GET", "/yardim", oturum, {}, false, yardim_sayfasi},
        {"GET", "/giris", acik, {}, false, giris_sayfasi},
        {"GET", "/stream.mjpg", bilet_ya_da_oturum, AKIS, false, medya_ucu(medya::mjpeg_akisi)},
        {"GET", "/anlik.jpg", bilet_ya_da_oturum, ANLIK, false, medya_ucu(medya::anlik_kare)},
        {"GET", "/qr.svg", acik, {}, false, karekod},
        {"GET", "/saglik", acik, {}, false, saglik},
        {"GET", "/api/kurulum", yonetici, {}, false, kurulum_bilgisi},
        {"GET", "/api/oda", oturum, {}, false, oda_durumu},
        {"POST", "/api/giris", acik, {}, false, giris},
        {"POST", "/api/cikis", oturum, {}, false, cikis},
        {"POST", "/api/ayar", oturum, {}, false, ad_degistir},
        {"POST", "/api/oda", yonetici, {}, false, oda_ayarla},
        {"POST", "/api/kurulum/pin", yonetici, {}, false, kurulum_pin_yenile},
        {"POST", "/api/pin", oturum, {}, false, pin_degistir},
        // Signalling and guests
        {"GET", "/api/sinyal", bilet_ya_da_oturum, SINYAL, false, ag_ucu(sinyal_oku)},
        {"POST", "/api/sinyal", bilet_ya_da_oturum, SINYAL, false, ag_ucu(sinyal_yolla)},
        {"POST", "/api/misafir", acik, {}, false, ag_ucu(misafir_kaydet)},
        {"POST", "/api/misafir/ayril", bilet_ya_da_oturum, MISAFIR, false, ag_ucu(misafir_ayril)},
        // Screens and mirroring
        {"GET", "/api/yerel", imzali, {}, false, ag_ucu(yerel_ozet)},
        {"GET", "/api/cihazlar", bilet_ya_da_oturum, MISAFIR, false, ag_ucu(cihaz_listesi)},
        {"GET", "/api/atama", bilet_ya_da_oturum, KAYIT, false, ag_ucu(atama_bekle)},
        {"POST", "/api/kayit", bilet_ya_da_oturum, KAYIT, false, ag_ucu(ekran_kaydet)},
        {"POST", "/api/ad", bilet_ya_da_oturum, KAYIT, false, ag_ucu(ekran_adlandir)},
        {"POST", "/api/yansit", bilet_ya_da_oturum, MISAFIR, false, ag_ucu(yansit)},
        {"POST", "/api/uygula", imzali, {}, false, ag_ucu(paket_uygula)},
        {"POST", "/api/istek", imzali, {}, false, ag_ucu(yayin_istegi)},
        {"POST", "/api/yayin/karar", bilet_ya_da_oturum, KAYIT, false, ag_ucu(yayin_karari)},
        // External sources
        {"POST", "/api/kaynak", bilet_ya_da_oturum, KAYIT},
        {"POST", "/api/kaynak/nabiz", bilet_ya_da_oturum, KAYIT},
        {"POST", "/api/kaynak/ayril", bilet_ya_da_oturum, KAYIT},
        {"GET", "/dis.mjpg", bilet_ya_da_oturum, AKIS},
        {"GET", "/dis.jpg", bilet_ya_da_oturum, ANLIK},
        // Windows and remote control
        {"GET", "/api/pencereler", oturum, {}, false, medya_ucu(medya::pencere_listesi)},
        {"POST", "/api/pencereler", oturum, {}, false, medya_ucu(medya::pencere_secimi)},
        {"POST", "/api/kontrol/kes", oturum, {}, false, kontrol_ucu(kontrol::kontrol_kes)},
        // Meetings, chat and files
        {"GET", "/api/sohbet", bilet_ya_da_oturum, KAYIT_TOPLANTI, false, isb_ucu(sohbet_bekle)},
        {"POST", "/api/sohbet", bilet_ya_da_oturum, KAYIT_TOPLANTI, false, isb_ucu(sohbet_yaz)},
        {"GET", "/api/toplanti", bilet_ya_da_oturum, KAYIT_TOPLANTI, false, isb_ucu(toplanti_bekle)},
        {"GET", "/api/toplantilar", oturum, {}, false, isb_ucu(toplanti_odalari)},
        {"POST", "/api/toplanti/katil", acik, {}, false, isb_ucu(toplanti_katil)},
        {"POST", "/api/toplanti/nabiz", bilet_ya_da_oturum, KAYIT_TOPLANTI, false, isb_ucu(toplanti_nabiz)},
        {"POST", "/api/toplanti/yonet", bilet_ya_da_oturum, KAYIT_TOPLANTI, false, isb_ucu(toplanti_yonet)},
        {"POST", "/api/toplanti/ayril", bilet_ya_da_oturum, KAYIT_TOPLANTI, false, isb_ucu(toplanti_ayril)},
        {"POST", "/api/dosya", bilet_ya_da_oturum, KAYIT_TOPLANTI, false, isb_ucu(dosya_yukle), true},
        {"GET", "/api/dosya/", oturum, {}, true, isb_ucu(dosya_indir)},
        {"GET", "/api/dosyalar", oturum, {}, false, isb_ucu(dosya_listesi)},
        // Station management
        {"GET", "/api/isletme", imzali_ya_da_yonetici, {}, false, istasyon_ucu(isletme_durumu)},
        {"GET", "/api/denetim", imzali_ya_da_yonetici, {}, false, istasyon_ucu(denetim_oku)},
        {"GET", "/api/rapor", imzali_ya_da_yonetici, {}, false, istasyon_ucu(rapor)},
        {"POST", "/api/isletme/ayar", imzali_ya_da_yonetici, {}, false, istasyon_ucu(isletme_ayarla)},
        {"POST", "/api/oturum/basla", imzali_ya_da_yonetici, {}, false, istasyon_ucu(istasyon_komutu)},
        {"POST", "/api/oturum/uzat", imzali_ya_da_yonetici, {}, false, istasyon_ucu(istasyon_komutu)},
        {"POST", "/api/oturum/bitir", imzali_ya_da_yonetici, {}, false, istasyon_ucu(istasyon_komutu)},
        {"POST", "/api/kilit", imzali_ya_da_yonetici, {}, false, istasyon_ucu(istasyon_komutu)},
        {"POST", "/api/mesaj", imzali_ya_da_yonetici, {}, false, istasyon_ucu(istasyon_komutu)},
        {"POST", "/api/guc", imzali_ya_da_yonetici, {}, false, istasyon_ucu(istasyon_komutu)},
        {"POST", "/api/istasyon/dosya", yonetici, {}, false, istasyon_ucu(istasyon_dosya)},
        {"POST", "/api/istasyon/oturum", yonetici, {}, false, istasyon_ucu(istasyon_oturum)},
        {"POST", "/api/istasyon/kilit", yonetici, {}, false, istasyon_ucu(istasyon_kilit)},
        {"POST", "/api/istasyon/mesaj", yonetici, {}, false, istasyon_ucu(istasyon_mesaj)},
        {"POST", "/api/istasyon/guc", yonetici, {}, false, istasyon_ucu(istasyon_guc)},
        {"POST", "/api/istasyon/uyandir", yonetici, {}, false, ag_ucu(istasyon_uyandir)},
        // Relay, enrolment, discovery and pairing
        {"GET", "/api/wan", yonetici},
        {"POST", "/api/wan", yonetici},
        {"GET", "/api/katilim", yonetici, {}, false, ag_ucu(katilim_durumu)},
        {"POST", "/api/katilim", yonetici, {}, false, ag_ucu(katilim_ayarla)},
        {"POST", "/api/es", oturum, {}, false, ag_ucu(es_ekle)},
        {"POST", "/api/es-sil", oturum, {}, false, ag_ucu(es_sil)},
        {"POST", "/api/kanit", acik, {}, false, ag_ucu(kanit_ver)},
        {"GET", "/api/eslesme", oturum, {}, false, ag_ucu(eslesme_listesi)},
        {"GET", "/api/esler", oturum, {}, false, ag_ucu(es_listesi)},
        {"POST", "/api/eslesme/iste", acik, {}, false, ag_ucu(eslesme_iste)},
        {"POST", "/api/eslesme/durum", acik, {}, false, ag_ucu(eslesme_durum)},
        {"POST", "/api/eslesme/karar", yonetici, {}, false, ag_ucu(eslesme_karar)},
        {"POST", "/api/es/iste", acik, {}, false, ag_ucu(es_iste)},
        {"POST", "/api/es/acikla", acik, {}, false, ag_ucu(es_acikla)},
        {"POST", "/api/es/durum", acik, {}, false, ag_ucu(es_durum)},
        {"POST", "/api/es/baslat", yonetici, {}, false, ag_ucu(es_baslat)},
        {"POST", "/api/es/bekle", oturum, {}, false, ag_ucu(es_bekle)},
        {"POST", "/api/es/kaldir", oturum, {}, false, ag_ucu(es_kaldir)},
        // Network scan and updates
        {"GET", "/api/agdakiler", oturum, {}, false, tarama_ucu(tarama::agdakiler)},
        {"POST", "/api/tara", oturum, {}, false, tarama_ucu(tarama::tara_baslat)},
        {"GET", "/api/guncelleme", oturum},
        {"POST", "/api/guncelleme/kur", yonetici},
    });
}

}  // namespace morvanta

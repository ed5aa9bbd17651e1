#include "isbirligi/isbirligi_uclari.h"

#include "ag/uye.h"
#include "ayarlar/ayarlar.h"
#include "ayarlar/kendi.h"
#include "cekirdek/utf8.h"
#include "guvenlik/guvenlik.h"
#include "guvenlik/kripto.h"
#include "isbirligi/dosyalar.h"
#include "isbirligi/sohbet.h"
#include "isbirligi/toplantilar.h"
#include "medya/sinyal.h"
#include "web/baglam.h"
#include "web/istek.h"
#include "web/kodlama.h"
#include "web/sayfalar.h"
#include "web/yetki.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvanta::isbirligi {
namespace {

using ag_ic::uye;

void toplanti_kapali(web::Istek& r) { r._json(Json{{"tamam", false}, {"mesaj", "Toplanti kapali"}}, 503); }


// A header as text: percent-decoded when `coz`, repaired UTF-8, without
// control and format characters (a sender's name shows in the chat and the
// audit log as it reads), at most `en_fazla` characters.
std::string baslik_metni(web::Istek& r, const char* ad, bool coz, std::size_t en_fazla) {
    const auto b = r.baslik(ad);
    if (!b) return {};
    return metin_temizle(gorunmezleri_at(coz ? web::yuzde_coz(*b) : std::string(*b)), en_fazla, "");
}

std::string makine(web::Istek& r) { return web::makine_adi(r); }

// This PC's own id names its broadcaster's box: never a participant's.
std::string kendi_id(web::Istek& r) {
    const auto& b = r.baglam();
    return b.cihaz_kimligi();
}

// The name of the meeting ticket the request presents (Sinyal::bilet_sahibi,
// the name the room and the mailbox know it by), if it presents one.
std::optional<std::string> bilet_adi(web::Istek& r) {
    if (!web::biletli(r, "toplanti")) return std::nullopt;
    return medya::Sinyal::bilet_sahibi(ag_ic::sorgu_degeri(r._sorgu(), "bilet").value_or(""));
}

// Who acts, to the meeting registry and the mailbox: trusted with a real
// session; otherwise the holder of the meeting ticket it presents, who acts
// only as the participant that ticket was issued with. Absent with neither:
// a screen's ticket, the open mode or a room-code session are nobody's
// participant.
std::optional<std::string> yapan(web::Istek& r) {
    if (web::yonetici_mi(r)) return std::string(Toplantilar::GUVENILIR);
    return bilet_adi(r);
}

void yetkisiz(web::Istek& r) { r._json(Json{{"hata", "yetkisiz"}}, 403); }

// The sender of a chat message or a file notice is who the server knows the
// caller to be, never what the request says: the participant of the meeting
// ticket (in that meeting's room), a real session as this machine, anybody
// else as nobody in particular. Absent for a meeting ticket that is nobody's
// in the room, or that names another participant or another room.
struct Gonderen {
    std::string kim = "Bilinmeyen", kimlik, oda;
};

std::optional<Gonderen> gonderen(IsbirligiUclari& u, web::Istek& r, const std::string& oda_metni,
                                 const std::string& kimlik_metni) {
    const Json oda = oda_metni.empty() ? Json() : Json(oda_metni);
    const auto bilet = bilet_adi(r);
    const auto katilimci = bilet && u.toplantilar ? u.toplantilar->bilet_katilimcisi(oda, *bilet) : std::nullopt;
    Gonderen g{.oda = oda_metni.empty() ? Sohbet::GENEL : oda_metni};
    if (katilimci) {
        const std::string toplanti_odasi = Toplantilar::oda_temizle(oda);
        if ((!oda_metni.empty() && oda_metni != toplanti_odasi) ||
            (!kimlik_metni.empty() && kimlik_metni != katilimci->id))
            return std::nullopt;
        return Gonderen{katilimci->ad, katilimci->id, toplanti_odasi};
    }
    if (web::yonetici_mi(r)) g.kim = makine(r);
    else if (bilet) return std::nullopt;
    return g;
}

}  // namespace

std::string toplanti_adresi(web::Istek& r, const std::string& konak) {
    const auto& b = r.baglam();
    const std::string adres = konak.empty() ? b.yerel_ipler->ilk() : konak;
    if (b.guvenli_port) return "https://" + adres + ":" + std::to_string(b.guvenli_port) + "/toplanti";
    return "http://" + adres + ":" + std::to_string(b.port) + "/toplanti";
}

void toplanti_sayfasi(IsbirligiUclari&, web::Istek& r, const Json&) {
    const auto& b = r.baglam();
    std::string konak(r.baslik("Host").value_or(""));
    if (konak.empty()) konak = "127.0.0.1:" + std::to_string(b.port);
    const std::string ad = konak.substr(0, konak.find(':'));
    // Anybody may open the meeting page: without a session it lists no fixed TURN password.
    const auto alici = web::oturumlu(r) ? Ayarlar::BuzAlicisi::oturum : Ayarlar::BuzAlicisi::herkes;
    Json ayar{{"buzSunuculari", b.ayarlar.buz_sunuculari(b.saat, alici)},
              {"davetAdresi", toplanti_adresi(r, ad)},
              {"guvenliAdres", b.guvenli_port ? "https://" + (ad.empty() ? b.yerel_ipler->ilk() : ad) + ":" +
                                                    std::to_string(b.guvenli_port) + "/toplanti"
                                              : std::string()},
              {"konak", konak}};
    r._yanit(web::sayfa("toplanti.html", ayar));
}

void toplanti_katil(IsbirligiUclari& u, web::Istek& r, const Json& g) {
    if (!u.toplantilar) return toplanti_kapali(r);
    const auto& b = r.baglam();
    const std::string ip = r.istemci_ip();
    const std::string bilet = guvenlik::sahipli_bilet_uret(b.ayarlar.ag_anahtari(), "toplanti", b.saat);
    const std::string sahibi = medya::Sinyal::bilet_sahibi(bilet);
    // The ticket the page had before proves that the id (and its box) are
    // still its own.
    const Json& eski = uye(g, "bilet");
    const std::string onceki = eski.is_string() && !eski.get_ref<const std::string&>().empty()
                                   ? medya::Sinyal::bilet_sahibi(eski.get_ref<const std::string&>())
                                   : "";
    const Json& oda = uye(g, "oda");
    const Json& ad = uye(g, "ad");
    // This PC's id and the ids made from it (its own watch page's) belong
    // to its broadcaster and its screen, even before their boxes exist.
    const std::string kendi = kendi_id(r);
    const Json id = !kendi.empty() && metin_olarak(uye(g, "id")).starts_with(kendi) ? Json() : uye(g, "id");
    auto [ben, ret] = u.toplantilar->katil(oda, ad, id, ip, sahibi, onceki);
    if (!ben) return r._json(Json{{"tamam", false}, {"mesaj", ret}}, 409);
    if (u.sinyal) {
        // The participant's box goes with the ticket. A box somebody else
        // holds (a guest's, a screen's, a viewer's) is never handed over:
        // the participant takes a fresh id instead.
        auto k = u.sinyal->sahip_ata(ben->id, sahibi, onceki, ip);
        if (k == medya::Sinyal::Kullanim::yetkisiz) {
            u.toplantilar->ayril(oda, ben->id, sahibi);
            std::tie(ben, ret) = u.toplantilar->katil(oda, ad, Json(), ip, sahibi, {});
            if (!ben) return r._json(Json{{"tamam", false}, {"mesaj", ret}}, 409);
            k = u.sinyal->sahip_ata(ben->id, sahibi, {}, ip);
        }
        if (k != medya::Sinyal::Kullanim::tamam) {
            u.toplantilar->ayril(oda, ben->id, sahibi);
            return r._json(Json{{"hata", "sinyal kutusu siniri"}}, 429);
        }
    }
    r._json(Json{{"tamam", true}, {"ben", ben->tam()}, {"bilet", bilet}});
}

// A meeting ticket reads only the list of the room it is in.
void toplanti_bekle(IsbirligiUclari& u, web::Istek& r, const Json&) {
    if (!u.toplantilar) return toplanti_kapali(r);
    const auto sorgu = r._sorgu();
    const auto oda_metni = ag_ic::sorgu_degeri(sorgu, "oda");
    const Json oda = oda_metni ? Json(*oda_metni) : Json();
    if (!web::oturumlu(r) && !web::biletli(r, "kayit")) {
        const auto bilet = bilet_adi(r);
        if (!bilet || !u.toplantilar->bilet_katilimcisi(oda, *bilet)) return yetkisiz(r);
    }
    const auto y = u.toplantilar->bekle(oda, ag_ic::surum_degeri(sorgu));
    r._json(Json{{"surum", y.surum}, {"katilimcilar", y.katilimcilar}});
}

void toplanti_nabiz(IsbirligiUclari& u, web::Istek& r, const Json& g) {
    if (!u.toplantilar) return toplanti_kapali(r);
    const auto ben = yapan(r);
    if (!ben) return yetkisiz(r);
    const auto e = u.toplantilar->nabiz(uye(g, "oda"), uye(g, "id"), uye(g, "durum"), *ben);
    if (e == Toplantilar::Erisim::yetkisiz) return yetkisiz(r);
    r._json(Json{{"tamam", e == Toplantilar::Erisim::tamam}});
}

void toplanti_yonet(IsbirligiUclari& u, web::Istek& r, const Json& g) {
    if (!u.toplantilar) return toplanti_kapali(r);
    const auto ben = yapan(r);
    if (!ben) return yetkisiz(r);
    const auto y = u.toplantilar->yonet(uye(g, "oda"), uye(g, "id"), uye(g, "islem"), uye(g, "hedef"), *ben);
    if (!y) return yetkisiz(r);
    r._json(Json{{"tamam", y->first}, {"mesaj", y->second}});
}

// The participant leaves, and its mailbox box goes, also when it was no
// longer in the room; a ticket takes away only itself and its own box.
void toplanti_ayril(IsbirligiUclari& u, web::Istek& r, const Json& g) {
    if (!u.toplantilar) return toplanti_kapali(r);
    const auto ben = yapan(r);
    if (!ben) return yetkisiz(r);
    const std::string id = metin_olarak(uye(g, "id"));
    const auto e = u.toplantilar->ayril(uye(g, "oda"), uye(g, "id"), *ben);
    if (e == Toplantilar::Erisim::yetkisiz) return yetkisiz(r);
    if (u.sinyal && web::kimlik_gecerli(id) && id != kendi_id(r)) {
        const auto k = ben->empty() ? medya::Sinyal::Kullanim::tamam : u.sinyal->sahiplen(id, *ben, r.istemci_ip());
        if (k == medya::Sinyal::Kullanim::tamam) u.sinyal->temizle(id);
        else if (k == medya::Sinyal::Kullanim::yetkisiz && e == Toplantilar::Erisim::yok) return yetkisiz(r);
    }
    r._json(Json{{"tamam", e == Toplantilar::Erisim::tamam}});
}

void toplanti_odalari(IsbirligiUclari& u, web::Istek& r, const Json&) {
    // With meetings off this answers an empty list rather than 503, so a page that shows the rooms
    // needs no special case.
    r._json(Json{{"odalar", u.toplantilar ? u.toplantilar->odalar() : std::vector<Json>{}}});
}

void sohbet_bekle(IsbirligiUclari& u, web::Istek& r, const Json&) {
    if (!u.sohbet) return r._json(Json{{"surum", 0}, {"mesajlar", Json::array()}});
    const auto sorgu = r._sorgu();
    std::string oda = ag_ic::sorgu_degeri(sorgu, "oda").value_or("");
    // A meeting ticket reads only its own meeting's room.
    if (!web::yonetici_mi(r) && !gonderen(u, r, oda, {})) return yetkisiz(r);
    if (oda.empty()) oda = Sohbet::GENEL;
    const auto y = u.sohbet->bekle(oda, ag_ic::surum_degeri(sorgu), Sohbet::SOHBET_YOKLAMA);
    // `daha`: more follow at once; pages that ignore it still get them,
    // since `surum` is then that of the last message given.
    r._json(Json{{"surum", y.surum}, {"mesajlar", y.mesajlar}, {"daha", y.daha}});
}

void sohbet_yaz(IsbirligiUclari& u, web::Istek& r, const Json& g) {
    if (!u.sohbet) return r._json(Json{{"tamam", false}, {"mesaj", "Sohbet kapalı"}}, 503);
    const std::string metin(kirp(metin_olarak(uye(g, "metin"))));
    if (metin.empty()) return r._json(Json{{"tamam", false}, {"mesaj", "Mesaj boş"}}, 400);
    const auto kimden = gonderen(u, r, metin_olarak(uye(g, "oda")), metin_olarak(uye(g, "kimlik")));
    if (!kimden) return yetkisiz(r);
    r._json(Json{{"tamam", true},
                 {"mesaj", u.sohbet->ekle(kimden->kim, metin, kimden->oda, "metin", nullptr, kimden->kimlik)}});
}

void dosya_yukle(IsbirligiUclari& u, web::Istek& r, const Json&) {
    const auto hata = [&r](int durum, const std::string& mesaj) {
        r._json(Json{{"tamam", false}, {"mesaj", mesaj}}, durum);
    };
    if (!u.dosyalar) return hata(503, "Dosya kapalı");
    const auto boy = r.govde_boyu();
    const bool parcali = r.baslik("Transfer-Encoding").has_value() && !boy;
    // Refused before a byte of the body is read.
    if ((!parcali && (!boy || *boy == 0)) || (boy && *boy > Dosyalar::EN_BUYUK_DOSYA))
        return hata(400, "Dosya boş ya da çok büyük");
    // A copy into this PC's downloads folder (with a notice on its desktop)
    // is for the person signed in with the PIN and for a paired machine
    // handing out a file, never for a meeting or screen ticket that anybody
    // can get. A paired machine signs the path and the whole body; the body
    // is hashed as it streams to disk and the signature checked, against
    // the time the headers came, before the file counts as stored.
    const bool dagit = !std::string(r.baslik("X-Dagit").value_or("")).empty();
    const bool imzali_dagitim = dagit && !web::yonetici_mi(r);
    if (imzali_dagitim && !r.baslik("X-Ekran-Imza")) return r._json(Json{{"hata", "yetki yok"}}, 401);
    if (imzali_dagitim && web::eski_imzali(r)) return r._json(Json{{"hata", web::ESKI_IMZA}}, 401);
    const double geldi = r.baglam().saat.duvar();
    // Control characters stay: the store's name rule turns them into "_"
    // (and drops the invisible ones).
    std::string ad = web::yuzde_coz(r.baslik("X-Dosya-Ad").value_or(""));
    if (ad.empty()) ad = "dosya";
    // The notice goes to the room and under the name the server knows the
    // caller by, as a chat message does.
    const auto kimden = gonderen(u, r, baslik_metni(r, "X-Oda", false, 64), {});
    if (!kimden) return yetkisiz(r);
    const std::string& oda = kimden->oda;
    const std::string& kim = kimden->kim;

    auto akis = web::Istek::Akis::yok;
    bool imza_gecersiz = false;
    auto [kayit, mesaj] = u.dosyalar->kaydet_akis(
        ad, boy,
        [&](const Dosyalar::Yazici& yaz) {
            std::optional<kripto::Sha256Akisi> ozet;
            if (imzali_dagitim) ozet.emplace();
            akis = r._govde_akit(Dosyalar::EN_BUYUK_DOSYA, [&](std::string_view parca) {
                if (ozet) ozet->ekle(parca);
                return yaz(parca);
            });
            if (akis != web::Istek::Akis::tamam) return false;
            if (ozet && !web::es_ozeti_mi(r, ozet->bitir(), geldi)) {
                imza_gecersiz = true;
                return false;
            }
            return true;
        },
        kim, oda);
    if (akis == web::Istek::Akis::buyuk) return hata(400, "Dosya boş ya da çok büyük");
    // Not logged: anybody with a ticket could fill the log with these.
    if (imza_gecersiz) return r._json(Json{{"hata", "imza gecersiz"}}, 401);
    if (!kayit) return hata(400, mesaj);
    Json ozet{{"id", kayit->id}, {"ad", kayit->ad}, {"boy", kayit->boy}};
    if (dagit) {
        auto [yol, hata_metni] = u.dosyalar->kullaniciya_kopyala(kayit->ad, kayit->yol);
        if (!yol) return hata(500, hata_metni);
        if (u.duyuru)
            u.duyuru("Dosya geldi", kayit->ad + " — İndirilenler/" + Dosyalar::INDIRME_KLASORU +
                                        " klasörüne kaydedildi");
        ozet["yol"] = yol->filename().string();
    }
    if (u.sohbet) u.sohbet->ekle(kim.empty() ? "Bilinmeyen" : kim, kayit->ad, oda, "dosya", ozet);
    if (u.denetim) {
        Json olay{{"ad", kayit->ad}, {"boy", kayit->boy}};
        if (!kim.empty()) olay["kim"] = kim;
        olay["makine"] = makine(r);
        u.denetim("dosya", olay, !dagit);
    }
    r._json(Json{{"tamam", true}, {"dosya", ozet}});
}

void dosya_indir(IsbirligiUclari& u, web::Istek& r, const Json&) {
    constexpr std::string_view ONEK = "/api/dosya/";
    // The path must begin with ONEK, which is 11 characters long: "/api/dosya/ab12" gives "ab12".
    // A path shorter than that would make substr throw, so the route has to guarantee the prefix.
    const std::string id = r.yol().substr(ONEK.size());
    const auto kayit = u.dosyalar ? u.dosyalar->al(id) : std::nullopt;
    // Opened before any header is written, so an unknown id and a file that cannot be opened both
    // still get a proper 404. Once open, the descriptor stays readable even if the file is deleted
    // during the download.
    const int fd = kayit ? ::open(kayit->yol.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat s {};
    if (fd < 0 || ::fstat(fd, &s) != 0) {
        if (fd >= 0) ::close(fd);
        return r._json(Json{{"hata", "yok"}}, 404);
    }
    // Sent as it is read, a piece at a time: a 200 MiB file never sits in memory.
    const bool gitti = !r.basliklari_yaz(
        200, {{"Content-Type", "application/octet-stream"},
              {"Content-Length", std::to_string(s.st_size)},
              {"Content-Disposition", "attachment; filename*=UTF-8''" + web::yuzde_kodla(kayit->ad)},
              {"Cache-Control", "no-store"},
              {"X-Content-Type-Options", "nosniff"}});
    std::vector<char> tampon(256 * 1024);
    // Counts down from the promised length, so bytes appended to the file meanwhile are not sent.
    // A 600 KiB file goes out in reads of at most 256, 256 and 88 KiB; short reads only add
    // rounds.
    off_t kalan = s.st_size;
    while (!gitti && kalan > 0) {
        const ssize_t n = ::read(fd, tampon.data(), std::min<std::size_t>(tampon.size(), static_cast<std::size_t>(kalan)));
        // A read interrupted by a signal has moved nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        // A file cut short under us: the length is promised, so the connection ends.
        if (n <= 0 || !r.yaz(std::string_view(tampon.data(), static_cast<std::size_t>(n)))) {
            r.kapat_sonra();
            break;
        }
        kalan -= n;
    }
    ::close(fd);
}

void dosya_listesi(IsbirligiUclari& u, web::Istek& r, const Json&) {
    Json l = Json::array();
    if (u.dosyalar) {
        const auto sorgu = r._sorgu();
        // An empty room name lists the files of every room. liste_girdisi leaves the path on disk
        // out of what is sent.
        for (const auto& k : u.dosyalar->liste(ag_ic::sorgu_degeri(sorgu, "oda").value_or("")))
            l.push_back(k.liste_girdisi());
    }
    r._json(Json{{"dosyalar", l}});
}

}  // namespace morvanta::isbirligi

#include "tarama/dns.h"

#include "cekirdek/utf8.h"

namespace morvanta::tarama {
namespace {

// Big-endian, as DNS sends its numbers. Does no bounds check: the caller must have made sure that
// i + 1 lies inside the message.
std::uint16_t oku16(std::string_view m, std::size_t i) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(m[i]) << 8) | static_cast<unsigned char>(m[i + 1]));
}

// Text of a name or TXT string: bad UTF-8 replaced, control characters out.
std::string metne(std::string_view bayt) {
    std::string s = utf8_onar(bayt);
    std::string temiz;
    temiz.reserve(s.size());
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) temiz += c;
    return temiz;
}

}  // namespace

std::optional<CozulenAd> ad_coz(std::string_view m, std::size_t konum) {
    std::string ad;
    std::optional<std::size_t> donus;
    // The message ran out (a pointer past its end, half a pointer, a label
    // cut short): the name is the labels read so far. Without a pointer the
    // name took the rest of the message; after one, the record goes on just
    // after that pointer, so one bad name does not cost the records after it.
    const auto kesildi = [&] { return CozulenAd{std::move(ad), donus.value_or(m.size())}; };
    for (int adim = 0; adim < AD_ADIM_SINIRI; ++adim) {
        if (konum >= m.size()) return kesildi();
        const auto uzunluk = static_cast<unsigned char>(m[konum]);
        if (uzunluk == 0) {
            ++konum;
            return CozulenAd{std::move(ad), donus.value_or(konum)};
        }
        if ((uzunluk & 0xC0) == 0xC0) {
            if (konum + 1 >= m.size()) return kesildi();
            if (!donus) donus = konum + 2;
            konum = oku16(m, konum) & 0x3FFF;
            continue;
        }
        if (uzunluk > 63) return std::nullopt;  // 0x40 and 0x80: no such label
        if (konum + 1 + uzunluk > m.size()) return kesildi();
        const std::string etiket = metne(m.substr(konum + 1, uzunluk));
        if (ad.size() + 1 + etiket.size() > AD_EN_UZUN) return std::nullopt;
        if (!ad.empty()) ad += '.';
        ad += etiket;
        konum += 1 + uzunluk;
    }
    // A pointer loop: what was gathered in 40 steps is the name.
    return CozulenAd{std::move(ad), donus.value_or(konum)};
}

std::vector<DnsKaydi> dns_kayitlari(std::string_view m) {
    std::vector<DnsKaydi> kayitlar;
    if (m.size() < 12) return kayitlar;
    const std::size_t soru = oku16(m, 4);
    // Answer, authority and additional records share one layout and are read in one run. The sum
    // can exceed 16 bits, hence size_t.
    const std::size_t kayit_sayisi = std::size_t{oku16(m, 6)} + oku16(m, 8) + oku16(m, 10);
    std::size_t konum = 12;
    for (std::size_t i = 0; i < soru; ++i) {
        auto ad = ad_coz(m, konum);
        // Type and class, two bytes each, follow the name of a question.
        if (!ad || ad->son + 4 > m.size()) return kayitlar;
        konum = ad->son + 4;
    }
    for (std::size_t i = 0; i < kayit_sayisi && kayitlar.size() < KAYIT_SINIRI; ++i) {
        auto sahip = ad_coz(m, konum);
        // Ten fixed bytes follow the owner: type 2, class 2, lifetime 4 and data length 2, which
        // is why the length is read at offset 8.
        if (!sahip || sahip->son + 10 > m.size()) break;
        konum = sahip->son;
        const std::uint16_t tur = oku16(m, konum);
        const std::size_t uzunluk = oku16(m, konum + 8);
        const std::size_t veri = konum + 10;
        if (veri + uzunluk > m.size()) break;
        const std::string_view v = m.substr(veri, uzunluk);
        if (tur == 1 && uzunluk == 4) {
            std::string ip;
            for (int b = 0; b < 4; ++b)
                ip += (b ? "." : "") + std::to_string(static_cast<unsigned char>(v[b]));
            kayitlar.push_back({"A", sahip->ad, ip});
        } else if (tur == 12) {
            // The target may point anywhere in the message, but starts in the data.
            if (auto hedef = ad_coz(m.substr(0, veri + uzunluk), veri))
                kayitlar.push_back({"PTR", sahip->ad, hedef->ad});
        } else if (tur == 33 && uzunluk > 6) {
            // Priority, weight and port take six bytes before the target. The view ends with this
            // record but still starts at offset 0, so compression offsets keep their meaning.
            if (auto hedef = ad_coz(m.substr(0, veri + uzunluk), veri + 6))
                kayitlar.push_back({"SRV", sahip->ad, hedef->ad});
        } else if (tur == 16) {
            // The data is a row of strings, each behind its length byte: "fn=Salon" yields
            // "Salon", and a bare "fn=" yields nothing.
            for (std::size_t j = 0; j < v.size();) {
                const std::size_t n = static_cast<unsigned char>(v[j]);
                if (j + 1 + n > v.size()) break;
                const std::string_view dizi = v.substr(j + 1, n);
                if (dizi.size() > 3 && dizi.starts_with("fn="))
                    kayitlar.push_back({"TXT-ad", sahip->ad, metne(dizi.substr(3))});
                else if (dizi.size() > 3 && dizi.starts_with("md="))
                    kayitlar.push_back({"TXT-model", sahip->ad, metne(dizi.substr(3))});
                j += 1 + n;
            }
        }
        // Goes by the stated length, not by what was decoded, so unknown or unreadable data does
        // not shift the next record.
        konum = veri + uzunluk;
    }
    return kayitlar;
}

std::string mdns_soru(std::string_view ad, bool tekil_yanit) {
    // The length is given because the text contains zero bytes. The single 1 is the question
    // count.
    std::string m("\0\0\0\0\0\1\0\0\0\0\0\0", 12);
    std::size_t bas = 0;
    while (bas <= ad.size()) {
        std::size_t nokta = ad.find('.', bas);
        if (nokta == std::string_view::npos) nokta = ad.size();
        const auto etiket = ad.substr(bas, std::min<std::size_t>(nokta - bas, 63));
        // Empty labels are skipped, since a zero length would end the name early. "_ipp._tcp"
        // becomes 4 "_ipp" 4 "_tcp" and the closing 0.
        if (!etiket.empty()) {
            m += static_cast<char>(etiket.size());
            m += etiket;
        }
        bas = nokta + 1;
    }
    m += '\0';
    // Type 12 is PTR, the same number dns_kayitlari tests for; the class below is 1, with its top
    // bit asking for a unicast reply.
    m += std::string("\0\x0c", 2);
    m += tekil_yanit ? std::string("\x80\x01", 2) : std::string("\0\x01", 2);
    return m;
}

}  // namespace morvanta::tarama

/*
 * Encrypts and authenticates outgoing RTP packets. The Gonderici constructor has turet derive the
 * session keys, one anahtar_akisi run per label, and loads them into a cipher and a MAC context
 * that koru merely restarts for each packet. koru derives the packet index from the sequence
 * number and the highest index of that stream, encrypts the payload under an IV built from it and
 * appends the tag. The stored index moves on only after all of that succeeded.
 */
#include "guvenlik/srtp.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <stdexcept>

namespace morvanta::srtp {

namespace {

constexpr std::size_t RTP_BASI = 12;
// Half of the 16-bit sequence range and the whole of it: a jump of more than half is taken as a
// wrap of the counter.
constexpr std::int64_t ORTA = 32768, SIRA_BOYU = 65536;

// The labels of the key derivation (RFC 3711 4.3.1).
enum Etiket : std::uint8_t { SIFRE = 0, DOGRULAMA = 1, TUZ = 2 };

// Most significant byte first, the order in which the MAC must see the rollover counter.
void yaz32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Where the payload starts: after the fixed header, the CSRCs and the
// header extension; 0 when the packet is not RTP or ends inside them.
std::size_t yuk_basi(const std::uint8_t* p, std::size_t boy) {
    // The top two bits of the first byte are the RTP version, which must be 2.
    if (boy < RTP_BASI || (p[0] >> 6) != 2) return 0;
    // The low four bits count the CSRCs, 4 bytes each.
    std::size_t bas = RTP_BASI + 4 * static_cast<std::size_t>(p[0] & 0x0f);
    if (p[0] & 0x10) {
        if (boy < bas + 4) return 0;
        // The extension's length field counts 32-bit words after its own 4-byte head: with no
        // CSRCs and a length of 1 the payload starts at 12 + 4 + 4 = 20.
        bas += 4 + 4 * ((static_cast<std::size_t>(p[bas + 2]) << 8) | p[bas + 3]);
    }
    // A start equal to the packet size is allowed and means an empty payload.
    return bas <= boy ? bas : 0;
}

// The packet index a sequence number stands for, next to the highest sent
// (RFC 3711 3.3.1, estimated as libsrtp does, which is what the receiver
// runs): the index and how far past the highest it is.
std::pair<std::uint64_t, std::int64_t> tahmin(std::uint64_t indeks, std::uint16_t s) {
    // Near the start the counter cannot go back below zero.
    if (indeks <= static_cast<std::uint64_t>(ORTA)) return {s, static_cast<std::int64_t>(s) - static_cast<std::int64_t>(indeks)};
    const std::uint64_t roc = indeks >> 16;
    const std::int64_t yerel = static_cast<std::int64_t>(indeks & 0xffff), fark = static_cast<std::int64_t>(s) - yerel;
    // A late packet from before a wrap: at index 131077 (counter 2, sequence 5), number 65530
    // belongs to counter 1, which gives index 131066 and distance -11. The counter is at least 1
    // here, since small indexes returned above.
    if (yerel < ORTA && fark > ORTA) return {((roc - 1) << 16) | s, fark - SIRA_BOYU};
    // The wrap forward: at index 131070 (counter 1, sequence 65534), number 2 belongs to counter
    // 2, which gives index 131074 and distance 4.
    if (yerel >= ORTA && yerel - ORTA > s) return {((roc + 1) << 16) | s, fark + SIRA_BOYU};
    return {(roc << 16) | s, fark};
}

}  // namespace

// Owned by o_, which is complete before the Gonderici constructor's body runs, so a throw there
// still frees whatever was created. Both free calls accept null.
struct Gonderici::Openssl {
    EVP_CIPHER_CTX* aes = nullptr;
    EVP_MAC_CTX* hmac = nullptr;
    ~Openssl() {
        EVP_CIPHER_CTX_free(aes);
        EVP_MAC_CTX_free(hmac);
    }
};

bool anahtar_akisi(const std::uint8_t* anahtar, const std::uint8_t* iv, std::uint8_t* cikis, std::size_t n) {
    if (n > static_cast<std::size_t>(INT32_MAX)) return false;
    EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
    // Counter mode XORs its key stream onto the input, so encrypting zeros in place leaves the
    // bare key stream.
    std::memset(cikis, 0, n);
    int yazilan = 0;
    const bool tamam = aes && EVP_EncryptInit_ex(aes, EVP_aes_128_ctr(), nullptr, anahtar, iv) == 1 &&
                       EVP_EncryptUpdate(aes, cikis, &yazilan, cikis, static_cast<int>(n)) == 1 &&
                       static_cast<std::size_t>(yazilan) == n;
    EVP_CIPHER_CTX_free(aes);
    return tamam;
}

OturumAnahtarlari::~OturumAnahtarlari() {
    // A plain memset on memory about to die may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(sifre, sizeof sifre);
    OPENSSL_cleanse(dogrulama, sizeof dogrulama);
    OPENSSL_cleanse(tuz, sizeof tuz);
}

bool turet(std::string_view ana, OturumAnahtarlari& cikis) {
    if (ana.size() != ANA_ANAHTAR + ANA_TUZ) return false;
    const auto* ana_anahtar = reinterpret_cast<const std::uint8_t*>(ana.data());
    auto etiketle = [&](Etiket e, std::uint8_t* nereye, std::size_t n) {
        std::uint8_t iv[16] = {0};
        std::memcpy(iv, ana_anahtar + ANA_ANAHTAR, ANA_TUZ);
        // Each label changes the starting block, so the three keys come from different key
        // streams. Bytes 14 and 15 stay zero as the block counter.
        iv[7] ^= e;
        return anahtar_akisi(ana_anahtar, iv, nereye, n);
    };
    return etiketle(SIFRE, cikis.sifre, sizeof cikis.sifre) && etiketle(DOGRULAMA, cikis.dogrulama, sizeof cikis.dogrulama) &&
           etiketle(TUZ, cikis.tuz, sizeof cikis.tuz);
}

Gonderici::Gonderici(std::string_view ana, std::size_t etiket, std::vector<Akis> onceki)
    : o_(std::make_unique<Openssl>()), etiket_(etiket), akislar_(std::move(onceki)) {
    if (ana.size() != ANA_ANAHTAR + ANA_TUZ) throw std::invalid_argument("srtp: ana anahtar 30 bayt olmali");
    if (etiket != 10 && etiket != 4) throw std::invalid_argument("srtp: etiket 10 ya da 4 bayt olmali");
    if (akislar_.size() > EN_COK_AKIS) throw std::invalid_argument("srtp: en cok 16 akis");
    OturumAnahtarlari anahtarlar;
    if (!turet(ana, anahtarlar)) throw std::runtime_error("srtp: anahtar turetilemedi");
    // Only the salt is needed again, for each packet's IV; the contexts hold the other keys, and
    // the local copies are wiped on leaving.
    std::memcpy(tuz_, anahtarlar.tuz, ANA_TUZ);

    o_->aes = EVP_CIPHER_CTX_new();
    const bool aes_tamam =
        o_->aes && EVP_EncryptInit_ex(o_->aes, EVP_aes_128_ctr(), nullptr, anahtarlar.sifre, nullptr) == 1;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    o_->hmac = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // The context keeps its own reference to the algorithm, so this one can go.
    EVP_MAC_free(mac);
    OSSL_PARAM p[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA1"), 0),
        OSSL_PARAM_construct_end(),
    };
    const bool hmac_tamam = o_->hmac && EVP_MAC_init(o_->hmac, anahtarlar.dogrulama, HMAC_ANAHTARI, p) == 1;
    if (!aes_tamam || !hmac_tamam) throw std::runtime_error("srtp: oturum anahtarlari kurulamadi");
}

Gonderici::~Gonderici() { OPENSSL_cleanse(tuz_, sizeof tuz_); }

std::size_t Gonderici::koru(const std::uint8_t* rtp, std::size_t boy, std::uint8_t* cikis) {
    const std::size_t bas = yuk_basi(rtp, boy);
    if (bas == 0 || boy > static_cast<std::size_t>(INT32_MAX)) return 0;
    const std::uint32_t ssrc = (std::uint32_t{rtp[8]} << 24) | (std::uint32_t{rtp[9]} << 16) |
                               (std::uint32_t{rtp[10]} << 8) | rtp[11];
    const auto sira = static_cast<std::uint16_t>((rtp[2] << 8) | rtp[3]);

    Akis* akis = nullptr;
    for (auto& a : akislar_)
        if (a.ssrc == ssrc) akis = &a;
    std::uint64_t indeks = sira;  // a new stream starts with a rollover counter of zero
    if (akis) {
        const auto [tahmini, ileri] = tahmin(akis->indeks, sira);
        // A repeated or late sequence number is refused: encrypting under an index already used
        // would repeat its key stream.
        if (ileri <= 0) return 0;
        indeks = tahmini;
    } else if (akislar_.size() >= EN_COK_AKIS) {
        return 0;
    }

    // IV = (salt * 2^16) XOR (SSRC * 2^64) XOR (index * 2^16).
    std::uint8_t iv[16] = {0};
    std::memcpy(iv, tuz_, ANA_TUZ);
    for (int i = 0; i < 4; ++i) iv[4 + i] ^= static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
    // The 48-bit index fills bytes 8 to 13, top byte first: 131074 is 0x20002, so bytes 11 and 13
    // are each XORed with 2. Bytes 14 and 15 remain for the block counter.
    for (int i = 0; i < 6; ++i) iv[8 + i] ^= static_cast<std::uint8_t>(indeks >> (40 - 8 * i));

    // The header is sent unencrypted, though the tag covers it.
    std::memcpy(cikis, rtp, bas);
    int yazilan = 0;
    const int yuk = static_cast<int>(boy - bas);
    // Null cipher and key keep those from the constructor; only the IV changes. An empty payload
    // skips the update.
    if (EVP_EncryptInit_ex(o_->aes, nullptr, nullptr, nullptr, iv) != 1 ||
        (yuk > 0 && (EVP_EncryptUpdate(o_->aes, cikis + bas, &yazilan, rtp + bas, yuk) != 1 || yazilan != yuk)))
        return 0;

    // The tag covers the whole protected packet and the rollover counter.
    std::uint8_t roc[4], ozet[EVP_MAX_MD_SIZE];
    yaz32(roc, static_cast<std::uint32_t>(indeks >> 16));
    std::size_t ozet_boyu = 0;
    // A null key restarts the MAC with the key it already has.
    if (EVP_MAC_init(o_->hmac, nullptr, 0, nullptr) != 1 || EVP_MAC_update(o_->hmac, cikis, boy) != 1 ||
        EVP_MAC_update(o_->hmac, roc, sizeof roc) != 1 || EVP_MAC_final(o_->hmac, ozet, &ozet_boyu, sizeof ozet) != 1 ||
        ozet_boyu < etiket_)
        return 0;
    // Only the first etiket_ bytes of the 20-byte HMAC-SHA1 are sent.
    std::memcpy(cikis + boy, ozet, etiket_);

    // Recorded last, so a packet that failed earlier does not use up its index.
    if (akis) akis->indeks = indeks;
    else akislar_.push_back({ssrc, indeks});
    return boy + etiket_;
}

}  // namespace morvanta::srtp

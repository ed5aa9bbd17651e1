// The network scan's parsers on one core: a TV's mDNS answer (PTR, SRV,
// TXT, A) through the DNS parser and the listener's handling, and a
// device description through its reader.
#include "tarama/adlar.h"
#include "tarama/dinleyici.h"
#include "tarama/dns.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace morvanta;
using namespace morvanta::tarama;

namespace {

// Turns a dotted name into DNS wire form: a length byte before each label and a zero byte at the
// end. "salon-tv.local" becomes 8, salon-tv, 5, local, 0, which is 16 bytes.
std::string etiketler(const std::string& ad) {
    std::string m;
    std::size_t bas = 0;
    while (bas < ad.size()) {
        auto nokta = ad.find('.', bas);
        // The last label has no dot after it, so it runs to the end; the next start then lies past
        // the end and stops the loop.
        if (nokta == std::string::npos) nokta = ad.size();
        m += static_cast<char>(nokta - bas);
        m += ad.substr(bas, nokta - bas);
        bas = nokta + 1;
    }
    return m + '\0';
}

// The owner must already be in wire form. After it come the type, class IN with the mDNS
// cache-flush bit, a lifetime of 0x1194 = 4500 seconds and the data length. Only the low length
// byte is filled, so data must stay within 255 bytes.
std::string kayit(const std::string& sahip, int tur, const std::string& veri) {
    std::string k = sahip;
    k += {0, static_cast<char>(tur), '\x80', 1, 0, 0, 0x11, static_cast<char>(0x94), 0, static_cast<char>(veri.size())};
    return k + veri;
}

// A Chromecast-like answer with name compression, about 300 bytes.
std::string tv_yaniti() {
    // The explicit length keeps the zero bytes. The header marks an authoritative response with
    // four answers.
    std::string m("\0\0\x84\0\0\0\0\4\0\0\0\0", 12);
    const std::size_t hizmet = m.size();
    // The name ends in a compression pointer, 0xc0 0x0c, back to offset 12, where this record's
    // own owner name begins.
    m += kayit(etiketler("_googlecast._tcp.local"), 12, "\x2b" "Chromecast-7d0c3f8a2b1e4c5d9e8f7a6b5c4d3e2f" "\xc0" + std::string(1, static_cast<char>(hizmet)));
    // Each entry starts with its length. Two literals are split after it because the f or c that
    // follows would be read as part of the hex escape.
    const std::string txt = "\x0bid=7d0c3f8a" "\x13md=Chromecast Ultra" "\x0b" "fn=Salon TV" "\x09" "ca=465413";
    m += kayit(etiketler("Salon._googlecast._tcp.local"), 16, txt);
    // Priority and weight are zero, and 0x1f49 is port 8009.
    m += kayit(etiketler("Salon._googlecast._tcp.local"), 33, std::string("\0\0\0\0\x1f\x49", 6) + etiketler("salon-tv.local"));
    m += kayit(etiketler("salon-tv.local"), 1, std::string("\xc0\xa8\x01\x17", 4));
    return m;
}

void DnsKayitlari(benchmark::State& s) {
    const std::string m = tv_yaniti();
    for (auto _ : s) benchmark::DoNotOptimize(dns_kayitlari(m));
    s.SetItemsProcessed(s.iterations());
    s.counters["bayt"] = static_cast<double>(m.size());
    s.counters["kayit"] = static_cast<double>(dns_kayitlari(m).size());
}
BENCHMARK(DnsKayitlari);

void DnsDinleyiciIsle(benchmark::State& s) {
    ElleSaat saat;
    Dinleyici d([] { return std::string("192.168.1.5"); }, saat, [](const std::string&) {}, DinlemeAyari{{}, 2.0});
    const std::string m = tv_yaniti();
    // The sender matches the address record, whose bytes c0 a8 01 17 are 192.168.1.23.
    for (auto _ : s) d.isle(m, "192.168.1.23", false);
    s.SetItemsProcessed(s.iterations());
}
BENCHMARK(DnsDinleyiciIsle);

void TanimOku(benchmark::State& s) {
    const std::string belge =
        "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
        "<minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
        "<friendlyName>[TV] Salon</friendlyName><manufacturer>Samsung Electronics</manufacturer>"
        "<modelName>UE55AU7100</modelName>" + std::string(3000, ' ') + "</device></root>";
    for (auto _ : s) benchmark::DoNotOptimize(tanim_oku(belge));
    s.SetItemsProcessed(s.iterations());
}
BENCHMARK(TanimOku);

}  // namespace

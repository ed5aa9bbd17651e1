// The request frame: exact headers, persistent connections, deadlines and
// failures that must not stop the server.
#include "web_ortak.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <regex>

using namespace morvanta;
using namespace morvanta::test;
using namespace std::chrono_literals;

namespace {

// Builds a route change that puts `panel` behind GET /panel in place of the page and drops the
// JSON argument. The callback is copied into the route table, but what it captures by reference is
// not. A test must therefore declare those variables before its WebOrtami, so that they are
// destroyed after the server that may still be calling the handler.
WebOrtami::YolDegisikligi deneme_yollari(std::function<void(web::Istek&)> panel) {
    return [panel](web::Yollar& tablo) {
        tablo.isleyici_koy("GET", "/panel", [panel](web::Istek& r, const Json&) { panel(r); });
    };
}

// Polls up to 500 times with 10 ms between tries, so a condition that never holds costs about five
// seconds and returns false. The condition runs on the test's thread while handlers run on others,
// so whatever it reads must be atomic or locked.
bool bekle_ki(const std::function<bool()>& kosul) {
    for (int i = 0; i < 500; ++i) {
        if (kosul()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The harness switches the TLS listener off; these tests want both. `ortam`
// is the environment being built: its settings exist before the program is.
WebOrtami::Ayar https_acik(WebOrtami& ortam) {
    // `ortam` is captured by reference while it is still being constructed. Making the lambda only
    // binds the reference; the settings are first touched when the lambda is called.
    return [&ortam](Parcalar&, Json&) { ortam.ayarlar().https(true); };
}

// One TLS connection that accepts any certificate; requests are raw text and
// every read gives up after five seconds.
class TlsIstemcisi {
public:
    explicit TlsIstemcisi(int port) : baglam_(boost::asio::ssl::context::tls_client), akis_(io_, baglam_) {
        baglam_.set_verify_mode(boost::asio::ssl::verify_none);
        boost::system::error_code e;
        akis_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, e);
        // The error_code overloads do not throw, so a failed connect or handshake just leaves
        // hazir_ false. Tests must check hazir() or the optional that gonder() returns.
        if (e) return;
        timeval bes{5, 0};
        ::setsockopt(akis_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bes, sizeof bes);
        akis_.handshake(boost::asio::ssl::stream_base::client, e);
        hazir_ = !e;
    }
    bool hazir() const { return hazir_; }
    // Sends one request and takes exactly one answer off the stream: headers up to the blank line,
    // then as many body bytes as Content-Length says. Bytes beyond that stay in tampon_ for the
    // next call, which is what lets one connection carry several requests. A failed write or an
    // early end of the stream gives nullopt.
    std::optional<HamYanit> gonder(std::string_view istek) {
        if (!hazir_) return std::nullopt;
        boost::system::error_code e;
        boost::asio::write(akis_, boost::asio::buffer(istek.data(), istek.size()), e);
        if (e) return std::nullopt;
        while (tampon_.find("\r\n\r\n") == std::string::npos)
            if (!doldur_()) return std::nullopt;
        const auto son = tampon_.find("\r\n\r\n");
        HamYanit y;
        y.basliklar = tampon_.substr(0, son);
        // The four extra characters are the blank line's "\r\n\r\n". Leaving them in would make
        // them count as the first bytes of the body.
        tampon_.erase(0, son + 4);
        // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9.
        y.durum = std::stoi(y.basliklar.substr(9, 3));
        // An answer without Content-Length is taken to have an empty body, so a handler that
        // streams without a length cannot be read whole through this client.
        const size_t uzunluk = std::stoul(y.baslik("Content-Length").value_or("0"));
        while (tampon_.size() < uzunluk)
            if (!doldur_()) return std::nullopt;
        y.govde = tampon_.substr(0, uzunluk);
        tampon_.erase(0, uzunluk);
        return y;
    }

private:
    // Appends whatever one read delivers, which may be a fragment of the headers or more than one
    // answer needs. That is why the callers loop on a condition over tampon_ and not on a number
    // of reads. An error or a closed connection gives false.
    bool doldur_() {
        char t[16384];
        boost::system::error_code e;
        const auto n = akis_.read_some(boost::asio::buffer(t), e);
        if (e || n == 0) return false;
        tampon_.append(t, n);
        return true;
    }
    // The order of these members matters: akis_ is built from io_ and baglam_, so both must be
    // declared before it. They are then also destroyed after it.
    boost::asio::io_context io_;
    boost::asio::ssl::context baglam_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> akis_;
    // Bytes received but not yet handed out; kept between calls to gonder().
    std::string tampon_;
    bool hazir_ = false;
};

}  // namespace

TEST(Sunucu, SaglikYanitiTamBaytlarla) {
    WebOrtami ortam;
    auto y = ortam.gonder(istek_metni("GET", "/saglik"));
    ASSERT_TRUE(y);
    // The id is the one part of the body whose length varies. The rest, quotes and braces
    // included, is 48 bytes, so an id of 8 characters gives a Content-Length of 56. A change of
    // product name or version text moves this number too.
    std::regex beklenen(
        "HTTP/1\\.1 200 OK\r\nServer: Morvanta/0\\.7\\.1\r\n"
        "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n"
        "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
            std::to_string(48 + ortam.kendi().id().size()) + "\r\n"
        "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
        "X-Sunucu-Zamani: (\\d{13})");
    // regex_match has to cover the whole header block, so an added, missing or reordered header
    // fails the test. Group 1 is the weekday, which leaves the clock in group 2.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(y->basliklar, m, beklenen)) << y->basliklar;
    // The server's clock, in Unix milliseconds, for a page's clock offset.
    const double ms = std::stod(m[2].str()), simdi = sistem_saati().duvar() * 1000;
    // One minute of tolerance, in milliseconds. It catches a wrong unit or epoch without depending
    // on how fast the machine is.
    EXPECT_LT(std::abs(ms - simdi), 60000);
    EXPECT_EQ(y->govde, R"({"urun": "morvanta", "surum": "0.7.1", "id": ")" + ortam.kendi().id() + "\"}");
}

TEST(Sunucu, HtmlYanitiGuvenlikBasliklariTasir) {
    WebOrtami ortam(deneme_yollari([](web::Istek& r) {
        // The body is 9 bytes though it shows 8 characters, because ş takes two bytes in UTF-8.
        // The Content-Length expected below therefore proves that bytes are counted.
        r._yanit("<p>ş</p>", web::HTML, 200, {{"X-Ek", "1"}}, "no-cache", web::IZLEME_ILKESI);
    }));
    auto y = ortam.gonder(istek_metni("GET", "/panel", {{"Cookie", ortam.cerez()}}));
    ASSERT_TRUE(y);
    // Cutting at Content-Type drops the status line, Server and Date, so the rest can be compared
    // as fixed text. The handler's own X-Ek is expected after the built-in headers.
    auto sonrasi = y->basliklar.substr(y->basliklar.find("Content-Type"));
    EXPECT_EQ(sonrasi,
              "Content-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\nCache-Control: no-cache\r\n"
              "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
              "Content-Security-Policy: " + std::string(web::IZLEME_ILKESI) +
              "\r\nX-Frame-Options: DENY\r\nX-Ek: 1");
    EXPECT_EQ(y->govde, "<p>ş</p>");
}

TEST(Sunucu, KaliciBaglantiVeHttp10) {
    WebOrtami ortam;
    HamIstemci c(ortam.port());
    for (int i = 0; i < 3; ++i) {
        auto y = c.gonder(istek_metni("GET", "/saglik"));
        ASSERT_TRUE(y) << i;
        EXPECT_EQ(y->durum, 200);
        // A connection that stays open carries no Connection header; the header appears with
        // "close" when the server is about to end it.
        EXPECT_FALSE(y->baslik("Connection"));
    }
    // Two requests in one write are answered in order.
    c.yaz(istek_metni("GET", "/saglik") + istek_metni("GET", "/yok"));
    EXPECT_EQ(c.oku()->durum, 200);
    // Without a cookie an unknown path gives 303, while the same path with a session gives 404 in
    // the next test. The access decision comes first, so a visitor who is not signed in does not
    // learn which pages exist.
    EXPECT_EQ(c.oku()->durum, 303);

    HamIstemci eski(ortam.port());
    auto y = eski.gonder("GET /saglik HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(y);
    EXPECT_EQ(y->baslik("Connection"), "close");
    EXPECT_TRUE(eski.kapandi());
}

TEST(Sunucu, HataSayfasiVeKotuIstek) {
    WebOrtami ortam;
    HamIstemci c(ortam.port());
    auto y = c.gonder(istek_metni("GET", "/yok", {{"Cookie", ortam.cerez()}}));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->basliklar.substr(0, 22), "HTTP/1.1 404 Not Found");
    // The 404 page ends the connection even though the request was well formed, so a client has to
    // reconnect after it.
    EXPECT_EQ(y->baslik("Connection"), "close");
    EXPECT_EQ(y->baslik("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(y->govde.find("404 Not Found"), std::string::npos);
    EXPECT_TRUE(c.kapandi());

    // One bad shape each: a request line of a single word, an unknown version, an extra space in
    // the target, and a header of 70000 bytes. Each gets a new connection because a 400 closes the
    // one it came on.
    for (std::string kotu : std::vector<std::string>{"BOZUK\r\n\r\n", "GET / HTTP/9.9\r\n\r\n", "GET /a b HTTP/1.1\r\n\r\n",
                             std::string("GET / HTTP/1.1\r\nX: ") + std::string(70000, 'a') + "\r\n\r\n"}) {
        HamIstemci k(ortam.port());
        auto z = k.gonder(kotu);
        ASSERT_TRUE(z) << kotu.substr(0, 20);
        EXPECT_EQ(z->durum, 400);
        EXPECT_TRUE(k.kapandi());
    }
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/saglik"))->durum, 200);
}

TEST(Sunucu, BaslikGondermeyenVeOkumayanIstemciIsParcasiniTutamaz) {
    web::Sureler kisa;
    kisa.ilk_baslik = 300ms;
    kisa.bos_bekleme = 300ms;
    kisa.yazma = 300ms;
    // Counted on a connection thread and read by the test's thread, hence atomic.
    std::atomic<int> yazilamadi{0};
    WebOrtami ortam(deneme_yollari([&](web::Istek& r) {
                        r.basliklari_yaz(200, {{"Content-Type", "application/octet-stream"}});
                        // The handler offers 200 parts of 1 MiB to a client that reads nothing.
                        // Once the socket buffers are full, yaz() can only wait, and the 300 ms
                        // write deadline has to turn that wait into false.
                        const std::string parca(1 << 20, 'x');
                        for (int i = 0; i < 200; ++i)
                            if (!r.yaz(parca)) {
                                ++yazilamadi;
                                return;
                            }
                    }),
                    kisa);
    HamIstemci yarim(ortam.port());
    yarim.yaz("GET /saglik HTTP/1.1\r\nHo");
    EXPECT_TRUE(yarim.kapandi(3000));

    HamIstemci bos(ortam.port());
    EXPECT_EQ(bos.gonder(istek_metni("GET", "/saglik"))->durum, 200);
    EXPECT_TRUE(bos.kapandi(3000));  // idle after its answer

    HamIstemci okumayan(ortam.port());
    okumayan.yaz(istek_metni("GET", "/panel", {{"Cookie", ortam.cerez()}}));
    // The client objects stay in scope until the end of the test, so neither this failed write nor
    // the connection count reaching zero can come from a client hanging up.
    EXPECT_TRUE(bekle_ki([&] { return yazilamadi == 1; }));
    // All three were closed: none holds a connection thread any more.
    EXPECT_TRUE(bekle_ki([&] { return ortam.sunucu().baglanti_sayisi() == 0; }))
        << ortam.sunucu().baglanti_sayisi();
}

TEST(Sunucu, GovdesiYarimKalanIstemciOkumaSuresindeKapatilir) {
    web::Sureler kisa;
    kisa.okuma = 300ms;  // the header deadlines stay long: only the body's can close it
    WebOrtami ortam({}, kisa);
    const std::string bas = "POST /api/giris HTTP/1.1\r\nHost: x\r\n";
    const std::string parcali = bas + "Transfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* ad;
        std::string istek;
    } durumlar[] = {
        {"10 of 100 bytes", bas + "Content-Length: 100\r\n\r\n{\"pin\": \"1"},
        {"chunked, within a chunk", parcali + "e\r\n{\"pin\": \"1"},
        {"chunked, within a chunk size", parcali + "e\r\n{\"pin\": \"4321\"}\r\n1"},
        {"chunked, no last chunk", parcali + "e\r\n{\"pin\": \"4321\"}\r\n"},
        {"chunked, within the trailer", parcali + "e\r\n{\"pin\": \"4321\"}\r\n0\r\nX-Son: 1\r\n"},
    };
    // A fresh connection per case keeps one stalled body from affecting the next. The five seconds
    // allowed for closing are far above the 300 ms deadline, so a slow machine does not fail the
    // test.
    for (const auto& d : durumlar) {
        HamIstemci c(ortam.port());
        c.yaz(d.istek);
        EXPECT_TRUE(c.kapandi(5000)) << d.ad;
    }
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/saglik"))->durum, 200);
}

// A request signed over an empty body whose body then stalls, by its length
// or chunked: what came before the stall was never signed, and the handler
// gets nothing of it.
TEST(Sunucu, ImzaliIstekGovdesiYarimKalirsaIsleyiciyeUlasmaz) {
    web::Sureler kisa;
    kisa.okuma = 300ms;
    // Handlers run on the server's threads, so the list of received bodies is guarded both there
    // and in the final check.
    std::mutex kilit;
    std::vector<Json> gelenler;
    WebOrtami ortam(
        [&](web::Yollar& tablo) {
            tablo.isleyici_koy("POST", "/api/istek", [&](web::Istek& r, const Json& govde) {
                std::lock_guard l(kilit);
                gelenler.push_back(govde);
                r._json(Json{{"tamam", true}});
            });
        },
        kisa);
    // This fragment is complete, valid JSON on purpose. A server that parsed whatever had arrived
    // before the stall would hand a real target to the handler, and the final check would see it.
    const std::string yarim = "{\"hedef\": \"tv1\"}";
    // Both framings promise 100 bytes (64 is hexadecimal for 100) and deliver 16, so each body
    // stalls in the same place.
    for (const std::string govde : {"Content-Length: 100\r\n\r\n" + yarim,
                                    "Transfer-Encoding: chunked\r\n\r\n64\r\n" + yarim}) {
        // The signature covers the empty string as body, together with the method, path,
        // receiver's id and time. It is valid as such, so the access check on the headers does not
        // hide what happens to the body.
        const std::string imza =
            guvenlik::istek_imzala(ortam.anahtar(), {"POST", "/api/istek", ortam.kendi().id()}, "", ortam.saat);
        HamIstemci c(ortam.port());
        c.yaz("POST /api/istek HTTP/1.1\r\nHost: x\r\nX-Ekran-Imza: " + imza + "\r\n" + govde);
        EXPECT_TRUE(c.kapandi(5000)) << govde;
        ortam.saat.ilerlet(1);  // the next signature is another one
    }
    std::lock_guard l(kilit);
    // An empty list passes as well: the handler may be skipped altogether, or be called with an
    // empty object, but never with part of the body.
    for (const auto& g : gelenler) EXPECT_EQ(g, Json::object());
}

// A JSON body sent chunked, with no length (as node's and many phone apps'
// clients send one whose length they do not know), is read whole on both
// listeners, and the connection carries the next request.
TEST(Sunucu, ParcaliJsonGovdesiIkiDinleyicideTamOkunur) {
    WebOrtami ortam({}, {}, {}, https_acik(ortam));
    // A port of 0 would mean that the TLS listener did not open, and everything after this relies
    // on it.
    ASSERT_NE(ortam.uygulama().guvenli_port(), 0);
    ortam.ayarlar().pin_degistir("4321");
    HamIstemci duz(ortam.port());
    TlsIstemcisi tls(ortam.uygulama().guvenli_port());
    ASSERT_TRUE(tls.hazir());
    // Each entry sends all its requests through one client, so the three requests per listener
    // also show that the connection survives a chunked body.
    const struct {
        const char* ad;
        std::function<std::optional<HamYanit>(const std::string&)> gonder;
    } dinleyiciler[] = {
        {"http", [&](const std::string& s) { return duz.gonder(s); }},
        {"https", [&](const std::string& s) { return tls.gonder(s); }},
    };
    for (const auto& d : dinleyiciler) {
        // Open to all: the PIN in three chunks signs in.
        auto y = d.gonder(parcali_istek_metni("POST", "/api/giris", {}, {"{\"pin\"", ": \"43", "21\"}"}));
        ASSERT_TRUE(y) << d.ad;
        EXPECT_EQ(y->durum, 200) << d.ad << " " << y->govde;
        EXPECT_TRUE(y->baslik("Set-Cookie").value_or("").starts_with("mv_oturum=")) << d.ad;
        y = d.gonder(parcali_istek_metni("POST", "/api/giris", {}, {"{\"pin\": \"0000\"}"}));
        ASSERT_TRUE(y) << d.ad;
        EXPECT_EQ(y->durum, 401) << d.ad;
        EXPECT_FALSE(y->baslik("Set-Cookie")) << d.ad;

        // A screen registers with a session; the id is read from the chunks.
        const std::string id = std::string("tv-") + d.ad;
        // The split falls inside the id: for "http" one chunk ends in `tv` and the next begins
        // with `-http`. Chunks parsed one by one, or joined with anything between them, would not
        // register this id.
        y = d.gonder(parcali_istek_metni("POST", "/api/kayit", {{"Cookie", ortam.cerez()}},
                                         {"{\"id\": \"" + id.substr(0, 2), id.substr(2) + "\", \"ad\": \"Salon\"}"}));
        ASSERT_TRUE(y) << d.ad;
        EXPECT_EQ(y->durum, 200) << d.ad << " " << y->govde;
        ASSERT_TRUE(ortam.kayit().al(id)) << d.ad;
        EXPECT_EQ(ortam.kayit().al(id)->ad, "Salon") << d.ad;
    }
    // Without a credential, the refusal comes before any of the body is sent.
    HamIstemci yabanci(ortam.port());
    // Only the headers go out, not even a first chunk size, so the 401 can rest on nothing but the
    // headers.
    yabanci.yaz("POST /api/kayit HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    auto y = yabanci.oku();
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 401);
    EXPECT_EQ(y->govde, R"({"hata": "giris gerekli"})");
    EXPECT_FALSE(ortam.kayit().al("tv-yabanci"));
}

// Trailer fields after a chunked body come after the access decision: they
// never join the headers a handler reads.
TEST(Sunucu, ParcaliGovdeninSonEkleriBasligaKatilmaz) {
    WebOrtami ortam([](web::Yollar& tablo) {
        // This handler reports what it sees: the joined body, the Cookie header and X-Son. A
        // trailer that leaked in would show as another cookie or as a value other than "yok".
        tablo.isleyici_koy("POST", "/api/cikis", [](web::Istek& r, const Json& govde) {
            r._json(Json{{"govde", govde}, {"cerez", std::string(r.baslik("Cookie").value_or(""))},
                         {"son", std::string(r.baslik("X-Son").value_or("yok"))}});
        });
    });
    const std::string cerez = ortam.cerez();
    HamIstemci c(ortam.port());
    auto y = c.gonder(parcali_istek_metni("POST", "/api/cikis", {{"Cookie", cerez}}, {"{\"a\"", ": 1}"},
                                          "X-Son: 1\r\nCookie: mv_oturum=baska\r\n"));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->json(), (Json{{"govde", {{"a", 1}}}, {"cerez", cerez}, {"son", "yok"}}));
    // The trailer must also be consumed to its end; bytes left over would be read as the start of
    // this request.
    EXPECT_EQ(c.gonder(istek_metni("GET", "/saglik"))->durum, 200);
}

// A chunk-size line or a trailer that never ends is not gathered in memory:
// reading stops at the connection's buffer bound and the request is answered
// as one with no body (here: no PIN).
TEST(Sunucu, BitmeyenParcaSatiriBiriktirilmez) {
    WebOrtami ortam;
    const std::string bas = "POST /api/giris HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The first never ends its chunk-size line, the second never ends a trailer field. The loop
    // below feeds either of them with 'a' and sends no line end.
    for (const std::string& bitmeyen : {bas + "1;uzanti=", bas + "1\r\n{\r\n0\r\nX-Son: "}) {
        HamIstemci c(ortam.port());
        ASSERT_TRUE(c.yaz(bitmeyen));
        const std::string dolgu(64 * 1024, 'a');
        std::uint64_t gonderilen = 0;
        while (gonderilen < (64ull << 20)) {
            // Waits for room to send or for something to read. Readable means that the server has
            // answered or closed, which ends the flood; ten seconds with neither fails the test.
            pollfd p{c.fd(), POLLIN | POLLOUT, 0};
            ASSERT_GT(::poll(&p, 1, 10000), 0);
            if (p.revents & (POLLIN | POLLERR | POLLHUP)) break;
            // MSG_DONTWAIT keeps the test from blocking once the server stops reading, and
            // MSG_NOSIGNAL turns a closed connection into an error instead of SIGPIPE. A failed
            // send adds nothing to the count and the loop polls again.
            const ssize_t n = ::send(c.fd(), dolgu.data(), dolgu.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) gonderilen += static_cast<std::uint64_t>(n);
        }
        auto y = c.oku();
        ASSERT_TRUE(y) << bitmeyen;
        EXPECT_EQ(y->durum, 401) << bitmeyen;
        EXPECT_EQ(y->baslik("Connection"), "close") << bitmeyen;
        // The count includes what the kernel's socket buffers took in, so the limit is loose. It
        // still lies well below the 64 MiB the loop would send to a server that kept reading.
        EXPECT_LT(gonderilen, 16ull << 20) << bitmeyen;
    }
}

TEST(Sunucu, TlsElSikismayanIstemciSuresindeKapatilir) {
    web::Sureler kisa;
    kisa.el_sikisma = 300ms;
    WebOrtami ortam({}, kisa, {}, https_acik(ortam));
    const int guvenli = ortam.uygulama().guvenli_port();
    ASSERT_NE(guvenli, 0);
    HamIstemci sessiz(guvenli);  // opens the connection and never says hello
    ASSERT_TRUE(sessiz.baglandi());
    // Meanwhile the TLS listener serves others.
    TlsIstemcisi tls(guvenli);
    // A handshake completed while the silent client is still in its own shows that one slow client
    // does not hold up the listener.
    ASSERT_TRUE(tls.hazir());
    auto y = tls.gonder(istek_metni("GET", "/saglik"));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 200);
    EXPECT_EQ(y->govde, R"({"urun": "morvanta", "surum": "0.7.1", "id": ")" + ortam.kendi().id() + "\"}");
    EXPECT_TRUE(sessiz.kapandi(5000));
}

// A request whose end is not plainly given, by one Content-Length or by
// well-formed chunks, is answered and ends its connection: whatever follows it
// in the same write is never read as a request of its own. Each shape is sent
// with a second request behind it.
namespace {

struct CerceveDurumu {
    const char* ad;
    std::string istek;
    int durum;  // what the first request gets
};

// Sign-out reads its body and answers 200 whatever it holds.
std::string cikis_basi(WebOrtami& ortam) {
    // Ends after one header line, without the blank line, so that each case can append its own
    // framing headers and body.
    return "POST /api/cikis HTTP/1.1\r\nHost: x\r\nCookie: " + ortam.cerez() + "\r\n";
}

// Sends each case and a harmless GET in a single write, then expects one answer followed by a
// closed connection. Both parts matter: the right status alone would not show that the trailing
// request was left unread.
void ardindaki_okunmaz(WebOrtami& ortam, const std::vector<CerceveDurumu>& durumlar) {
    const std::string ardindaki = istek_metni("GET", "/saglik");
    for (const auto& d : durumlar) {
        HamIstemci c(ortam.port());
        c.yaz(d.istek + ardindaki);
        auto y = c.oku();
        ASSERT_TRUE(y) << d.ad;
        EXPECT_EQ(y->durum, d.durum) << d.ad << "\n" << y->basliklar;
        EXPECT_TRUE(c.kapandi()) << d.ad;
        auto ikinci = c.oku(0);
        // The message dereferences `ikinci`, which is valid because gtest evaluates the streamed
        // text only when the expectation fails, that is, when there is a second answer.
        EXPECT_FALSE(ikinci) << d.ad << ": ardindaki de istek sayildi\n" << ikinci->basliklar;
    }
}

}  // namespace

TEST(Sunucu, BelirsizCerceveliIstektenSonrakiOkunmaz) {
    WebOrtami ortam;
    const std::string post = cikis_basi(ortam);
    const std::string ardindaki = istek_metni("GET", "/saglik");
    // Well framed, the same two requests are both answered: one length, or
    // chunked (in any case of the word, with chunk extensions and a trailer).
    for (const std::string& ilk : {post + "Content-Length: 2\r\n\r\n{}",
                                   post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
                                   post + "Transfer-Encoding: CHUNKED\r\n\r\n1;a=b\r\n{\r\n1\r\n}\r\n0\r\nX-Son: 1\r\n\r\n"}) {
        // These are the control cases: without them, a server that closed after every request
        // would pass all the checks further down.
        HamIstemci c(ortam.port());
        c.yaz(ilk + ardindaki);
        auto y = c.oku();
        ASSERT_TRUE(y) << ilk;
        EXPECT_EQ(y->durum, 200) << ilk;
        EXPECT_FALSE(y->baslik("Connection")) << ilk;
        auto ikinci = c.oku();
        ASSERT_TRUE(ikinci) << ilk;
        EXPECT_EQ(ikinci->durum, 200) << ilk;
    }
    // Cases built on this prefix have acceptable headers, and the fault shows only while the body
    // is read. Sign-out then still answers 200, so the closed connection is the only sign that the
    // framing was rejected.
    const std::string parcali = post + "Transfer-Encoding: chunked\r\n\r\n";
    // Rows with 400 are ambiguous in the headers themselves; rows with 200 are answered and then
    // closed. The overflowing size, 10000000000000002 in hexadecimal, is 2^64 + 2: arithmetic that
    // wraps at 64 bits would read it as 2 and accept the chunk. The GET with a body carries a
    // whole request as that body, so an ignored length would let it run.
    ardindaki_okunmaz(ortam, {
        {"parcali GET", "GET /saglik HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 200},
        {"onaltilik olmayan parca boyu", parcali + "zz\r\n{}\r\n0\r\n\r\n", 200},
        {"eksi parca boyu", parcali + "-2\r\n{}\r\n0\r\n\r\n", 200},
        {"tasan parca boyu", parcali + "10000000000000002\r\n{}\r\n0\r\n\r\n", 200},
        {"boyundan uzun parca", parcali + "2\r\n{}xx\r\n0\r\n\r\n", 200},
        {"son parcasiz", parcali + "2\r\n{}\r\n", 200},
        {"sinir ustu parca", parcali + "200000\r\n{}\r\n0\r\n\r\n", 200},
        {"uzunluk ve parcali", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"parcali ve uzunluk", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
        {"parcali iki kez", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"iki farkli uzunluk", post + "Content-Length: 2\r\nContent-Length: 40\r\n\r\n{}", 400},
        {"isaretli uzunluk", post + "Content-Length: +2\r\n\r\n{}", 400},
        {"bosluklu alan adi", post + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n", 400},
        {"katlanmis uzunluk", post + "Content-Length: 2\r\n 0\r\n\r\n{}", 400},
        {"yalniz LF", "GET /saglik HTTP/1.1\nHost: x\n\n", 400},
        {"govdeli GET", "GET /saglik HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(ardindaki.size()) +
                            "\r\n\r\n" + ardindaki, 200},
        {"sinir ustu uzunluk", post + "Content-Length: 2000000\r\n\r\n{}", 200},
    });
}

// A body length that parsers could read two ways is refused: the request
// behind it would otherwise be smuggled in.
TEST(Sunucu, BelirsizAktarimVeTekrarUzunluktanSonrakiOkunmaz) {
    WebOrtami ortam;
    const std::string post = cikis_basi(ortam);
    // Two equal lengths, or "2, 2", agree on the value and are refused all the same. The rule is
    // exactly one plain Content-Length, not lengths that happen to match.
    ardindaki_okunmaz(ortam, {
        {"bilinmeyen aktarim", post + "Transfer-Encoding: gzip\r\n\r\n", 400},
        {"parcali sonda degil", post + "Transfer-Encoding: chunked, identity\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400},
        {"iki esit uzunluk", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"virgullu uzunluk", post + "Content-Length: 2, 2\r\n\r\n{}", 400},
    });
}

// Both listeners count failed sign-ins of an address in one counter.
TEST(Sunucu, GirisSayaciIkiDinleyicideOrtaktir) {
    WebOrtami ortam({}, {}, {}, https_acik(ortam));
    ASSERT_NE(ortam.uygulama().guvenli_port(), 0);
    ortam.ayarlar().pin_degistir("4321");
    const std::string yanlis = istek_metni("POST", "/api/giris", {}, R"({"pin": "0000"})");
    const std::string dogru = istek_metni("POST", "/api/giris", {}, R"({"pin": "4321"})");

    for (int i = 0; i < 8; ++i) EXPECT_EQ(ortam.gonder(yanlis)->durum, 401) << i;
    TlsIstemcisi tls(ortam.uygulama().guvenli_port());
    auto y = tls.gonder(dogru);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->durum, 429);

    // And the other way round, once the wait is over.
    ortam.saat.ilerlet(301);
    TlsIstemcisi tls2(ortam.uygulama().guvenli_port());
    for (int i = 0; i < 8; ++i) {
        auto z = tls2.gonder(yanlis);
        ASSERT_TRUE(z) << i;
        EXPECT_EQ(z->durum, 401) << i;
    }
    EXPECT_EQ(ortam.gonder(dogru)->durum, 429);
}

TEST(Sunucu, IsleyiciHatasiGunlugeDusulurSunucuSurer) {
    WebOrtami ortam(deneme_yollari([](web::Istek&) { throw std::runtime_error("beklenmedik"); }));
    HamIstemci c(ortam.port());
    // Written without waiting for an answer: a handler that throws before writing anything leaves
    // the client with a closed connection.
    c.yaz(istek_metni("GET", "/panel?x=1", {{"Cookie", ortam.cerez()}}));
    EXPECT_TRUE(c.kapandi());
    // The whole log is compared, so the failure gives exactly one line. The query string ?x=1 is
    // left out of it.
    EXPECT_EQ(ortam.gunluk(), std::vector<std::string>{"  ! GET /panel: beklenmedik"});
    EXPECT_EQ(ortam.gonder(istek_metni("GET", "/saglik"))->durum, 200);
}

TEST(Sunucu, KopanIstemciSessizdir) {
    std::atomic<bool> bitti{false};
    WebOrtami ortam(deneme_yollari([&](web::Istek& r) {
        r.basliklari_yaz(200, {{"Content-Type", "application/octet-stream"}});
        const std::string parca(64 * 1024, 'x');
        // The stream has no end of its own; the loop stops only when yaz() reports that the client
        // is gone.
        while (r.yaz(parca)) {
        }
        bitti = true;
    }));
    {
        HamIstemci c(ortam.port());
        c.yaz(istek_metni("GET", "/panel", {{"Cookie", ortam.cerez()}}));
        // Waits for the headers first, so the reset hits a response that is already under way.
        c.oku();
        linger l{1, 0};  // close with a reset
        ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    EXPECT_TRUE(bekle_ki([&] { return bitti.load(); }));
    // A client that leaves is ordinary and writes no log line, unlike the throwing handler in the
    // test above.
    EXPECT_TRUE(ortam.gunluk().empty());
}

TEST(Sunucu, DurdurAcikBaglantilariKapatir) {
    // Held by pointer so that the environment can be destroyed while the client is still alive to
    // see its connection close.
    auto ortam = std::make_unique<WebOrtami>();
    HamIstemci c(ortam->port());
    EXPECT_EQ(c.gonder(istek_metni("GET", "/saglik"))->durum, 200);
    EXPECT_EQ(ortam->sunucu().baglanti_sayisi(), 1u);
    ortam.reset();  // stops the server while the connection idles
    EXPECT_TRUE(c.kapandi(1000));
}

TEST(Sunucu, PortDoluysaHata) {
    WebOrtami ortam;
    auto ayarlar = Ayarlar::yukle(std::nullopt, [](const std::string&) {}).ayarlar;
    guvenlik::DenemeSayaci d;
    web::Baglam b{*ayarlar, d};
    // `ortam` still listens on this port. The failure has to come out of the constructor as a
    // system_error, so a caller learns of it before relying on the server.
    EXPECT_THROW(web::Sunucu(ortam.port(), b, [](web::Istek&) {}), std::system_error);
}

TEST(SunucuIstek, YardimcilarIstegiOkur) {
    // Written by the handler before it answers and read here only after the answer has arrived, so
    // the request itself orders the two threads. Reading `son` without waiting for oku() would be
    // a race.
    Json son;
    WebOrtami ortam(deneme_yollari([&](web::Istek& r) {
        Json sorgu = Json::object();
        for (const auto& [ad, deger] : r._sorgu()) sorgu[ad] = deger;
        Json cerez = Json::object();
        for (const auto& [ad, deger] : r._cerezler()) cerez[ad] = deger;
        auto [konak, port] = r._konak();
        son = Json{{"sorgu", sorgu}, {"cerez", cerez}, {"konak", konak}, {"port", port},
                   {"yerel", r._yerel_istemci()}, {"guvenli", r._guvenli_mi()}};
        r._json(Json{{"tamam", true}});
    }));
    const std::string cerez = ortam.cerez();
    HamIstemci c(ortam.port());
    // Each parameter tests one rule. `a` comes twice and the last value stands, `bos` has no
    // equals sign and is dropped, %zz is no valid escape and stays as written, and %ff decodes to
    // a byte that is not UTF-8 and becomes U+FFFD. In the cookies, blanks around names and values
    // go, and only the first equals sign separates, so x is "a=b".
    c.yaz("GET /panel?b=2&a=%C5%9F+x&bos&a=son&c=%zz&d=%ff HTTP/1.1\r\nHost: pc.lan:9000\r\nCookie:  "
          "tema = koyu ; " + cerez + ";x=a=b\r\n\r\n");
    ASSERT_EQ(c.oku()->durum, 200);
    EXPECT_EQ(son["sorgu"], (Json{{"b", "2"}, {"a", "son"}, {"c", "%zz"}, {"d", "\xEF\xBF\xBD"}}));
    EXPECT_EQ(son["cerez"]["tema"], "koyu");
    EXPECT_EQ(son["cerez"]["x"], "a=b");
    EXPECT_EQ(son["konak"], "pc.lan");
    EXPECT_EQ(son["port"], "9000");
    EXPECT_EQ(son["yerel"], true);
    EXPECT_EQ(son["guvenli"], false);

    c.yaz("GET /panel HTTP/1.1\r\nHost: pc\r\nCookie: " + cerez + "\r\n\r\n");
    c.oku();
    EXPECT_EQ(son["konak"], "pc");
    // A Host without a port yields the port the server listens on.
    EXPECT_EQ(son["port"], std::to_string(ortam.port()));
    c.yaz("GET /panel HTTP/1.1\r\nHost:\r\nCookie: " + cerez + "\r\n\r\n");
    c.oku();
    // An empty Host header does not give an empty name: a concrete address takes its place, so
    // links built from it still work.
    EXPECT_EQ(son["konak"], "192.168.1.5");
}

TEST(SunucuIstek, SayiDonusumu) {
    struct Durum {
        std::optional<std::string> girdi;
        std::optional<double> beklenen;
    } durumlar[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {"12", 12.0}, {"-1.5", -1.5},
                    {" 3 ", 3.0},                {"1e3", 1000.0},    {"abc", std::nullopt}, {"1,5", std::nullopt},
                    {"+2", 2.0}};
    // The whole text must be a number, apart from blanks around it: "1,5" gives nothing rather
    // than 1. Comparing doubles exactly is fine here because every expected value has an exact
    // binary form.
    for (const auto& d : durumlar)
        EXPECT_EQ(web::Istek::_sayi(d.girdi), d.beklenen) << d.girdi.value_or("(yok)");
}

TEST(SunucuIstek, YerelIpOnbellegiOtuzSaniyeTutar) {
    ElleSaat saat;
    int cagri = 0;
    web::YerelIpOnbellegi o(saat, [&] {
        ++cagri;
        return std::vector<std::string>{"192.168.1.5", "FE80::1"};
    });
    // Addresses are lowercased in the set, so FE80::1 and fe80::1 compare as one.
    EXPECT_EQ(*o.kume(), (std::set<std::string>{"192.168.1.5", "fe80::1"}));
    saat.ilerlet(29.9);
    o.kume();
    EXPECT_EQ(cagri, 1);
    // This brings the age to 30 seconds, and the entry is already stale at that age. The second
    // call comes through ilk(), which shows that it shares one cache with kume().
    saat.ilerlet(0.1);
    EXPECT_EQ(o.ilk(), "192.168.1.5");
    EXPECT_EQ(cagri, 2);

    // A lookup that throws does not reach the caller: the set is empty and ilk() falls back to
    // loopback.
    web::YerelIpOnbellegi hatali(saat, []() -> std::vector<std::string> { throw std::runtime_error("x"); });
    EXPECT_TRUE(hatali.kume()->empty());
    EXPECT_EQ(hatali.ilk(), "127.0.0.1");
}

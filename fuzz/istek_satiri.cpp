// What a stranger sends as a request: the frame, the target with its query,
// the cookies and the machine signature header.
#include "guvenlik/guvenlik.h"
#include "web/kodlama.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace http = boost::beast::http;

// Parses the input as one HTTP request and hands its target, cookies and signature header to their
// readers; input without a complete header goes raw to the same three. Results are mostly dropped,
// so a run fails by crashing or by the NUL check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* veri, size_t boyut) {
    std::string_view girdi(reinterpret_cast<const char*>(veri), boyut);
    http::request_parser<http::string_body> a;
    a.header_limit(64 * 1024);
    a.body_limit(1 << 20);
    // Without eager, put would stop after the header and the body would stay empty for the
    // signature check.
    a.eager(true);
    boost::beast::error_code ec;
    a.put(boost::asio::buffer(girdi.data(), girdi.size()), ec);
    if (!a.is_header_done()) {
        // Not a request: still feed the raw text to the parsers.
        morvanta::web::sorgu_ayikla(girdi);
        morvanta::web::cerez_ayikla(girdi);
        morvanta::guvenlik::istek_dogrula("ANAH-TAR1-2345-6789", {"POST", "/api/istek", "abcdef012345"}, "", girdi);
        return 0;
    }
    // Reached even when ec is set, for instance on a body cut short; the views below point into
    // the parser's message.
    const auto& r = a.get();
    std::string_view hedef(r.target().data(), r.target().size());
    // The HTTP parser refuses a raw NUL in the target, so a NUL in a value must come from
    // decoding, as in "/x?a=%00".
    for (const auto& [ad, deger] : morvanta::web::sorgu_ayikla(hedef))
        if (deger.find('\0') != std::string::npos && hedef.find("%00") == std::string_view::npos) std::abort();
    if (auto c = r.find("Cookie"); c != r.end())
        morvanta::web::cerez_ayikla(std::string_view(c->value().data(), c->value().size()));
    if (auto i = r.find("X-Ekran-Imza"); i != r.end()) {
        const std::string_view yontem(r.method_string().data(), r.method_string().size());
        morvanta::guvenlik::istek_dogrula("ANAH-TAR1-2345-6789", {yontem, hedef, "abcdef012345"}, r.body(),
                                          std::string_view(i->value().data(), i->value().size()));
    }
    return 0;
}

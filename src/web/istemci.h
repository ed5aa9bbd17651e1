#pragma once
// The one HTTP(S) client of the program, over libcurl: peers, the relay, the
// update server, device descriptions. Every call has a time limit.
#include "cekirdek/json.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::web {

struct GidenIstek {
    std::string yontem = "GET";
    std::string adres;
    std::vector<std::pair<std::string, std::string>> basliklar;
    std::string govde;
    double sure = 10.0;                  // whole call, seconds
    std::size_t en_fazla = 16u << 20;    // body bytes accepted
    bool sertifika_dogrula = true;
    // Plain http:// only (no other scheme libcurl knows, such as file:// or
    // gopher://), for addresses that a stranger handed over.
    bool yalniz_http = false;
    // Streaming: receives the body piece by piece instead of `GelenYanit::govde`;
    // returning false ends the transfer.
    std::function<bool(std::string_view)> parca;
};

struct GelenYanit {
    long durum = 0;                      // 0 when no answer arrived
    std::string govde;
    std::vector<std::pair<std::string, std::string>> basliklar;
    std::string hata;                    // empty on success
    bool tamam() const { return hata.empty() && durum >= 200 && durum < 300; }
    // The body as JSON; null when it is not JSON.
    Json json_govde() const { return json::oku(govde).value_or(Json()); }
};

GelenYanit gonder(const GidenIstek& istek);

}  // namespace morvanta::web

/*
 * Performs one outgoing HTTP call with libcurl and blocks until it ends. gonder turns the request
 * into options on a fresh handle, and libcurl then calls baslik_al and govde_al on the same thread
 * as data arrives. Both reach the call's state through an Aktarim on gonder's stack. Failures are
 * not thrown by gonder but reported as text in `hata`.
 */
#include "web/istemci.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace morvanta::web {
namespace {

struct Aktarim {
    const GidenIstek& istek;
    GelenYanit& yanit;
    std::size_t alinan = 0;
    bool sinir_asildi = false;
};

// libcurl ends the transfer when the return value differs from the bytes offered. The limit counts
// streamed bytes too, and a piece that would cross it is dropped whole: with a limit of 100 and 90
// taken, a piece of 20 is refused and 90 remain.
size_t govde_al(char* veri, size_t boyut, size_t adet, void* kullanici) {
    auto& a = *static_cast<Aktarim*>(kullanici);
    const size_t n = boyut * adet;
    if (a.alinan + n > a.istek.en_fazla) {
        a.sinir_asildi = true;
        return 0;  // ends the transfer
    }
    a.alinan += n;
    if (a.istek.parca) return a.istek.parca(std::string_view(veri, n)) ? n : 0;
    a.yanit.govde.append(veri, n);
    return n;
}

// libcurl delivers one complete header line per call. The status line and the closing blank line
// normally have no colon and are not stored. Clearing at each status line keeps the headers of an
// interim 1xx answer out of the final ones.
size_t baslik_al(char* veri, size_t boyut, size_t adet, void* kullanici) {
    auto& a = *static_cast<Aktarim*>(kullanici);
    std::string_view satir(veri, boyut * adet);
    if (satir.starts_with("HTTP/")) a.yanit.basliklar.clear();  // a new response begins
    auto iki_nokta = satir.find(':');
    if (iki_nokta != std::string_view::npos) {
        auto deger = satir.substr(iki_nokta + 1);
        while (!deger.empty() && (deger.front() == ' ' || deger.front() == '\t')) deger.remove_prefix(1);
        while (!deger.empty() && (deger.back() == '\r' || deger.back() == '\n' || deger.back() == ' '))
            deger.remove_suffix(1);
        a.yanit.basliklar.emplace_back(std::string(satir.substr(0, iki_nokta)), std::string(deger));
    }
    return boyut * adet;
}

}  // namespace

GelenYanit gonder(const GidenIstek& istek) {
    static std::once_flag bir_kez;
    // The global setup must happen once, before the first handle, even when several threads make
    // their first call together.
    std::call_once(bir_kez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    GelenYanit yanit;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c) {
        yanit.hata = "istemci kurulamadi";
        return yanit;
    }
    curl_slist* liste = nullptr;
    for (const auto& [ad, deger] : istek.basliklar)
        liste = curl_slist_append(liste, (ad + ": " + deger).c_str());
    // A name without a value removes the header that libcurl would add by itself for larger
    // bodies, and with it the wait for a 100 answer.
    liste = curl_slist_append(liste, "Expect:");
    // libcurl keeps only the pointer to this list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> basliklar(liste, curl_slist_free_all);

    Aktarim a{istek, yanit};
    CURL* h = c.get();
    curl_easy_setopt(h, CURLOPT_URL, istek.adres.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // An empty string switches proxies off, including those named in environment variables.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(istek.sure * 1000));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(istek.sure * 1000));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, basliklar.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, govde_al);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, baslik_al);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, istek.sertifika_dogrula ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, istek.sertifika_dogrula ? 2L : 0L);
    // A redirect comes back to the caller as its 3xx status, for which tamam() is false.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (istek.yalniz_http) {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    }
    if (istek.yontem == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, istek.yontem.c_str());
        if (istek.yontem != "HEAD") {
            // The body is not copied: `istek.govde` must stay unchanged until curl_easy_perform
            // returns. The explicit size lets it contain zero bytes.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, istek.govde.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(istek.govde.size()));
        } else {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        }
    }

    CURLcode kod = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &yanit.durum);
    // The limit is tested first because it also ends in CURLE_WRITE_ERROR, which with `parca` set
    // would pass for the caller's own stop. Such a stop is no error and leaves `hata` empty.
    if (a.sinir_asildi) yanit.hata = "yanit cok buyuk";
    else if (kod != CURLE_OK && !(kod == CURLE_WRITE_ERROR && istek.parca))
        yanit.hata = curl_easy_strerror(kod);
    return yanit;
}

}  // namespace morvanta::web

/*
 * Keeps the set of https servers whose certificate failures the user accepts, and converts it to
 * and from settings text. Each URL is first reduced to its authority by libcurl's URL parser, and
 * lookups and changes use that form, so different spellings of one server meet in one entry. An
 * empty authority means the URL cannot have an exception, and the methods then report or change
 * nothing.
 */
#include "service/CertificateExceptions.h"

#include <curl/curl.h>

#include <memory>

namespace qpt::service {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Owns a string that libcurl allocated, which must go back through curl_free; a null pointer is
// fine there.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

// Gives an empty string both for a part that is absent and for a failed query;
// certificateAuthority rejects either.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    CurlText value;
    if (curl_url_get(url, which, &value.text, flags) != CURLUE_OK || !value.text) return {};
    return value.text;
}

// Changes A to Z only, so the result does not depend on the locale.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string certificateAuthority(std::string_view url) {
    // The transport reads the server field with the same parser, so both agree on the host.
    const std::string text(url);
    // c_str() would end at an embedded NUL, and the parser would then judge a shorter URL than the
    // one given.
    if (text.empty() || text.find('\0') != std::string::npos) return {};
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return {};
    if (lowerAscii(part(parsed.get(), CURLUPART_SCHEME)) != "https") return {};
    const std::string host = lowerAscii(part(parsed.get(), CURLUPART_HOST));
    const std::string port = part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (host.empty() || port.empty()) return {};
    return "https://" + host + ":" + port;
}

bool CertificateExceptions::covers(std::string_view url) const {
    const std::string authority = certificateAuthority(url);
    return !authority.empty() && authorities_.contains(authority);
}

std::string CertificateExceptions::warningFor(std::string_view url) const {
    const std::string authority = certificateAuthority(url);
    if (authority.empty() || !authorities_.contains(authority)) return {};
    return "Certificates of " + authority + " are not checked";
}

void CertificateExceptions::set(std::string_view url, bool accepted) {
    const std::string authority = certificateAuthority(url);
    if (authority.empty()) return;
    if (accepted)
        authorities_.insert(authority);
    else
        authorities_.erase(authority);
}

// Each entry passes through set, so stored text is normalised again and duplicates fall together.
CertificateExceptions CertificateExceptions::fromSettings(std::string_view storedList,
                                                          int legacyValue,
                                                          std::string_view storedServer) {
    CertificateExceptions exceptions;
    std::size_t at = 0;
    while (at < storedList.size()) {
        const std::size_t blank = storedList.find(' ', at);
        const std::size_t end = blank == std::string_view::npos ? storedList.size() : blank;
        // Two blanks in a row, or one at the start, give an empty piece that is skipped.
        if (end > at) exceptions.set(storedList.substr(at, end - at), true);
        at = end + 1;
    }
    if (legacyValue == 1) exceptions.set(storedServer, true);
    return exceptions;
}

// The set is ordered, so the same choices give the same text whatever order they were made in.
std::string CertificateExceptions::toSettings() const {
    std::string list;
    for (const std::string& authority : authorities_) {
        if (!list.empty()) list += ' ';
        list += authority;
    }
    return list;
}

}  // namespace qpt::service

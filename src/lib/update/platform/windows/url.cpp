// URL parsing with the system's own parser (urlmon's IUri), the counterpart
// of libcurl's URL API on Linux.
#include "lib/update/url.hpp"

#include <windows.h>
#include <urlmon.h>

#include "lib/update/platform/windows/windows_text.hpp"
#include "text/utf16.hpp"

namespace lumora::update {
namespace {

// Owns one IUri reference and releases it on scope exit, so every early return in parse_url and
// resolve_url drops the object.
struct UriHandle {
    IUri* uri = nullptr;
    ~UriHandle() {
        if (uri != nullptr) uri->Release();
    }
};

// Reads one IUri property through a pointer to its getter; a failed call or a null result gives an
// empty string. The length comes from SysStringLen, and the BSTR is freed after conversion.
std::string part(IUri* uri, HRESULT (STDMETHODCALLTYPE IUri::*get)(BSTR*)) {
    BSTR text = nullptr;
    if (FAILED((uri->*get)(&text)) || text == nullptr) return {};
    std::string out = text::from_utf16(std::wstring_view(text, SysStringLen(text)));
    SysFreeString(text);
    return out;
}

// ASCII-only lower-casing, independent of locale; transport_refusal compares the scheme exactly
// against "https".
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

Result<ParsedUrl> parsed(IUri* uri) {
    std::string host = part(uri, &IUri::GetHost);
    // IUri gives an IPv6 host without brackets; libcurl, and so the rest of
    // the updater, keeps them.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return ParsedUrl{part(uri, &IUri::GetAbsoluteUri), lower(part(uri, &IUri::GetSchemeName)), host};
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
    UriHandle handle;
    // Canonicalisation makes the text returned as ParsedUrl::text the normalised form; a failing
    // HRESULT is reported through windows_error_text.
    const HRESULT rc = CreateUri(text::to_utf16(text).c_str(), Uri_CREATE_CANONICALIZE, 0, &handle.uri);
    if (FAILED(rc)) return fail(windows_error_text(static_cast<DWORD>(rc)));
    // A URL that parses but has no host is refused rather than returned with an empty host.
    if (part(handle.uri, &IUri::GetHost).empty()) return fail("No host part in the URL");
    return parsed(handle.uri);
}

Result<ParsedUrl> resolve_url(std::string_view base, std::string_view location) {
    UriHandle base_uri;
    HRESULT rc = CreateUri(text::to_utf16(base).c_str(), Uri_CREATE_CANONICALIZE, 0, &base_uri.uri);
    if (FAILED(rc)) return fail(windows_error_text(static_cast<DWORD>(rc)));
    UriHandle combined;
    // A relative location such as "/v2/a.msi" keeps the scheme and host of base; an absolute one
    // replaces them.
    rc = CoInternetCombineUrlEx(base_uri.uri, text::to_utf16(location).c_str(), 0, &combined.uri, 0);
    if (FAILED(rc)) return fail(windows_error_text(static_cast<DWORD>(rc)));
    return parsed(combined.uri);
}

}  // namespace lumora::update

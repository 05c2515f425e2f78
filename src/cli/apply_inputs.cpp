/*
 * Checks the two inputs to apply that the user types or hands over: the base URL and the key text.
 * check_api_base runs its tests in a fixed order: UTF-8 validity, then blankness, then every code
 * point being visible and not a quote or backslash, then no query or fragment, and finally scheme
 * and host. key_from_text first trims a byte order mark and one line end, then runs similar tests
 * on what is left. Both functions only read their input and return the first failing message.
 */
#include "cli/apply_inputs.hpp"

#include <algorithm>
#include <cctype>

#include "text/white_space.hpp"
#include "text/utf8.hpp"

namespace lumora::cli {
namespace {

// The code points of well-formed UTF-8 text.
template <class Visit>
bool every_code_point(std::string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte alone and continuation bytes are not
        // checked, so callers must pass text that already passed is_valid_utf8. For example, lead
        // 0xE4 gives length 3, and 0x7F >> 3 = 0x0F keeps its low four bits.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (!visit(code)) return false;
        i += length;
    }
    return true;
}

// Shows as a mark of its own: not a control, not white space, not one of
// the format characters that take no room (zero widths, direction marks,
// the byte order mark).
bool is_visible(char32_t c) {
    // c <= 0x20 covers every C0 control and the plain space, and 0x7F to 0xA0 covers DEL, the C1
    // controls and the no-break space.
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
    if (c == 0x061C || c == 0x1680 || c == 0x180E || c == 0x3000 || c == 0xFEFF) return false;
    if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F)) return false;
    if (c >= 0xFFF9 && c <= 0xFFFB) return false;
    return true;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char p, char t) { return p == std::tolower(static_cast<unsigned char>(t)); });
}

// The host of an authority ("user@host:port", "[::1]:8787"), or nothing
// when its port is not a number.
std::string_view host_of(std::string_view authority) {
    // Taking the last '@' means an '@' inside the user part cannot be mistaken for the start of
    // the host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view rest;
    // A bracketed host is an IPv6 literal whose own colons must not be read as the port separator.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        rest = authority.substr(colon);
    }
    if (rest.empty()) return host;
    const std::string_view port = rest.substr(1);
    // For "[::1]:8787", rest is ":8787" and the port is 8787, so the host is "::1". For "host:"
    // the port is empty, so nothing is returned. The limit of five digits keeps stoul well away
    // from overflow.
    const bool numeric = rest.front() == ':' && !port.empty() && port.size() <= 5 &&
                         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                         std::stoul(std::string(port)) <= 65535;
    return numeric ? host : std::string_view();
}

}  // namespace

Status check_api_base(std::string_view api_base) {
    if (!text::is_valid_utf8(api_base)) return fail("api_base 不是有效的 UTF-8 文本");
    if (text::is_blank(api_base)) return fail("api_base 为空");
    const bool plain = every_code_point(api_base, [](char32_t c) {
        return is_visible(c) && c != '"' && c != '\'' && c != '`' && c != '\\';
    });
    if (!plain) return fail("api_base 不能包含空白、控制字符、引号或反斜杠");
    if (api_base.find_first_of("?#") != std::string_view::npos) return fail("api_base 不能包含查询参数或片段 (? #)");
    std::string_view rest;
    if (starts_with_ascii_nocase(api_base, "https://")) rest = api_base.substr(8);
    else if (starts_with_ascii_nocase(api_base, "http://")) rest = api_base.substr(7);
    if (rest.empty() || host_of(rest.substr(0, rest.find('/'))).empty()) {
        return fail("api_base 必须是带主机名的 http:// 或 https:// 绝对地址");
    }
    return {};
}

Result<std::string> key_from_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Only one line end is removed, so "key\n\n" leaves "key\n", and its newline then fails the
    // visibility test.
    if (text.ends_with("\r\n")) text.remove_suffix(2);
    else if (text.ends_with('\n')) text.remove_suffix(1);
    if (!text::is_valid_utf8(text)) return fail("api_key 不是有效的 UTF-8 文本");
    if (text::is_blank(text)) return fail("api_key 为空");
    if (!every_code_point(text, is_visible)) return fail("api_key 必须是一行可见字符（不含空白和控制字符）");
    return std::string(text);
}

}  // namespace lumora::cli

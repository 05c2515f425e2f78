/*
 * Converts between plain text and TOML's written forms. quote builds an escaped basic string, and
 * format_key writes a key bare only when every character allows it. decode_string turns any of the
 * four string forms back into text. It does no validation of its own and relies on the parser
 * having accepted the input.
 */
#include "toml_edit/value_text.hpp"

#include <cstdint>
#include <cstdio>

#include "text/utf8.hpp"

namespace toml_edit {

namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Shifts in four bits per digit, so at most eight digits fit. For example, "00E9" gives 0xE9,
// which is 233. Any character that is not 0-9 or a-f is treated as A-F.
std::uint32_t hex_value(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
        else value |= static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return value;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string format_key(std::string_view key) {
    // An empty key cannot be bare, so it comes out as "".
    if (key.empty()) return quote(key);
    for (char c : key) {
        if (!is_bare_key_char(c)) return quote(key);
    }
    return std::string(key);
}

std::string decode_string(std::string_view raw) {
    std::string out;
    const bool literal = raw.front() == '\'';
    // Needs at least six characters to hold both triple delimiters. For example, """a""" has size
    // 7 and body "a", while "" has size 2 and stays a one-line empty string.
    const bool multiline = raw.size() >= 6 && raw.substr(0, 3) == (literal ? "'''" : "\"\"\"");
    std::string_view body = multiline ? raw.substr(3, raw.size() - 6) : raw.substr(1, raw.size() - 2);
    if (multiline) {
        // A line break right after the opening delimiter is not part of the text.
        if (body.starts_with("\r\n")) body.remove_prefix(2);
        else if (body.starts_with('\n')) body.remove_prefix(1);
    }
    // Literal strings have no escapes, so the body is returned as written.
    if (literal) return std::string(body);
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // The parser-accepted input guarantees that a character follows every backslash.
        char e = body[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'u':
                // i is on the 'u' here; adding 4 puts it on the last hex digit, and the loop's ++i
                // then steps past it.
                lumora::text::append_utf8(out, hex_value(body.substr(i + 1, 4)));
                i += 4;
                break;
            case 'U':
                lumora::text::append_utf8(out, hex_value(body.substr(i + 1, 8)));
                i += 8;
                break;
            default:
                // Line-ending backslash: drop the break and all white space after it.
                while (i < body.size() && (is_space(body[i]) || body[i] == '\n' || body[i] == '\r')) ++i;
                --i;
        }
    }
    return out;
}

}  // namespace toml_edit

/*
 * Percent-encodes text byte by byte for use in URLs.
 */
#include "lib/update/text.hpp"

namespace lumora::update {

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // Each byte is encoded on its own, taken as unsigned so bytes from 0x80 up index the table
        // correctly: a space becomes "%20", byte 0xC3 becomes "%C3".
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace lumora::update

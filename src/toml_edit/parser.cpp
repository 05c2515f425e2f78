/*
 * Turns TOML text into a tree of Items in one forward pass, validating strings, numbers and dates
 * as it scans but storing only their byte spans in the text. run() drives the pass: a header line
 * switches current_ to the table it names and opens a new Section, while a key/value line adds to
 * current_ and stretches that section's body_end. Any error is thrown as a Failure holding a byte
 * offset, which run() catches and turns into a line and a character column. Keys written with
 * escapes are decoded into decoded_keys_, so entries hold views into either the text or that
 * store.
 */
#include "toml_edit/parser.hpp"

#include <cstdint>
#include <limits>

#include "text/utf8.hpp"
#include "toml_edit/value_text.hpp"

namespace toml_edit {

namespace {

// Deep enough for any real file, shallow enough for the stack.
constexpr int kMaxDepth = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_bare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}
bool is_number_char(char c) { return is_bare(c) || c == '+' || c == '.'; }
bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Tab is the only control character allowed in comments and strings; DEL also counts as
    // control.
    return (u < 0x20 && c != '\t') || u == 0x7f;
}
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000-02-29 passes, 1900-02-29 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}
// The caller must already have checked that both characters are digits.
int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

}  // namespace

std::optional<ParseError> Parser::run() {
    try {
        check_utf8();
        // A byte-order mark is skipped so it belongs to no item; the root section's body starts
        // after it.
        if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        const auto start = static_cast<std::uint32_t>(pos_);
        sections_.clear();
        // Section zero belongs to the root: no header, and a body that grows as top-level keys are
        // read.
        sections_.push_back(Section{0, 0, start, start});
        root_ = make_table(TableStyle::Root, 0);
        current_ = &root_;
        current_section_ = 0;
        auto pending = start;  // where the blank and comment lines above the next item begin
        while (!at_end()) {
            skip_spaces();
            if (at_end()) break;
            const char c = peek();
            // Blank and comment-only lines are consumed without moving pending, so they become the
            // prefix of the next header or key.
            if (c == '#' || c == '\n' || c == '\r') {
                end_of_line();
                continue;
            }
            if (c == '[') {
                parse_header_at(pending);
            } else {
                parse_key_value(*current_, false, pending, 0);
            }
            // After a header or key/value line, the prefix of the next item begins here.
            pending = static_cast<std::uint32_t>(pos_);
        }
    } catch (const Failure& failure) {
        ParseError error;
        error.message = failure.message;
        std::size_t line_start = 0;
        // Lines are counted by line feeds before the failing byte; the column then counts bytes
        // that are not UTF-8 continuation bytes. Example: on a line holding a, the two-byte é,
        // then =, a failure at = gives column 3.
        for (std::size_t i = 0; i < failure.offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++error.line;
                line_start = i + 1;
            }
        }
        for (std::size_t i = line_start; i < failure.offset && i < text_.size(); ++i) {
            if ((static_cast<unsigned char>(text_[i]) & 0xc0) != 0x80) ++error.column;
        }
        return error;
    }
    return std::nullopt;
}

void Parser::fail(const char* message) const { fail_at(pos_, message); }

void Parser::fail_at(std::size_t offset, const char* message) const {
    throw Failure{static_cast<std::uint32_t>(offset), message};
}

void Parser::check_utf8() const {
    // Offsets are kept in 32 bits with the all-ones value reserved as kNoOffset, so larger texts
    // are refused before anything is read.
    if (text_.size() >= kNoOffset) fail_at(0, "document too large");
    for (std::size_t i = 0; i < text_.size();) {
        // The whole text is validated up front, so the scanners below can work byte by byte.
        const auto decoded = lumora::text::decode_front(text_.substr(i));
        if (!decoded.valid) fail_at(i, "invalid UTF-8");
        i += decoded.length;
    }
}

void Parser::skip_spaces() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
}

void Parser::skip_comment() {
    // Steps over the #. Stops on a line feed, or on the carriage return of a CRLF pair, leaving
    // the break for end_of_line().
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n') {
        const char c = text_[pos_];
        if (c == '\r') {
            if (peek(1) == '\n') return;
            fail("carriage return without a line feed");
        }
        if (is_control(c)) fail("control character in a comment");
        ++pos_;
    }
}

void Parser::end_of_line() {
    skip_spaces();
    if (peek() == '#') skip_comment();
    // The last line may end without a line break.
    if (at_end()) return;
    if (peek() == '\n') {
        ++pos_;
        return;
    }
    if (peek() == '\r' && peek(1) == '\n') {
        pos_ += 2;
        return;
    }
    fail("expected the end of the line");
}

void Parser::skip_array_gap() {
    // Arrays may span lines, with comments between their elements.
    for (;;) {
        skip_spaces();
        if (peek() == '#') skip_comment();
        if (peek() == '\n') {
            ++pos_;
        } else if (peek() == '\r' && peek(1) == '\n') {
            pos_ += 2;
        } else {
            return;
        }
    }
}

// A table whose keys are all read gives back the spare room of its vectors:
// on large files that slack is a good part of the memory.
void Parser::settle(Item& item) {
    if (!item.children_) return;
    Container& c = *item.children_;
    if (c.entries.capacity() > c.entries.size()) c.entries.shrink_to_fit();
    if (c.elements.capacity() > c.elements.size()) c.elements.shrink_to_fit();
}

void Parser::parse_header_at(std::uint32_t prefix_begin) {
    settle(*current_);
    const std::size_t header_begin = pos_;
    ++pos_;
    // A second bracket makes this an array-of-tables header.
    const bool array = peek() == '[';
    if (array) ++pos_;
    skip_spaces();
    parse_key();
    // A reference rather than a copy; it stays usable because nothing below reads another key.
    const std::vector<std::string_view>& keys = keys_;
    skip_spaces();
    if (peek() != ']') fail("expected ']' at the end of the table header");
    ++pos_;
    if (array) {
        if (peek() != ']') fail("expected ']]' at the end of the table header");
        ++pos_;
    }
    end_of_line();
    const auto index = static_cast<std::uint32_t>(sections_.size());
    const auto body = static_cast<std::uint32_t>(pos_);
    // The new section's body is empty until key/values extend body_end; the table found below
    // stores this section's index as its anchor.
    sections_.push_back(Section{prefix_begin, static_cast<std::uint32_t>(header_begin), body, body});

    Item* table = &root_;
    // Every key but the last must lead to a table: a missing one is created as implicit, an array
    // of tables leads into its latest element, and a plain value or inline table stops the parse.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        Item* child = table->find(keys[i]);
        if (child == nullptr) {
            child = &table->add(keys[i], make_table(TableStyle::Implicit, kNoOffset));
        } else if (child->is_array_of_tables()) {
            child = &child->children_->elements.back();
        } else if (child->kind_ != Kind::Table || child->style_ == TableStyle::Inline) {
            fail_at(header_begin, "cannot define a table inside a value");
        }
        table = child;
    }
    // The last key may reuse only an implicit table, which becomes a header table: [a.b] then [a]
    // is accepted, but [a] twice, or a header over a dotted table, fails.
    Item* child = table->find(keys.back());
    if (!array) {
        if (child == nullptr) {
            child = &table->add(keys.back(), make_table(TableStyle::Header, index));
        } else if (child->kind_ == Kind::Table && child->style_ == TableStyle::Implicit) {
            child->style_ = TableStyle::Header;
            child->anchor_ = index;
        } else {
            fail_at(header_begin, "table defined more than once");
        }
        current_ = child;
    } else {
        // The array item itself has an empty span; each [[...]] header appends an element table
        // anchored to its own section.
        if (child == nullptr) {
            Item list = make(Kind::Array, 0, 0);
            list.array_of_tables_ = true;
            child = &table->add(keys.back(), std::move(list));
        } else if (!child->is_array_of_tables()) {
            fail_at(header_begin, "cannot append a table to a value that is not an array of tables");
        }
        auto& elements = child->container().elements;
        elements.push_back(make_table(TableStyle::ArrayElement, index));
        current_ = &elements.back();
    }
    current_section_ = index;
}

void Parser::parse_key_value(Item& table, bool in_inline, std::uint32_t line_begin, int depth) {
    const std::size_t key_begin = pos_;
    parse_key();
    skip_spaces();
    if (peek() != '=') fail("expected '=' after the key");
    ++pos_;
    skip_spaces();
    // Dotted parts create or reuse only Dotted tables, so a.b = 1 cannot add to a table opened by
    // a header or written inline. Outside inline tables they are anchored to the current section.
    Item* target = &table;
    for (std::size_t i = 0; i + 1 < keys_.size(); ++i) {
        Item* child = target->find(keys_[i]);
        if (child == nullptr) {
            child = &target->add(keys_[i], make_table(TableStyle::Dotted, in_inline ? kNoOffset : current_section_));
        } else if (child->kind_ != Kind::Table || child->style_ != TableStyle::Dotted) {
            fail_at(key_begin, "cannot add keys to a table or value defined elsewhere");
        }
        target = child;
    }
    // Inline tables in the value read keys too, so the last part is kept aside.
    const std::string_view last = keys_.back();
    // The duplicate check runs before the value is read, so the error points at the key.
    if (target->find(last) != nullptr) fail_at(key_begin, "duplicate key");
    Item value = parse_value(depth);
    if (in_inline) {
        // Inside an inline table the anchor is the key's own start; no leading or trailing lines
        // belong to it.
        value.anchor_ = static_cast<std::uint32_t>(key_begin);
        value.in_inline_ = true;
    } else {
        // A key/value at table level must end its line; its anchor is where the blank and comment
        // lines above it began, and the current section's body now reaches past its line break.
        end_of_line();
        value.anchor_ = line_begin;
        sections_[current_section_].body_end = static_cast<std::uint32_t>(pos_);
    }
    target->add(last, std::move(value));
}

void Parser::parse_key() {
    keys_.clear();
    keys_.push_back(parse_simple_key());
    for (;;) {
        // Spaces are consumed only when a dot follows, so the caller still sees any white space
        // after the last part.
        const std::size_t save = pos_;
        skip_spaces();
        if (peek() != '.') {
            pos_ = save;
            return;
        }
        ++pos_;
        skip_spaces();
        // Limits a dotted key to 128 parts.
        if (keys_.size() >= static_cast<std::size_t>(kMaxDepth)) fail("key nested too deeply");
        keys_.push_back(parse_simple_key());
    }
}

std::string_view Parser::parse_simple_key() {
    const std::size_t begin = pos_;
    const char c = peek();
    if (c == '"' || c == '\'') {
        if (peek(1) == c && peek(2) == c) fail("a multi-line string cannot be a key");
        scan_string();
        const std::string_view raw = text_.substr(begin, pos_ - begin);
        // Most quoted keys read as written; only escapes need a decoded copy.
        if (raw.find('\\') == std::string_view::npos || c == '\'') return raw.substr(1, raw.size() - 2);
        // Literal keys never hold escapes, so only basic keys containing a backslash are decoded;
        // the returned view points at the copy kept in decoded_keys_.
        return decoded_keys_.emplace_back(decode_string(raw));
    }
    while (pos_ < text_.size() && is_bare(text_[pos_])) ++pos_;
    // An empty bare key is an error, while an empty quoted key is accepted and yields an empty
    // view.
    if (pos_ == begin) fail("expected a key");
    return text_.substr(begin, pos_ - begin);
}

Item Parser::parse_value(int depth) {
    // Depth grows by one for each array or inline table level, bounding the recursion at 128
    // levels.
    if (depth > kMaxDepth) fail("values nested too deeply");
    const std::size_t begin = pos_;
    const char c = peek();
    switch (c) {
        case '"':
        case '\'':
            scan_string();
            return make(Kind::String, begin, pos_);
        case 't':
            // Only the exact word is matched; anything left after it is caught by the caller's
            // next check, such as the end of the line.
            if (text_.substr(pos_, 4) != "true") fail("expected a value");
            pos_ += 4;
            return make(Kind::Boolean, begin, pos_);
        case 'f':
            if (text_.substr(pos_, 5) != "false") fail("expected a value");
            pos_ += 5;
            return make(Kind::Boolean, begin, pos_);
        case '[':
            return parse_array(depth);
        case '{':
            return parse_inline_table(depth);
        default: {
            // Anything else must be a number, date or time, and the scanner decides which.
            const Kind kind = scan_number_or_date();
            return make(kind, begin, pos_);
        }
    }
}

void Parser::scan_escape() {
    ++pos_;
    const char e = peek();
    switch (e) {
        case 'b': case 't': case 'n': case 'f': case 'r': case '"': case '\\':
            ++pos_;
            return;
        case 'u':
        case 'U': {
            // Builds the code point from 4 or 8 hex digits, folding upper-case letters to lower
            // case with | 0x20.
            const std::size_t count = e == 'u' ? 4 : 8;
            ++pos_;
            std::uint32_t cp = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const char h = peek();
                if (!is_hex(h)) fail("invalid unicode escape");
                cp = cp * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                ++pos_;
            }
            if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) fail_at(pos_ - count - 2, "escape is not a Unicode scalar value");
            return;
        }
        default:
            fail("invalid escape sequence");
    }
}

// The four kinds of string (basic or literal, each on one line or several)
// differ only in their quote, whether they span lines and whether a
// backslash escapes: one scanner reads them all, for keys and values alike.
void Parser::scan_string() {
    const char quote = peek();
    // Three opening quotes mean multi-line; only double-quoted strings treat a backslash as an
    // escape.
    const bool multiline = peek(1) == quote && peek(2) == quote;
    const bool escapes = quote == '"';
    const char* const unterminated = multiline ? "unterminated multi-line string" : "unterminated string";
    pos_ += multiline ? 3 : 1;
    for (;;) {
        if (at_end()) fail(unterminated);
        const char c = text_[pos_];
        if (c == quote) {
            if (!multiline) {
                ++pos_;
                return;
            }
            // Up to two quotes may sit just before the closing three, so a run of three to five
            // closes the string and a shorter run is content. Example: four quotes give one quote
            // of content, then the end.
            std::size_t run = 0;
            while (peek(run) == quote) ++run;
            if (run >= 3) {
                if (run > 5) fail("too many quotes at the end of a multi-line string");
                pos_ += run;
                return;
            }
            pos_ += run;
        } else if (c == '\\' && escapes) {
            // In a multi-line basic string a backslash at the end of a line joins the lines
            // instead of starting an escape.
            if (!multiline || !skip_line_ending_backslash()) scan_escape();
        } else if (c == '\n' || c == '\r') {
            // A line break before the closing quote leaves a single-line string unterminated.
            if (!multiline) fail(unterminated);
            if (c == '\r' && peek(1) != '\n') fail("carriage return without a line feed");
            pos_ += c == '\r' ? 2 : 1;
        } else {
            if (is_control(c)) fail("control character in a string");
            ++pos_;
        }
    }
}

// A backslash that ends a line of a multi-line basic string: the break and
// the white space after it are trimmed. False when it starts an escape.
bool Parser::skip_line_ending_backslash() {
    // Only spaces and tabs may sit between the backslash and the line break.
    std::size_t j = pos_ + 1;
    while (j < text_.size() && (text_[j] == ' ' || text_[j] == '\t')) ++j;
    const bool line_end =
        j < text_.size() && (text_[j] == '\n' || (text_[j] == '\r' && j + 1 < text_.size() && text_[j + 1] == '\n'));
    if (!line_end) return false;
    pos_ = j;
    // Then every space, tab and line break up to the next content is skipped.
    for (;;) {
        const char w = peek();
        if (w == ' ' || w == '\t' || w == '\n') ++pos_;
        else if (w == '\r' && peek(1) == '\n') pos_ += 2;
        else return true;
    }
}

void Parser::scan_digits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_digit(peek())) fail("invalid date or time");
        ++pos_;
    }
}

void Parser::scan_date() {
    const std::size_t begin = pos_;
    scan_digits(4);
    if (peek() != '-') fail("invalid date");
    ++pos_;
    scan_digits(2);
    if (peek() != '-') fail("invalid date");
    ++pos_;
    scan_digits(2);
    // The four year digits are read as two pairs; month and day follow the dashes at offsets 5 and
    // 8.
    const int year = two_digits(text_, begin) * 100 + two_digits(text_, begin + 2);
    const int month = two_digits(text_, begin + 5);
    const int day = two_digits(text_, begin + 8);
    // The day is checked against the length of its month, with the leap rule of days_in_month.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) fail_at(begin, "invalid date");
}

void Parser::scan_time() {
    const std::size_t begin = pos_;
    scan_digits(2);
    if (peek() != ':') fail("invalid time");
    ++pos_;
    scan_digits(2);
    if (peek() != ':') fail("invalid time");
    ++pos_;
    scan_digits(2);
    // Seconds may reach 60, allowing a leap second.
    if (two_digits(text_, begin) > 23 || two_digits(text_, begin + 3) > 59 || two_digits(text_, begin + 6) > 60) {
        fail_at(begin, "invalid time");
    }
    if (peek() == '.') {
        ++pos_;
        // A fraction needs at least one digit; any number of digits is accepted.
        if (!is_digit(peek())) fail("invalid time fraction");
        while (is_digit(peek())) ++pos_;
    }
}

Kind Parser::scan_number_or_date() {
    const std::size_t begin = pos_;
    // Two digits then a colon start a local time; four digits then a dash start a date; anything
    // else falls through to the number scan.
    if (is_digit(peek()) && is_digit(peek(1))) {
        if (peek(2) == ':') {
            scan_time();
            return Kind::LocalTime;
        }
        if (is_digit(peek(2)) && is_digit(peek(3)) && peek(4) == '-') {
            scan_date();
            const char t = peek();
            // A date goes on to a time after T, t, or a space followed by two digits and a colon;
            // any other space ends it, as before a comment.
            if (t != 'T' && t != 't' && !(t == ' ' && is_digit(peek(1)) && is_digit(peek(2)) && peek(3) == ':')) {
                return Kind::LocalDate;
            }
            ++pos_;
            scan_time();
            const char z = peek();
            if (z == 'Z' || z == 'z') {
                ++pos_;
                return Kind::OffsetDateTime;
            }
            // A numeric offset is two digits, a colon and two digits, at most 23:59.
            if (z == '+' || z == '-') {
                ++pos_;
                const std::size_t offset = pos_;
                scan_digits(2);
                if (peek() != ':') fail("invalid time offset");
                ++pos_;
                scan_digits(2);
                if (two_digits(text_, offset) > 23 || two_digits(text_, offset + 3) > 59) fail_at(offset, "invalid time offset");
                return Kind::OffsetDateTime;
            }
            return Kind::LocalDateTime;
        }
    }
    while (pos_ < text_.size() && is_number_char(text_[pos_])) ++pos_;
    if (pos_ == begin) fail("expected a value");
    return check_number(begin, pos_);
}

Kind Parser::check_number(std::size_t begin, std::size_t end) const {
    std::string_view body = text_.substr(begin, end - begin);
    bool sign = false;
    bool negative = false;
    // The sign is stripped but remembered: a prefixed integer may not have one, and a minus raises
    // the integer limit by one.
    if (body[0] == '+' || body[0] == '-') {
        sign = true;
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == "inf" || body == "nan") return Kind::Float;
    auto bad = [&]() { fail_at(begin, "invalid number"); };
    // One run of digits where every underscore sits between two digits.
    auto digit_run = [&](std::size_t& i, auto&& is_digit_of) {
        if (i >= body.size() || !is_digit_of(body[i])) bad();
        ++i;
        while (i < body.size()) {
            if (is_digit_of(body[i])) {
                ++i;
            } else if (body[i] == '_' && i + 1 < body.size() && is_digit_of(body[i + 1])) {
                i += 2;
            } else {
                break;
            }
        }
    };
    // Prefixed integers: base from the letter after 0, no sign, only digits valid in that base,
    // and a value no larger than the largest signed 64-bit integer.
    if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
        if (sign) bad();
        const int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
        auto is_digit_of = [base](char c) {
            if (base == 16) return is_hex(c);
            return c >= '0' && c < static_cast<char>('0' + base);
        };
        std::size_t i = 2;
        digit_run(i, is_digit_of);
        if (i != body.size()) bad();
        std::uint64_t value = 0;
        for (char c : body.substr(2)) {
            if (c == '_') continue;
            const auto digit = static_cast<std::uint64_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
            // Refuses a digit that would push value times base plus digit past the limit.
            if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / base) {
                fail_at(begin, "integer out of range");
            }
            value = value * base + digit;
        }
        return Kind::Integer;
    }
    std::size_t i = 0;
    digit_run(i, is_digit);
    // A leading zero may only stand alone: 0 and 0.5 pass, 01 and 0_1 fail.
    if (i > 1 && body[0] == '0') fail_at(begin, "leading zeros are not allowed");
    bool is_float = false;
    if (i < body.size() && body[i] == '.') {
        ++i;
        digit_run(i, is_digit);
        is_float = true;
    }
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        digit_run(i, is_digit);
        is_float = true;
    }
    if (i != body.size()) bad();
    if (!is_float) {
        // The negative limit is one larger, so -9223372036854775808 is accepted and
        // 9223372036854775808 is not.
        const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
        std::uint64_t value = 0;
        for (char c : body) {
            if (c == '_') continue;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // The same overflow check in base ten: value must not exceed (limit - digit) / 10
            // before the step.
            if (value > (limit - digit) / 10) fail_at(begin, "integer out of range");
            value = value * 10 + digit;
        }
        return Kind::Integer;
    }
    return Kind::Float;
}

Item Parser::parse_array(int depth) {
    const std::size_t begin = pos_;
    ++pos_;
    // The span starts at the bracket and end_ is later set past the closing one, so raw() returns
    // the whole array as written.
    Item array = make(Kind::Array, begin, begin);
    for (;;) {
        skip_array_gap();
        if (peek() == ']') {
            ++pos_;
            break;
        }
        if (at_end()) fail("unterminated array");
        array.container().elements.push_back(parse_value(depth + 1));
        skip_array_gap();
        // A comma before the closing bracket is accepted, since the loop then finds ']' after the
        // gap.
        if (peek() == ',') {
            ++pos_;
        } else if (peek() == ']') {
            ++pos_;
            break;
        } else {
            fail("expected ',' or ']' in an array");
        }
    }
    array.end_ = static_cast<std::uint32_t>(pos_);
    settle(array);
    return array;
}

Item Parser::parse_inline_table(int depth) {
    const std::size_t begin = pos_;
    ++pos_;
    Item table = make_table(TableStyle::Inline, kNoOffset);
    table.begin_ = static_cast<std::uint32_t>(begin);
    // Only spaces and tabs are skipped inside an inline table, so a line break in one fails the
    // parse.
    skip_spaces();
    if (peek() == '}') {
        ++pos_;
    } else {
        for (;;) {
            parse_key_value(table, true, static_cast<std::uint32_t>(pos_), depth + 1);
            skip_spaces();
            if (peek() == ',') {
                ++pos_;
                skip_spaces();
                // Unlike an array, an inline table rejects a trailing comma.
                if (peek() == '}') fail("trailing comma in an inline table");
            } else if (peek() == '}') {
                ++pos_;
                break;
            } else {
                fail("expected ',' or '}' in an inline table");
            }
        }
    }
    // begin_ was set at the opening brace and end_ lands past the closing one, so raw() covers
    // both braces.
    table.end_ = static_cast<std::uint32_t>(pos_);
    settle(table);
    return table;
}

Item Parser::make(Kind kind, std::size_t begin, std::size_t end) const {
    Item item;
    item.kind_ = kind;
    // Every item keeps the base of the shared text; raw() slices it with begin_ and end_.
    item.base_ = text_.data();
    item.begin_ = static_cast<std::uint32_t>(begin);
    item.end_ = static_cast<std::uint32_t>(end);
    return item;
}

Item Parser::make_table(TableStyle style, std::uint32_t section) const {
    Item item;
    item.kind_ = Kind::Table;
    item.style_ = style;
    // anchor_ holds a section index for the root, header, array-element and dotted tables outside
    // inline tables, and kNoOffset for implicit and inline ones.
    item.anchor_ = section;
    item.base_ = text_.data();
    return item;
}

}  // namespace toml_edit

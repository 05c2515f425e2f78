/*
 * Declares the parser that reads TOML text into a root Item and a list of Sections, writing its
 * results straight into objects the caller owns and passes by reference. Reading is cursor-based:
 * pos_ moves over text_, and peek and at_end look ahead without going out of bounds. The value
 * functions carry a depth count that grows with nesting. run is the only public entry and reports
 * a problem as an optional ParseError.
 */
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toml_edit/document.hpp"
#include "toml_edit/item.hpp"

namespace toml_edit {

// The grammar of TOML 1.0: builds the item tree and the sections over a text
// that the caller keeps alive and unchanged.
class Parser {
public:
    // The parser owns none of its inputs. The view and the three referenced containers must
    // outlive the Parser, and every result lands in the caller's objects.
    Parser(std::string_view text, Item& root, std::vector<Section>& sections, std::deque<std::string>& decoded_keys)
        : text_(text), root_(root), sections_(sections), decoded_keys_(decoded_keys) {}

    std::optional<ParseError> run();

private:
    struct Failure {
        std::uint32_t offset;
        const char* message;
    };

    [[noreturn]] void fail(const char* message) const;
    [[noreturn]] void fail_at(std::size_t offset, const char* message) const;
    void check_utf8() const;

    bool at_end() const { return pos_ >= text_.size(); }
    // Gives '\0' for any position at or past the end, so lookahead needs no separate bounds test.
    // A NUL byte inside the text reads the same way.
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    void skip_spaces();
    void skip_comment();
    void end_of_line();
    void skip_array_gap();

    static void settle(Item& item);
    void parse_header_at(std::uint32_t prefix_begin);
    void parse_key_value(Item& table, bool in_inline, std::uint32_t line_begin, int depth);
    void parse_key();
    std::string_view parse_simple_key();

    Item parse_value(int depth);
    void scan_string();
    bool skip_line_ending_backslash();
    void scan_escape();
    Kind scan_number_or_date();
    void scan_date();
    void scan_time();
    void scan_digits(std::size_t count);
    Kind check_number(std::size_t begin, std::size_t end) const;
    Item parse_array(int depth);
    Item parse_inline_table(int depth);

    Item make(Kind kind, std::size_t begin, std::size_t end) const;
    Item make_table(TableStyle style, std::uint32_t section) const;

    std::string_view text_;
    Item& root_;
    std::vector<Section>& sections_;
    std::deque<std::string>& decoded_keys_;
    std::vector<std::string_view> keys_;  // the key being read, one part per dot
    std::size_t pos_ = 0;
    Item* current_ = nullptr;
    std::uint32_t current_section_ = 0;
};

}  // namespace toml_edit

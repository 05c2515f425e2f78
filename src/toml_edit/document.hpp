#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toml_edit/item.hpp"

namespace toml_edit {

// A syntax or semantic error with its 1-based position (column in characters).
struct ParseError {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 1;

    std::string to_string() const;
};

// One step from a table to a child table: a key, or the index of an
// element of an array of tables.
using PathStep = std::variant<std::string, std::size_t>;
using Path = std::vector<PathStep>;

// A key with the written form of its new value, for building a table.
struct KeyValue {
    std::string key;
    std::string value_text;
};

// Where a table's own keys are written: the header line (none for the root)
// with the blank and comment lines above it, then the key/value lines.
struct Section {
    std::uint32_t prefix_begin = 0;
    std::uint32_t header_begin = 0;
    std::uint32_t body_begin = 0;
    std::uint32_t body_end = 0;
};

class Document;

class ParseResult {
public:
    ParseResult(Document document);
    ParseResult(ParseError error);
    explicit operator bool() const { return document_ != nullptr; }
    Document& document() { return *document_; }
    Document take();
    const ParseError& error() const { return error_; }

private:
    std::unique_ptr<Document> document_;
    ParseError error_;
};

// A TOML 1.0 document that renders back exactly as read. Edits splice the
// text and parse it again, so every byte outside an edit stays as it was and
// an edit that would break the document is refused.
class Document {
public:
    // An empty document.
    Document();
    Document(const Document& other);
    Document& operator=(const Document& other);
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    static ParseResult parse(std::string_view text);

    const std::string& render() const { return *text_; }
    const Item& root() const { return root_; }
    // The table at `path`, or null when there is none.
    const Item* find_table(const Path& path) const;
    const Item* get(const Path& table, std::string_view key) const;

    // Sets `key` of the table at `path` to a value given as TOML text such as
    // "\"x\"" or "[1, 2]". An existing value keeps its key, its place, the
    // spacing around it and a comment after it on the same line; given
    // `trailing` (white space and an optional comment), the rest of the line
    // becomes that instead. A new key is appended after the table's keys.
    // False when the path is not a table or the text is not one TOML value.
    // A new key of a table written under a header (or of the root) gets
    // `leading` (blank and comment lines, each ending in a line break)
    // above it and `trailing` after it.
    bool set_value(const Path& path, std::string_view key, std::string_view value_text,
                   std::optional<std::string_view> trailing = std::nullopt,
                   std::optional<std::string_view> leading = std::nullopt);

    // The blank and comment lines above a key/value that go with it (the
    // file's own leading lines excepted). Empty inside an inline table.
    std::string_view leading_text(const Item& value) const;

    // What follows a value on its line, line break excluded: spacing and a
    // comment. Empty inside an inline table.
    std::string_view trailing_text(const Item& value) const;

    // Puts a new standard table with its own header under `key`, holding
    // `entries` in order (an empty one still renders its header). An existing
    // item under `key` is replaced whole; a table written with a header keeps
    // its place.
    bool set_table(const Path& path, std::string_view key, const std::vector<KeyValue>& entries = {});

    // Removes `key` and everything under it, with the comment lines above it.
    // False when there was nothing to remove.
    bool remove(const Path& path, std::string_view key);

private:
    friend class ParseResult;
    struct Splice {
        std::uint32_t begin;
        std::uint32_t end;
        std::string text;
    };
    // A table reached from the root, with the key used for each step.
    struct Step {
        std::string key;
        Item* table;
    };

    static std::optional<ParseError> load(Document& document, std::string text);
    bool apply(std::vector<Splice> splices);

    bool resolve(const Path& path, std::vector<Step>& chain);
    const char* newline() const;
    std::uint32_t line_end(const Item& item) const;
    // The first line at or after `begin` that is neither blank nor a comment.
    std::uint32_t own_line_begin(std::uint32_t begin) const;
    // Where the file's leading comment block, starting at `begin`, ends.
    std::uint32_t file_lines_end(std::uint32_t begin) const;
    static void collect_pieces(const Item& table, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out);
    std::uint32_t root_insert_point() const;
    std::uint32_t subtree_begin(const Item& item) const;
    std::uint32_t subtree_end(const Item& item) const;
    void collect_spans(const Item& item, std::vector<Splice>& splices) const;
    void insert_value(const std::vector<Step>& chain, const Item* replaced, std::string line,
                      std::vector<Splice>& splices) const;
    std::string inline_text(const Item& table, const Item* without, const std::string* extra) const;
    std::string separated(std::uint32_t at, const std::vector<Splice>& splices, std::string block,
                          bool blank_before, bool blank_after) const;

    std::unique_ptr<std::string> text_;
    Item root_;
    std::vector<Section> sections_;
    std::deque<std::string> decoded_keys_;  // keys written with escapes, decoded
};

}  // namespace toml_edit

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toml_edit {

enum class Kind : std::uint8_t {
    String,
    Integer,
    Float,
    Boolean,
    OffsetDateTime,
    LocalDateTime,
    LocalDate,
    LocalTime,
    Array,
    Table,
};

// How a table came to exist in the text; decides where edits may write.
enum class TableStyle : std::uint8_t {
    None,          // not a table
    Root,          // the document itself
    Header,        // [a.b] written out
    Implicit,      // only implied by a deeper header such as [a.b.c]
    Dotted,        // created by a dotted key such as a.b = 1
    Inline,        // { ... }
    ArrayElement,  // one [[a]] element
};

inline constexpr std::uint32_t kNoOffset = 0xffffffffu;

class Item;
struct Container;

// One key of a table with its item, in the order they appear in the text.
struct Entry;

// A parsed item. Items only point into the document's text: the written
// form of every value stays the text itself, so untouched bytes cannot change.
class Item {
public:
    Item() = default;
    Item(Item&&) noexcept = default;
    Item& operator=(Item&&) noexcept = default;

    Kind kind() const { return kind_; }
    TableStyle table_style() const { return style_; }
    bool is_table() const { return kind_ == Kind::Table; }
    bool is_array_of_tables() const { return kind_ == Kind::Array && array_of_tables_; }
    // A value written after `=`: a scalar, an array or an inline table.
    bool is_value() const { return (kind_ != Kind::Table || style_ == TableStyle::Inline) && !array_of_tables_; }

    // The value exactly as written (scalars, arrays and inline tables); empty otherwise.
    std::string_view raw() const;

    std::optional<std::string> as_string() const;
    std::optional<std::int64_t> as_integer() const;
    std::optional<bool> as_bool() const;

    // Tables: the item under `key`, or null.
    const Item* get(std::string_view key) const;
    std::span<const Entry> entries() const;
    // Arrays and arrays of tables.
    std::span<const Item> elements() const;

private:
    friend class Parser;
    friend class Document;

    Item* find(std::string_view key);
    Item& add(std::string_view key, Item item);
    Container& container();
    // Key/values: where the blank and comment lines above the key begin.
    std::uint32_t line_begin() const { return is_value() ? anchor_ : kNoOffset; }
    // Tables written under a header or with dotted keys: their section.
    std::uint32_t section() const { return is_value() ? kNoOffset : anchor_; }

    // Kept small: a large file holds one Item per key and array element.
    Kind kind_ = Kind::Table;
    TableStyle style_ = TableStyle::None;
    bool array_of_tables_ = false;
    bool in_inline_ = false;  // a key/value inside an inline table
    std::uint32_t begin_ = 0, end_ = 0;  // value span
    std::uint32_t anchor_ = kNoOffset;   // line_begin() or section()
    const char* base_ = nullptr;
    std::unique_ptr<Container> children_;
};

struct Entry {
    // Points into the document's text, or into its store of decoded keys
    // for keys written with escapes.
    std::string_view key;
    Item item;
};

struct Lookup;

struct Container {
    std::vector<Entry> entries;
    std::vector<Item> elements;
    std::unique_ptr<Lookup> lookup;
};

// Open-addressed index over a table's entries, built once it grows past a few keys.
struct Lookup {
    std::vector<std::uint32_t> slots;
};

}  // namespace toml_edit

/*
 * Reads values out of the text spans the parser recorded and keeps each table's keys findable.
 * Scalars are decoded on demand from raw(), which slices the shared text between begin_ and end_.
 * Tables hold their entries in text order; small ones are scanned linearly, and once a table
 * passes eight keys add() builds an open-addressed index whose slots store entry position plus
 * one, so zero marks an empty slot and find() probes linearly from the key's hash until it reaches
 * one.
 */
#include "toml_edit/item.hpp"

#include <charconv>

#include "toml_edit/value_text.hpp"

namespace toml_edit {

namespace {

// A table with up to this many keys is searched by a linear scan; adding the ninth key builds the
// index.
constexpr std::size_t kIndexFrom = 8;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Relies on the slot count being a power of two, so the mask wraps probes, and on a free slot
// always existing, which the half-full rule in add() keeps.
void index_entry(Container& c, std::uint32_t position) {
    auto& slots = c.lookup->slots;
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = hash_key(c.entries[position].key) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = position + 1;
}

// Sizes the index to at least sixteen slots and at least twice the entries, keeping it at most
// half full. Example: nine entries need 18, so the size doubles from 16 to 32.
void rebuild_index(Container& c) {
    if (!c.lookup) c.lookup = std::make_unique<Lookup>();
    std::size_t size = 16;
    while (size < c.entries.size() * 2) size *= 2;
    c.lookup->slots.assign(size, 0);
    for (std::uint32_t i = 0; i < c.entries.size(); ++i) index_entry(c, i);
}

bool indexed(const Container& c) { return c.lookup && !c.lookup->slots.empty(); }

std::string without_underscores(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (char c : raw) {
        if (c != '_') text += c;
    }
    return text;
}

}  // namespace

// A default item has no text and gives an empty view; tables made by the parser have an empty span
// and so also read as empty.
std::string_view Item::raw() const {
    if (base_ == nullptr) return {};
    return std::string_view(base_ + begin_, end_ - begin_);
}

std::optional<std::string> Item::as_string() const {
    if (kind_ != Kind::String) return std::nullopt;
    return decode_string(raw());
}

std::optional<std::int64_t> Item::as_integer() const {
    if (kind_ != Kind::Integer) return std::nullopt;
    std::string text = without_underscores(raw());
    int base = 10;
    std::size_t start = 0;
    // from_chars takes neither a base prefix nor a plus sign, so both are skipped, while a minus
    // sign is passed through. Example: 0xff is read as ff in base 16, giving 255.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
        base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
        start = 2;
    } else if (text[0] == '+') {
        start = 1;
    }
    std::int64_t value = 0;
    std::from_chars(text.data() + start, text.data() + text.size(), value, base);
    return value;
}

std::optional<bool> Item::as_bool() const {
    if (kind_ != Kind::Boolean) return std::nullopt;
    return raw() == "true";
}

const Item* Item::get(std::string_view key) const { return const_cast<Item*>(this)->find(key); }

Item* Item::find(std::string_view key) {
    if (kind_ != Kind::Table || !children_) return nullptr;
    Container& c = *children_;
    if (!indexed(c)) {
        for (Entry& entry : c.entries) {
            if (entry.key == key) return &entry.item;
        }
        return nullptr;
    }
    const auto& slots = c.lookup->slots;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = hash_key(key) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
        Entry& entry = c.entries[slots[slot] - 1];
        if (entry.key == key) return &entry.item;
    }
    return nullptr;
}

Item& Item::add(std::string_view key, Item item) {
    Container& c = container();
    c.entries.push_back(Entry{key, std::move(item)});
    if (indexed(c)) {
        if (c.entries.size() * 2 > c.lookup->slots.size()) rebuild_index(c);
        else index_entry(c, static_cast<std::uint32_t>(c.entries.size() - 1));
    } else if (c.entries.size() > kIndexFrom) {
        rebuild_index(c);
    }
    return c.entries.back().item;
}

Container& Item::container() {
    if (!children_) children_ = std::make_unique<Container>();
    return *children_;
}

std::span<const Entry> Item::entries() const {
    if (kind_ != Kind::Table || !children_) return {};
    return children_->entries;
}

std::span<const Item> Item::elements() const {
    if (kind_ != Kind::Array || !children_) return {};
    return children_->elements;
}

}  // namespace toml_edit

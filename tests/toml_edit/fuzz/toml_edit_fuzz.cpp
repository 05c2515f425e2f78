// libFuzzer target for the editor's two promises: a document that parses
// renders back byte for byte, and after an edit the text still parses and
// shows the edit. The edit is picked from a hash of the input, so the seed
// corpus stays plain TOML files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "toml_edit/decoder/tagged_json.hpp"
#include "toml_edit/document.hpp"

namespace {

using toml_edit::Document;
using toml_edit::Item;
using toml_edit::Path;
using toml_edit::PathStep;

// Aborting makes libFuzzer record the input as a crash, with the failed property printed first.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// Depth-first and pre-order, using path as a stack that is pushed before descending and popped
// after. The root's empty path is always recorded first, so out is never empty after a call on an
// empty out.
void collect_tables(const Item& table, Path& path, std::vector<Path>& out) {
    // The cap bounds the work on large inputs; once reached, later calls return at once.
    if (out.size() >= 64) return;
    out.push_back(path);
    for (const auto& entry : table.entries()) {
        path.emplace_back(std::string(entry.key));
        if (entry.item.is_table()) {
            collect_tables(entry.item, path, out);
        } else if (entry.item.is_array_of_tables()) {
            // Each element of an array of tables gets an index step, matching what find_table
            // accepts.
            for (std::size_t i = 0; i < entry.item.elements().size(); ++i) {
                path.emplace_back(i);
                collect_tables(entry.item.elements()[i], path, out);
                path.pop_back();
            }
        }
        path.pop_back();
    }
}

// Decoded values in tagged JSON, so comparing two documents ignores formatting and comments.
nlohmann::json values_of(const Document& document) {
    return nlohmann::json::parse(toml_edit::to_tagged_json(document.root()));
}

// The values of the table at `path` inside the tagged JSON of a document.
nlohmann::json& at_path(nlohmann::json& json, const Path& path) {
    // Non-const operator[] inserts a key that is absent, which lets callers assign a new key into
    // the expected values.
    nlohmann::json* node = &json;
    for (const auto& step : path) {
        if (const auto* key = std::get_if<std::string>(&step)) node = &(*node)[*key];
        else node = &(*node)[std::get<std::size_t>(step)];
    }
    return *node;
}

// Shifts and a multiply spread the bits, so seed, seed + 1, seed + 2 and so on give choices that
// look independent.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = Document::parse(text);
    // Only inputs that parse are tested; anything else is not a failure.
    if (!parsed) return 0;
    Document& document = parsed.document();
    check(document.render() == text, "render(parse(x)) == x");

    // Each byte is xored in and then multiplied, so the same input always picks the same edit and
    // a crash reproduces.
    std::uint64_t seed = 1469598103934665603ull;
    for (unsigned char c : text) seed = (seed ^ c) * 1099511628211ull;

    std::vector<Path> tables;
    Path scratch;
    collect_tables(document.root(), scratch, tables);
    // The modulo is defined because collect_tables always records the root.
    const Path path = tables[mix(seed) % tables.size()];
    const Item& table = *document.find_table(path);

    // Values cover every kind the edits should handle: strings in several forms, an integer, a
    // bool, an array, an inline table with a dotted key, a date-time and a multi-line string.
    static const char* const kValues[] = {"\"s\"", "42", "true", "[1, \"two\"]", "{ a = 1, b.c = 2 }", "'C:\\x'",
                                          "1979-05-27T07:32:00Z", "\"\"\"\nmulti\"\"\""};
    const std::string value = kValues[mix(seed + 1) % std::size(kValues)];
    std::string key = "fz";
    const auto entries = table.entries();
    // With entries present, two times in three an existing key is replaced; otherwise a new key is
    // added, and "new key" needs quoting.
    if (!entries.empty() && mix(seed + 2) % 3 != 0) key = std::string(entries[mix(seed + 3) % entries.size()].key);
    else if (mix(seed + 4) % 2 == 0) key = "new key";

    // Every other value must come out as it was: the expected values are the
    // old ones with only the edited key changed.
    nlohmann::json expected = values_of(document);
    // The value is decoded through its own one-line document, so the expectation has the same
    // tagged form as the result.
    const nlohmann::json value_json = values_of(Document::parse("x = " + value).take())["x"];
    switch (mix(seed + 5) % 3) {
        case 0: {
            check(document.set_value(path, key, value), "set_value succeeds");
            const Item* item = document.get(path, key);
            check(item != nullptr && item->raw() == value, "set value is visible");
            at_path(expected, path)[key] = value_json;
            check(values_of(document) == expected, "set_value changes only its key");
            break;
        }
        case 1: {
            check(document.set_table(path, key, {{"k", value}, {"n", "1"}}), "set_table succeeds");
            Path child = path;
            child.emplace_back(key);
            const Item* created = document.find_table(child);
            check(created != nullptr && created->entries().size() == 2 &&
                      created->get("k") != nullptr && created->get("k")->raw() == value,
                  "new table is visible");
            // The tagged form of the literal 1 that set_table was given for n.
            at_path(expected, path)[key] = {{"k", value_json}, {"n", {{"type", "integer"}, {"value", "1"}}}};
            check(values_of(document) == expected, "set_table changes only its key");
            break;
        }
        default: {
            // Recorded before the call, since afterwards the key is gone either way.
            const bool existed = table.get(key) != nullptr;
            check(document.remove(path, key) == existed, "remove reports what it did");
            check(document.get(path, key) == nullptr, "removed key is gone");
            if (existed) {
                at_path(expected, path).erase(key);
                // A table that only existed through the removed key goes with it.
                for (Path parent = path; !parent.empty() && at_path(expected, parent).empty();) {
                    const PathStep last = parent.back();
                    parent.pop_back();
                    if (!std::holds_alternative<std::string>(last)) break;
                    if (document.find_table(parent) != nullptr && document.find_table(parent)->get(std::get<std::string>(last)) != nullptr) break;
                    at_path(expected, parent).erase(std::get<std::string>(last));
                }
                check(values_of(document) == expected, "remove changes only its key");
            }
            break;
        }
    }
    // Every edit kind must leave text that parses again.
    check(static_cast<bool>(Document::parse(document.render())), "edited text parses");
    return 0;
}

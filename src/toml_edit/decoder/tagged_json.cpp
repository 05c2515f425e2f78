/*
 * Renders a parsed TOML table in the tagged JSON form that toml-test expects. append_item walks
 * tables and arrays recursively and writes each scalar as a type and value pair, where the value
 * is a JSON string. Strings and integers come from the decoded value. Floats and date-times come
 * from the raw source text, normalised so that equal values print alike.
 */
#include "toml_edit/decoder/tagged_json.hpp"

#include "toml_edit/value_text.hpp"

namespace toml_edit {

namespace {

// TOML's basic-string escapes are all JSON escapes too.
void append_json_string(std::string& out, std::string_view text) { out += quote(text); }

// Underscores only separate digits and a leading plus adds nothing, so "+1_000.5" becomes
// "1000.5". Both "nan" and "-nan" print as "nan".
std::string float_text(std::string_view raw) {
    std::string text;
    for (char c : raw) {
        if (c != '_') text += c;
    }
    if (text.front() == '+') text.erase(0, 1);
    if (text == "nan" || text == "-nan") return "nan";
    return text;
}

// Index 10 is where a full date YYYY-MM-DD ends. A space or lower-case 't' there is the date/time
// separator and becomes 'T', and every 'z' becomes 'Z'.
std::string datetime_text(std::string_view raw) {
    std::string text(raw);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 10 && (text[i] == ' ' || text[i] == 't')) text[i] = 'T';
        if (text[i] == 'z') text[i] = 'Z';
    }
    return text;
}

void append_item(std::string& out, const Item& item) {
    auto scalar = [&](const char* type, std::string_view value) {
        out += "{\"type\":\"";
        out += type;
        out += "\",\"value\":";
        append_json_string(out, value);
        out += '}';
    };
    switch (item.kind()) {
        case Kind::String: scalar("string", *item.as_string()); return;
        // The integer is printed from its value, so it always comes out in decimal whatever base
        // or underscores the source used.
        case Kind::Integer: scalar("integer", std::to_string(*item.as_integer())); return;
        case Kind::Float: scalar("float", float_text(item.raw())); return;
        case Kind::Boolean: scalar("bool", item.raw()); return;
        case Kind::OffsetDateTime: scalar("datetime", datetime_text(item.raw())); return;
        case Kind::LocalDateTime: scalar("datetime-local", datetime_text(item.raw())); return;
        case Kind::LocalDate: scalar("date-local", item.raw()); return;
        case Kind::LocalTime: scalar("time-local", item.raw()); return;
        case Kind::Array: {
            out += '[';
            bool first = true;
            // Array elements are written recursively with commas between them and none after the
            // last.
            for (const Item& element : item.elements()) {
                if (!first) out += ',';
                first = false;
                append_item(out, element);
            }
            out += ']';
            return;
        }
        case Kind::Table: {
            out += '{';
            bool first = true;
            for (const Entry& entry : item.entries()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, entry.key);
                out += ':';
                append_item(out, entry.item);
            }
            out += '}';
            return;
        }
    }
}

}  // namespace

std::string to_tagged_json(const Item& table) {
    std::string out;
    append_item(out, table);
    // The output ends with one line break after the root table.
    out += '\n';
    return out;
}

}  // namespace toml_edit

/*
 * Parses JSON through nlohmann's SAX interface, feeding it a CountingIterator that keeps a shared
 * count of bytes read. Builder receives each parse event, assembles the value, and maps each
 * value's JSON pointer to where it ended, with PositionCursor turning byte counts into lines and
 * columns without rescanning. Builder stops the parse on a duplicate key, on nesting past its
 * limit or on a syntax error, and leaves a message; read_strict_json returns that message or the
 * built StrictJson.
 */
#include "codex_config/strict_json.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace lumora::codex_config {
namespace {

using nlohmann::json;

// An input iterator that records how far the parser has read, so that a
// parse event can be placed in the text.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* at, const char* base, std::size_t* consumed)
        : at_(at), base_(base), consumed_(consumed) {}

    reference operator*() const { return *at_; }
    // Copies of the iterator share one counter, and taking the maximum keeps a copy that lags
    // behind from lowering it.
    CountingIterator& operator++() {
        ++at_;
        *consumed_ = std::max<std::size_t>(*consumed_, static_cast<std::size_t>(at_ - base_));
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_ = nullptr;
    const char* base_ = nullptr;
    std::size_t* consumed_ = nullptr;
};

// JSON pointer escaping: "a/b~c" gives "a~1b~0c", so a key holding '/' cannot be read back as two
// levels.
std::string escape_pointer_token(const std::string& key) {
    std::string escaped;
    for (char c : key) {
        if (c == '~') escaped += "~0";
        else if (c == '/') escaped += "~1";
        else escaped += c;
    }
    return escaped;
}

TextPosition position_at(std::string_view text, std::size_t offset) {
    TextPosition position;
    offset = std::min(offset, text.size());
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 0;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++position.column;
        }
    }
    return position;
}

// position_at for offsets that mostly grow, as a parser reads: each call
// walks only from the previous offset, so a long file is not rescanned for
// every value.
class PositionCursor {
public:
    explicit PositionCursor(std::string_view text) : text_(text) {}

    TextPosition at(std::size_t offset) {
        offset = std::min(offset, text_.size());
        if (offset < offset_) {
            // A step back (the reader reads one character past a number).
            for (std::size_t i = offset; i < offset_; ++i) {
                if (text_[i] == '\n') --position_.line;
            }
            // The column is recounted from the start of the line holding offset, and rfind from
            // offset - 1 finds the newline before it. Stepping back from 6 to 5 in "ab\ncde"
            // recounts "cd" to column 2.
            const std::size_t newline = offset == 0 ? std::string_view::npos : text_.rfind('\n', offset - 1);
            const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
            position_.column = 0;
            for (std::size_t i = line_start; i < offset; ++i) {
                if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++position_.column;
            }
            offset_ = offset;
            return position_;
        }
        // The forward case reads only the bytes since the last offset, so a whole parse costs one
        // pass over the text.
        for (; offset_ < offset; ++offset_) {
            if (text_[offset_] == '\n') {
                ++position_.line;
                position_.column = 0;
            } else if ((static_cast<unsigned char>(text_[offset_]) & 0xC0) != 0x80) {
                ++position_.column;
            }
        }
        return position_;
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    TextPosition position_;
};

// Builds the document and the positions; stops at the first duplicate key.
class Builder : public nlohmann::json_sax<json> {
public:
    Builder(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed), cursor_(text) {}

    bool null() override { return add(json(nullptr)); }
    bool boolean(bool value) override { return add(json(value)); }
    bool number_integer(number_integer_t value) override { return add_number(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add_number(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add_number(json(value)); }
    bool string(string_t& value) override { return add(json(std::move(value))); }
    bool binary(binary_t&) override { return add(json()); }

    // Returning false from any event ends the parse. keys_ gets an entry only for objects, not
    // arrays, so key() always checks the innermost open object.
    bool start_object(std::size_t) override {
        if (too_deep()) return false;
        if (!add(json::object())) return false;
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        // The set refuses a name already seen in this object; the error's place is just past the
        // repeated key.
        if (!keys_.back().insert(name).second) {
            error_ = "duplicate field `" + name + "`" + describe_position(here());
            return false;
        }
        pending_key_ = name;
        return true;
    }
    bool end_object() override {
        // This entry and the object's own pointer, which close() sets, both get the position just
        // after the closing brace.
        result_.positions[pointers_.back() + "/}"] = here();
        keys_.pop_back();
        close();
        return true;
    }
    bool start_array(std::size_t) override { return !too_deep() && add(json::array()); }
    bool end_array() override {
        close();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        std::string message = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (const auto end = message.find("] "); message.starts_with("[") && end != std::string::npos) {
            message.erase(0, end + 2);
        }
        // The reader quotes what it last read, which can be the API key or
        // a backed-up file: only the place and the reason are kept.
        if (const auto quoted = message.find("; last read: '"); quoted != std::string::npos) {
            const auto expected = message.rfind("'; expected ");
            // The erase runs from "; last read" through the quote that ends the quoted text, so ";
            // expected ..." survives; without that part, everything from "; last read" on is
            // dropped.
            message.erase(quoted, expected != std::string::npos && expected >= quoted ? expected + 1 - quoted
                                                                                       : std::string::npos);
        }
        error_ = message;
        return false;
    }

    const std::string& error() const { return error_; }
    StrictJson take() { return std::move(result_); }

private:
    // Each level keeps its pointer text, so depth costs memory with its
    // square: no state nests anywhere near this deep.
    static constexpr std::size_t kMaxDepth = 128;
    // stack_ has one entry per open container, so the 129th nested level fails before it is added.
    bool too_deep() {
        if (stack_.size() < kMaxDepth) return false;
        error_ = "values nested too deeply" + describe_position(here());
        return true;
    }

    TextPosition here() { return cursor_.at(*consumed_); }

    // The reader sees where a number ends only by reading one character past it.
    bool add_number(json value) {
        // For example, if consumed is 4 and text[3] is ']', not a number character, the number
        // ends at 3.
        const std::size_t end = *consumed_;
        const bool read_past = end > 0 && end <= text_.size() &&
                               std::string_view("0123456789+-.eE").find(text_[end - 1]) == std::string_view::npos;
        return add(std::move(value), read_past ? end - 1 : end);
    }

    bool add(json value) { return add(std::move(value), *consumed_); }

    // The root's pointer is ""; an object member takes pending_key_, escaped; an array element
    // takes its index, which is the array's size before the push.
    bool add(json value, std::size_t end) {
        const bool container = value.is_structured();
        std::string pointer;
        json* slot = nullptr;
        if (stack_.empty()) {
            result_.value = std::move(value);
            slot = &result_.value;
        } else if (stack_.back()->is_object()) {
            pointer = pointers_.back() + "/" + escape_pointer_token(pending_key_);
            slot = &(*stack_.back())[pending_key_];
            *slot = std::move(value);
        } else {
            pointer = pointers_.back() + "/" + std::to_string(stack_.back()->size());
            stack_.back()->push_back(std::move(value));
            slot = &stack_.back()->back();
        }
        // For a container this is where it opened; close() overwrites it with where it closed.
        result_.positions[pointer] = cursor_.at(end);
        // stack_ holds raw pointers into result_.value. They stay valid because only the innermost
        // open container grows: a parent array gets its next element, and may reallocate, only
        // after the child has been closed and popped.
        if (container) {
            stack_.push_back(slot);
            pointers_.push_back(pointer);
        }
        return true;
    }

    void close() {
        result_.positions[pointers_.back()] = here();
        stack_.pop_back();
        pointers_.pop_back();
    }

    std::string_view text_;
    const std::size_t* consumed_;
    PositionCursor cursor_;
    StrictJson result_;
    std::vector<json*> stack_;
    std::vector<std::string> pointers_;
    std::vector<std::set<std::string>> keys_;
    std::string pending_key_;
    std::string error_;
};

}  // namespace

std::string describe_position(TextPosition position) {
    return " at line " + std::to_string(position.line) + ", column " + std::to_string(position.column);
}

TextPosition StrictJson::position_of(const std::string& pointer) const {
    const auto found = positions.find(pointer);
    return found == positions.end() ? TextPosition{} : found->second;
}

Result<StrictJson> read_strict_json(std::string_view text) {
    std::size_t consumed = 0;
    Builder builder(text, &consumed);
    const char* begin = text.data();
    const bool parsed = json::sax_parse(CountingIterator(begin, begin, &consumed),
                                        CountingIterator(begin + text.size(), begin, &consumed), &builder);
    // When no event left a message, position_at finds the place from the offset the counter
    // reached.
    if (!parsed) return fail(builder.error().empty() ? "invalid JSON" + describe_position(position_at(text, consumed))
                                                     : builder.error());
    return builder.take();
}

}  // namespace lumora::codex_config

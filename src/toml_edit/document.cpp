/*
 * Edits a TOML document by rewriting its text, never its tree directly. Each change becomes a list
 * of splices, which are byte ranges of the current text with replacement strings. apply() merges
 * the splices into a new text and parses it afresh with load(), so the tree, sections and offsets
 * stay those of the text held. Lookups go through resolve(), which walks a path of keys and array
 * indices to a chain of steps. set_value, set_table and remove compute their splices from item and
 * section offsets. They use helpers that find where a line, a subtree or the file's heading
 * comments begin and end.
 */
#include "toml_edit/document.hpp"

#include <algorithm>
#include <set>

#include "toml_edit/parser.hpp"
#include "toml_edit/value_text.hpp"

namespace toml_edit {

namespace {

// True when `text` is exactly one TOML value.
bool is_value_text(std::string_view text) {
    // The text is parsed as the value of a throwaway key. The raw-length check rejects text that
    // parses but holds more than the value. For example, "1 # c" parses, but its raw value "1" is
    // shorter than the text.
    std::string probe = "x = ";
    probe += text;
    auto parsed = Document::parse(probe);
    if (!parsed) return false;
    auto entries = parsed.document().root().entries();
    return entries.size() == 1 && entries[0].item.is_value() &&
           entries[0].item.raw().size() == text.size();
}

// A header line such as "[a.\"b c\"]". Built by appending: GCC 12 warns
// falsely (-Wrestrict) on long operator+ chains.
std::string header_line(const std::vector<std::string>& keys, const std::string& nl);

// Each key goes through format_key, and the results are joined with dots.
std::string joined_keys(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& key : keys) {
        if (!out.empty()) out += '.';
        out += format_key(key);
    }
    return out;
}

std::string header_line(const std::vector<std::string>& keys, const std::string& nl) {
    std::string line = "[";
    line += joined_keys(keys);
    line += ']';
    line += nl;
    return line;
}

}  // namespace

std::string ParseError::to_string() const {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

ParseResult::ParseResult(Document document) : document_(std::make_unique<Document>(std::move(document))) {}
ParseResult::ParseResult(ParseError error) : error_(std::move(error)) {}
// The result must hold a document; take() moves it out.
Document ParseResult::take() { return std::move(*document_); }

// An empty document is built by parsing empty text, the same way as a file.
Document::Document() { load(*this, std::string()); }

// Copies reparse the other's text rather than copying its tree, so the copy's items are built over
// the copy's own text.
Document::Document(const Document& other) { load(*this, *other.text_); }

Document& Document::operator=(const Document& other) {
    if (this != &other) load(*this, *other.text_);
    return *this;
}

// Parsing into a local Document means a failed parse hands back only the error.
ParseResult Document::parse(std::string_view text) {
    Document document;
    if (auto error = load(document, std::string(text))) return std::move(*error);
    return document;
}

// The text is parsed into locals, and the document's members are replaced only after success, so a
// failed parse leaves the document untouched. The unique_ptr keeps the string at one address when
// the Document is moved.
std::optional<ParseError> Document::load(Document& document, std::string text) {
    auto owned = std::make_unique<std::string>(std::move(text));
    Item root;
    std::vector<Section> sections;
    std::deque<std::string> decoded_keys;
    if (auto error = Parser(*owned, root, sections, decoded_keys).run()) return error;
    document.text_ = std::move(owned);
    document.root_ = std::move(root);
    document.sections_ = std::move(sections);
    document.decoded_keys_ = std::move(decoded_keys);
    return std::nullopt;
}

// The sort is stable, so splices with equal ranges keep their given order. A start before the
// previous splice's end is moved up to it, so overlapping removals never copy text twice. For
// example, [5,9) with X and then [7,12) with Y give old[0,5), X, Y, then old from 12 onward.
bool Document::apply(std::vector<Splice> splices) {
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    const std::string& old = *text_;
    std::string out;
    out.reserve(old.size() + 256);
    std::uint32_t at = 0;
    for (const Splice& splice : splices) {
        const std::uint32_t begin = std::max(splice.begin, at);
        const std::uint32_t end = std::max(splice.end, begin);
        out.append(old, at, begin - at);
        out += splice.text;
        at = end;
    }
    out.append(old, at, std::string::npos);
    // A splice that would break the document is refused and nothing changes.
    return !load(*this, std::move(out)).has_value();
}

// resolve only reads the tree and fills the local chain, so calling it through const_cast leaves
// this document as it was.
const Item* Document::find_table(const Path& path) const {
    std::vector<Step> chain;
    if (!const_cast<Document*>(this)->resolve(path, chain)) return nullptr;
    return chain.back().table;
}

const Item* Document::get(const Path& table, std::string_view key) const {
    const Item* found = find_table(table);
    return found == nullptr ? nullptr : found->get(key);
}

// Builds the chain from the root. A key step adds a step, while an index step replaces the last
// step's table with that element of the array of tables. For example, path {"a", 0, "b"} gives
// root, a (its element 0), b. The path must end on a table.
bool Document::resolve(const Path& path, std::vector<Step>& chain) {
    chain.push_back(Step{std::string(), &root_});
    Item* item = &root_;
    for (const PathStep& step : path) {
        if (const auto* key = std::get_if<std::string>(&step)) {
            if (!item->is_table()) return false;
            item = item->find(*key);
            if (item == nullptr) return false;
            chain.push_back(Step{*key, item});
        } else {
            const std::size_t index = std::get<std::size_t>(step);
            if (!item->is_array_of_tables() || index >= item->children_->elements.size()) return false;
            item = &item->children_->elements[index];
            chain.back().table = item;
        }
    }
    return item->is_table();
}

// The first line break decides the style of every new line. It is CRLF when that break follows a
// carriage return, and LF otherwise, including text with no break at all.
const char* Document::newline() const {
    const std::size_t lf = text_->find('\n');
    return lf != std::string::npos && lf > 0 && (*text_)[lf - 1] == '\r' ? "\r\n" : "\n";
}

// A value inside an inline table ends where its text ends. Other values run past the line break,
// so removing up to this point removes the whole line.
std::uint32_t Document::line_end(const Item& item) const {
    if (item.in_inline_) return item.end_;
    // After a value there is only white space and a comment up to the line break.
    const std::size_t lf = text_->find('\n', item.end_);
    return static_cast<std::uint32_t>(lf == std::string::npos ? text_->size() : lf + 1);
}

// Records the span from each value's anchor_ to its end, descending into sub-tables such as the
// dotted keys inside an inline table.
void Document::collect_pieces(const Item& table, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
    for (const Entry& entry : table.entries()) {
        if (entry.item.is_value()) out.emplace_back(entry.item.anchor_, entry.item.end_);
        else collect_pieces(entry.item, out);
    }
}

std::uint32_t Document::root_insert_point() const {
    const Section& root = sections_[0];
    if (root.body_end > root.body_begin) return root.body_end;
    // No top-level keys yet: a leading comment block that stands apart
    // (a file header) stays above the new keys.
    const std::string& text = *text_;
    // Walks lines from the body start and passes over comment lines. The first blank line after a
    // comment ends the heading, and the keys go after it. For "# title\n\n[a]" the keys go after
    // the blank line. For "# c\n[a]" they go at the body start.
    std::size_t at = root.body_begin;
    bool comment_seen = false;
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        eol = eol == std::string::npos ? text.size() : eol + 1;
        const std::size_t first = text.find_first_not_of(" \t", at);
        // A line of only spaces or tabs, a carriage return, or the end of the text all count as
        // blank.
        const char c = first < eol ? text[first] : '\n';
        if (c == '#') {
            comment_seen = true;
        } else if (c == '\n' || c == '\r') {
            return comment_seen ? static_cast<std::uint32_t>(eol) : root.body_begin;
        } else {
            break;
        }
        at = eol;
    }
    return root.body_begin;
}

std::uint32_t Document::subtree_begin(const Item& item) const {
    // Returns the earliest offset of the table's text: its own section's prefix_begin, or the
    // earliest among its descendants. An implicit table has no header, so only its descendants
    // count. An inline table gives kNoOffset.
    std::uint32_t begin = kNoOffset;
    if (item.is_array_of_tables()) {
        for (const Item& element : item.elements()) begin = std::min(begin, subtree_begin(element));
        return begin;
    }
    if (!item.is_table() || item.style_ == TableStyle::Inline) return begin;
    if (item.style_ == TableStyle::Header || item.style_ == TableStyle::ArrayElement) {
        begin = sections_[item.section()].prefix_begin;
    }
    for (const Entry& entry : item.entries()) begin = std::min(begin, subtree_begin(entry.item));
    return begin;
}

std::uint32_t Document::subtree_end(const Item& item) const {
    // Returns the largest body_end among the table's section and every section under it, which is
    // the point after the whole subtree. The result is 0 when there is none.
    std::uint32_t end = 0;
    if (item.is_array_of_tables()) {
        for (const Item& element : item.elements()) end = std::max(end, subtree_end(element));
        return end;
    }
    if (!item.is_table() || item.style_ == TableStyle::Inline) return end;
    if (item.section() != kNoOffset) end = sections_[item.section()].body_end;
    for (const Entry& entry : item.entries()) end = std::max(end, subtree_end(entry.item));
    return end;
}

// Skips comment and blank lines from begin and returns the start of the first other line, or the
// text's end.
std::uint32_t Document::own_line_begin(std::uint32_t begin) const {
    const std::string& text = *text_;
    std::size_t at = begin;
    while (at < text.size()) {
        const std::size_t first = text.find_first_not_of(" \t", at);
        if (first == std::string::npos) return static_cast<std::uint32_t>(text.size());
        if (text[first] != '#' && text[first] != '\n' && text[first] != '\r') return static_cast<std::uint32_t>(at);
        const std::size_t eol = text.find('\n', first);
        if (eol == std::string::npos) return static_cast<std::uint32_t>(text.size());
        at = eol + 1;
    }
    return static_cast<std::uint32_t>(at);
}

std::uint32_t Document::file_lines_end(std::uint32_t begin) const {
    // The file's own lines run to its last leading comment line; the blank
    // lines after it belong to what follows them.
    const std::string& text = *text_;
    const std::uint32_t end = own_line_begin(begin);
    std::uint32_t kept = begin;
    for (std::size_t at = begin; at < end;) {
        const std::size_t first = text.find_first_not_of(" \t", at);
        const std::size_t eol = text.find('\n', at);
        // next is clamped so the scan never passes end.
        const std::size_t next = eol == std::string::npos || eol + 1 > end ? end : eol + 1;
        // Only comment lines move kept, so blank lines after the last comment are left out. For "#
        // a\n\nb = 1" the result is 4, just after "# a\n".
        if (first < end && text[first] == '#') kept = static_cast<std::uint32_t>(next);
        at = next;
    }
    return kept;
}

void Document::collect_spans(const Item& item, std::vector<Splice>& splices) const {
    // The comment and blank lines at the top of the file are the file's,
    // not its first item's: they stay when that item goes.
    const std::uint32_t file_start = sections_[0].body_begin;
    // A value removes its lines whole: from line_begin, which includes the comment lines above it,
    // to its line end.
    if (item.line_begin() != kNoOffset) {
        const std::uint32_t begin =
            item.line_begin() == file_start && !item.in_inline_ ? file_lines_end(file_start) : item.line_begin();
        splices.push_back(Splice{begin, line_end(item), {}});
        return;
    }
    if (item.is_array_of_tables()) {
        for (const Item& element : item.elements()) collect_spans(element, splices);
        return;
    }
    // A header or array-element table removes its section from its prefix to its body end. The
    // entries visited below overlap that span, and apply() absorbs the overlap. Keys of an
    // implicit table live in other sections, which is why every entry is visited.
    if (item.style_ == TableStyle::Header || item.style_ == TableStyle::ArrayElement) {
        const Section& section = sections_[item.section()];
        const std::uint32_t begin = section.prefix_begin == file_start ? file_lines_end(file_start) : section.prefix_begin;
        splices.push_back(Splice{begin, section.body_end, {}});
    }
    for (const Entry& entry : item.entries()) collect_spans(entry.item, splices);
}

std::string Document::inline_text(const Item& table, const Item* without, const std::string* extra) const {
    // Pairs of `without` are matched by the start of their removal span, which for a value inside
    // braces is where its pair begins.
    std::set<std::uint32_t> dropped;
    if (without != nullptr) {
        std::vector<Splice> spans;
        collect_spans(*without, spans);
        for (const Splice& span : spans) dropped.insert(span.begin);
    }
    // The key/value pairs as written, in text order (dotted keys spread
    // one inline table over several pairs).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
    collect_pieces(table, pieces);
    std::sort(pieces.begin(), pieces.end());
    const std::string& text = *text_;
    // Kept pairs keep the spacing written around and between them, so
    // adding a pair and taking it out again gives the same bytes back.
    std::string out;
    bool any = false;
    // For example, "{ a = 1, b = 2 }" without b gives "{ a = 1 }", and with extra "c = 3" it gives
    // "{ a = 1, b = 2, c = 3 }".
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto [begin, end] = pieces[i];
        if (dropped.count(begin) != 0) continue;
        if (!any) {
            // The text before the first pair, meaning the brace and its spacing, goes before
            // whichever pair is kept first.
            out.append(text, table.begin_, pieces.front().first - table.begin_);
        } else {
            // The gap is taken after the previous pair even when that pair was dropped, so its
            // separator is reused.
            out.append(text, pieces[i - 1].second, begin - pieces[i - 1].second);
        }
        out.append(text, begin, end - begin);
        any = true;
    }
    if (extra != nullptr) {
        out += any ? ", " : "{ ";
        out += *extra;
        if (!any) return out + " }";
    }
    if (!any) return "{}";
    out.append(text, pieces.back().second, table.end_ - pieces.back().second);
    return out;
}

std::string Document::separated(std::uint32_t at, const std::vector<Splice>& splices, std::string block,
                                bool blank_before, bool blank_after) const {
    const std::string& text = *text_;
    const std::string nl = newline();
    std::string out;
    // An offset at or before the body start counts as the start of a line.
    const bool line_start = at <= sections_[0].body_begin || text[at - 1] == '\n';
    if (!line_start) out += nl;
    if (blank_before && at > sections_[0].body_begin) {
        // text[at - 1] is a line break here, so the line before is blank when "\n\n" or "\n\r\n"
        // ends at `at`.
        const bool blank = line_start && (at < 2 || text[at - 2] == '\n' ||
                                          (text[at - 2] == '\r' && (at < 3 || text[at - 3] == '\n')));
        if (!blank) out += nl;
    }
    out += block;
    if (blank_after) {
        // What follows once the splices at this point have removed their text.
        std::uint32_t next = at;
        for (bool moved = true; moved;) {
            moved = false;
            for (const Splice& splice : splices) {
                if (splice.begin == next && splice.end > next) {
                    next = splice.end;
                    moved = true;
                }
            }
        }
        if (next < text.size() && text[next] == '[') out += nl;
    }
    return out;
}

void Document::insert_value(const std::vector<Step>& chain, const Item* replaced, std::string line,
                            std::vector<Splice>& splices) const {
    // Dotted tables are written as keys of the table that holds them.
    std::size_t owner = chain.size() - 1;
    while (chain[owner].table->style_ == TableStyle::Dotted) --owner;
    std::vector<std::string> relative;
    for (std::size_t i = owner + 1; i < chain.size(); ++i) relative.push_back(chain[i].key);
    if (!relative.empty()) line = joined_keys(relative) + "." + line;

    const Item& table = *chain[owner].table;
    const std::string nl = newline();
    switch (table.style_) {
        case TableStyle::Inline:
            // The whole inline table is rewritten, without `replaced` and with the new pair.
            splices.push_back(Splice{table.begin_, table.end_, inline_text(table, replaced, &line)});
            return;
        case TableStyle::Implicit: {
            // The table gets its own header, just above the first of its sub-tables.
            std::vector<std::string> keys;
            // The header names the keys from the root down to the owner.
            for (std::size_t i = 1; i <= owner; ++i) keys.push_back(chain[i].key);
            const std::uint32_t at = subtree_begin(table);
            std::string block = header_line(keys, nl);
            block += line;
            block += nl;
            splices.push_back(Splice{at, at, separated(at, splices, std::move(block), true, true)});
            return;
        }
        case TableStyle::Root: {
            const std::uint32_t at = root_insert_point();
            // The first top-level key gets a blank line after it when a header follows.
            const bool first = sections_[0].body_end == sections_[0].body_begin;
            splices.push_back(Splice{at, at, separated(at, splices, line + nl, false, first)});
            return;
        }
        default: {
            // A header or array-element table takes the line at the end of its section's body.
            const std::uint32_t at = sections_[table.section()].body_end;
            splices.push_back(Splice{at, at, separated(at, splices, line + nl, false, false)});
            return;
        }
    }
}

bool Document::set_value(const Path& path, std::string_view key, std::string_view value_text,
                         std::optional<std::string_view> trailing, std::optional<std::string_view> leading) {
    std::vector<Step> chain;
    if (!resolve(path, chain) || !is_value_text(value_text)) return false;
    Item* existing = chain.back().table->find(key);
    std::vector<Splice> splices;
    // An existing value is replaced in place and keeps its key and spacing.
    if (existing != nullptr && existing->is_value()) {
        // Only the value's own text changes: the key, the spacing and a
        // comment after it are the writer's.
        std::string replacement(value_text);
        std::uint32_t end = existing->end_;
        // With `trailing` the splice also covers the old text after the value up to the line
        // break, so the comment is swapped too.
        if (trailing && !existing->in_inline_) {
            end += static_cast<std::uint32_t>(trailing_text(*existing).size());
            replacement += *trailing;
        }
        splices.push_back(Splice{existing->begin_, end, std::move(replacement)});
        return apply(std::move(splices));
    }
    // A dotted table without a section is treated the same as an inline table.
    const bool in_inline = chain.back().table->style_ == TableStyle::Inline ||
                           (chain.back().table->style_ == TableStyle::Dotted && chain.back().table->section() == kNoOffset);
    // Outside braces, an existing table under the key is removed first. Inside braces, inline_text
    // drops it instead.
    if (existing != nullptr && !in_inline) collect_spans(*existing, splices);
    std::string line = format_key(key) + " = " + std::string(value_text);
    const TableStyle style = chain.back().table->style_;
    // Leading and trailing text are used only where the key has a line of its own in a section.
    if (style == TableStyle::Header || style == TableStyle::Root || style == TableStyle::ArrayElement) {
        // A key given back with the lines above it and the comment after it.
        if (leading) line = std::string(*leading) + line;
        if (trailing) line += *trailing;
    }
    insert_value(chain, existing, std::move(line), splices);
    return apply(std::move(splices));
}

std::string_view Document::leading_text(const Item& value) const {
    // Returns the comment and blank lines above a value, up to the line holding its key. At the
    // top of the file, the file's heading lines are left out.
    if (!value.is_value() || value.in_inline_) return {};
    const std::uint32_t begin = value.line_begin() == sections_[0].body_begin ? file_lines_end(value.line_begin())
                                                                              : value.line_begin();
    return std::string_view(*text_).substr(begin, own_line_begin(begin) - begin);
}

std::string_view Document::trailing_text(const Item& value) const {
    // Returns the spacing and comment after a value on its line, without the line break;
    // set_value's `trailing` replaces exactly this text.
    if (!value.is_value() || value.in_inline_) return {};
    std::uint32_t end = line_end(value);
    // The LF is stripped first and then a CR before it, so both LF and CRLF endings are handled.
    if (end > value.end_ && (*text_)[end - 1] == '\n') --end;
    if (end > value.end_ && (*text_)[end - 1] == '\r') --end;
    return std::string_view(*text_).substr(value.end_, end - value.end_);
}

bool Document::set_table(const Path& path, std::string_view key, const std::vector<KeyValue>& entries) {
    std::vector<Step> chain;
    if (!resolve(path, chain)) return false;
    for (const KeyValue& entry : entries) {
        if (!is_value_text(entry.value_text)) return false;
    }
    const Item& table = *chain.back().table;
    // The new table is composed inline and set as a value. For example, entries a=1 and b=2 give
    // "{ a = 1, b = 2 }", and no entries give "{}".
    if (table.style_ == TableStyle::Inline ||
        (table.style_ == TableStyle::Dotted && table.section() == kNoOffset)) {
        // Inside an inline table the new table can only be inline too.
        std::string value = "{";
        for (const KeyValue& entry : entries) {
            value += value.size() == 1 ? " " : ", ";
            value += format_key(entry.key) + " = " + entry.value_text;
        }
        value += entries.empty() ? "}" : " }";
        return set_value(path, key, value);
    }
    const std::string nl = newline();
    std::vector<std::string> keys;
    // The header path is every key in the chain; index steps add none.
    for (std::size_t i = 1; i < chain.size(); ++i) keys.push_back(chain[i].key);
    keys.emplace_back(key);
    std::string block = header_line(keys, nl);
    for (const KeyValue& entry : entries) block += format_key(entry.key) + " = " + entry.value_text + nl;

    std::vector<Splice> splices;
    const Item* existing = table.get(key);
    std::uint32_t at;
    // A table already written under headers is removed, and the new block goes where its subtree
    // began.
    if (existing != nullptr && (existing->style_ == TableStyle::Header || existing->style_ == TableStyle::Implicit ||
                                existing->is_array_of_tables())) {
        // A table written under headers keeps its place.
        at = subtree_begin(*existing);
        collect_spans(*existing, splices);
    } else {
        if (existing != nullptr) collect_spans(*existing, splices);
        // Otherwise the block goes after the table's whole subtree. For the root it is placed no
        // earlier than where new top-level keys go.
        at = std::max(subtree_end(table), table.style_ == TableStyle::Root ? root_insert_point() : 0u);
    }
    splices.push_back(Splice{at, at, separated(at, splices, std::move(block), true, true)});
    return apply(std::move(splices));
}

bool Document::remove(const Path& path, std::string_view key) {
    std::vector<Step> chain;
    if (!resolve(path, chain)) return false;
    const Item* existing = chain.back().table->get(key);
    if (existing == nullptr) return false;
    std::size_t owner = chain.size() - 1;
    while (chain[owner].table->style_ == TableStyle::Dotted && chain[owner].table->section() == kNoOffset) --owner;
    const Item& holder = *chain[owner].table;
    std::vector<Splice> splices;
    if (holder.style_ == TableStyle::Inline) {
        splices.push_back(Splice{holder.begin_, holder.end_, inline_text(holder, existing, nullptr)});
    } else {
        collect_spans(*existing, splices);
    }
    // The result is false when the path or key is missing, or when the new text fails to parse.
    return apply(std::move(splices));
}

}  // namespace toml_edit

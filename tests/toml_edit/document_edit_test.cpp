/*
 * Checks that edits through Document rewrite only the text they touch and refuse anything that
 * would leave invalid TOML. Each table-driven case parses an input, applies one set_value,
 * set_table or remove call, compares render() with the exact expected bytes and parses the result
 * again. A case therefore fails on a stray formatting change and on output that no longer parses.
 * A second test feeds edits the document must reject, and a third round-trips quote through the
 * parser and checks how format_key quotes keys.
 */
#include <gtest/gtest.h>

#include <functional>

#include "toml_edit/document.hpp"
#include "toml_edit/value_text.hpp"

namespace {

using toml_edit::Document;
using toml_edit::KeyValue;

// One edit case: name is attached to failures through SCOPED_TRACE, edit makes the change and
// returns what the edit call returned, and expected is the whole rendered text afterwards, line
// endings included.
struct EditCase {
    const char* name;
    const char* input;
    std::function<bool(Document&)> edit;
    const char* expected;
};

TEST(DocumentEdit, ChangesOnlyWhatIsEdited) {
    // An empty path {} means the root table, a std::size_t step picks one element of an array of
    // tables, set_value's fourth argument replaces everything after the value on its line, and its
    // fifth gives comment lines put above a new key. For example, removing b from "a = 1\n# about
    // b\nb = 2\nc = 3\n" drops the comment line too, while comments at the very top of the file
    // stay when the first key or table goes.
    const EditCase cases[] = {
        {"set changes the value alone: key, place, spacing and both comments stay",
         "# pick one\nmodel=\"a\"   # chosen by hand\r\nx = 1\n",
         [](Document& d) { return d.set_value({}, "model", "\"bb\""); },
         "# pick one\nmodel=\"bb\"   # chosen by hand\r\nx = 1\n"},
        {"a multi-line value is replaced whole, its comment kept", "a = [\n  1,\n  2,\n] # list\nb = 1\n",
         [](Document& d) { return d.set_value({}, "a", "3"); }, "a = 3 # list\nb = 1\n"},
        {"given trailing text replaces the rest of the line", "model = \"a\"\nx = 1 # mine\n",
         [](Document& d) { return d.set_value({}, "model", "\"b\"", "  # back"); }, "model = \"b\"  # back\nx = 1 # mine\n"},
        {"empty trailing text drops a comment", "model = \"a\" # old\r\n",
         [](Document& d) { return d.set_value({}, "model", "\"b\"", ""); }, "model = \"b\"\r\n"},
        {"new top-level key goes after the existing ones, before the first header",
         "a = 1\n\n[t]\nb = 2\n",
         [](Document& d) { return d.set_value({}, "c", "3"); },
         "a = 1\nc = 3\n\n[t]\nb = 2\n"},
        {"empty document", "", [](Document& d) { return d.set_value({}, "a", "1"); }, "a = 1\n"},
        {"file without a final line break", "a = 1",
         [](Document& d) { return d.set_value({}, "b", "2"); }, "a = 1\nb = 2\n"},
        {"CRLF line endings are kept for new lines", "a = 1\r\n[t]\r\n",
         [](Document& d) { return d.set_value({"t"}, "b", "2"); }, "a = 1\r\n[t]\r\nb = 2\r\n"},
        {"top-level keys go before a header that starts the file", "[t]\nb = 2\n",
         [](Document& d) { return d.set_value({}, "a", "1"); }, "a = 1\n\n[t]\nb = 2\n"},
        {"a leading comment block stays on top", "# header\n\n[t]\n",
         [](Document& d) { return d.set_value({}, "a", "1"); }, "# header\n\na = 1\n\n[t]\n"},
        {"explicit empty table renders its header", "a = 1\n",
         [](Document& d) { return d.set_table({}, "t"); }, "a = 1\n\n[t]\n"},
        {"new table beside a sibling under an implied parent", "[p.o]\nx = 1\n\n[z]\n",
         [](Document& d) { return d.set_table({"p"}, "l", {KeyValue{"k", "\"v\""}}); },
         "[p.o]\nx = 1\n\n[p.l]\nk = \"v\"\n\n[z]\n"},
        {"an inline table replaced by a standard table", "p = { o = 1 }\n[q]\n",
         [](Document& d) { return d.set_table({}, "p"); }, "[q]\n\n[p]\n"},
        {"a table replaced whole keeps its place", "[a]\nx = 1\n\n# old b\n[b]\ny = 2\nz = 3\n\n[c]\n",
         [](Document& d) { return d.set_table({}, "b", {KeyValue{"y", "5"}}); },
         "[a]\nx = 1\n\n[b]\ny = 5\n\n[c]\n"},
        {"remove takes the comment above along", "a = 1\n# about b\nb = 2\nc = 3\n",
         [](Document& d) { return d.remove({}, "b"); }, "a = 1\nc = 3\n"},
        {"remove takes sub-tables written elsewhere", "[a]\nx = 1\n[b]\n[a.c]\ny = 2\n",
         [](Document& d) { return d.remove({}, "a"); }, "[b]\n"},
        {"the file's leading comments stay when its first key goes", "# file header\n\nours = 1\n\n[mine]\n",
         [](Document& d) { return d.remove({}, "ours"); }, "# file header\n\n[mine]\n"},
        {"the file's leading comments stay when its first table goes", "# file header\n[ours]\nx = 1\n\n[mine]\n",
         [](Document& d) { return d.remove({}, "ours"); }, "# file header\n\n[mine]\n"},
        {"a pair added to a tight inline table keeps its spacing", "t = {a=1,b = 2}\n",
         [](Document& d) { return d.set_value({"t"}, "c", "3"); }, "t = {a=1,b = 2, c = 3}\n"},
        {"a pair removed from an inline table takes its separator along", "t = {a=1,  b = 2 ,c=3}\n",
         [](Document& d) { return d.remove({"t"}, "b"); }, "t = {a=1 ,c=3}\n"},
        {"a new key given back with its comment lines", "[t]\nx = 1\n",
         [](Document& d) { return d.set_value({"t"}, "k", "2", "  # after", "# above\n"); },
         "[t]\nx = 1\n# above\nk = 2  # after\n"},
        {"add to an inline table", "t = { a = 1, b = 2 }\n",
         [](Document& d) { return d.set_value({"t"}, "c", "3"); }, "t = { a = 1, b = 2, c = 3 }\n"},
        {"remove from an inline table", "t = { a = 1, b = 2 } # keep\n",
         [](Document& d) { return d.remove({"t"}, "a"); }, "t = { b = 2 } # keep\n"},
        {"set inside an inline table", "t = {a=1,b=2}\n",
         [](Document& d) { return d.set_value({"t"}, "a", "9"); }, "t = {a=9,b=2}\n"},
        {"dotted table gets a dotted key", "a.b = 1\n[x]\n",
         [](Document& d) { return d.set_value({"a"}, "c", "2"); }, "a.b = 1\na.c = 2\n[x]\n"},
        {"a key for an implied table gets a header above its sub-tables", "[f.x]\ny = 1\n",
         [](Document& d) { return d.set_value({"f"}, "s", "true"); }, "[f]\ns = true\n\n[f.x]\ny = 1\n"},
        {"keys that cannot be bare are quoted", "",
         [](Document& d) { return d.set_value({}, "a b", "1"); }, "\"a b\" = 1\n"},
        {"one element of an array of tables", "[[s]]\nn = 1\n[[s]]\nn = 2\n",
         [](Document& d) { return d.set_value({"s", std::size_t{0}}, "m", "3"); },
         "[[s]]\nn = 1\nm = 3\n[[s]]\nn = 2\n"},
        {"a table replaced by a value", "[a]\nx = 1\n[b]\n",
         [](Document& d) { return d.set_value({}, "a", "1"); }, "a = 1\n\n[b]\n"},
        {"a byte order mark stays first", "\xEF\xBB\xBF[t]\n",
         [](Document& d) { return d.set_value({}, "a", "1"); }, "\xEF\xBB\xBF" "a = 1\n\n[t]\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = Document::parse(c.input);
        // A failure here means the input itself did not parse; the error text shows where.
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        Document& document = parsed.document();
        // ASSERT rather than EXPECT, since comparing the render after a refused edit would only
        // repeat the failure.
        ASSERT_TRUE(c.edit(document));
        EXPECT_EQ(document.render(), c.expected);
        // Matching the expected string does not by itself prove the result is TOML, so it is
        // parsed once more.
        EXPECT_TRUE(Document::parse(document.render()));
    }
}

// Every call here must return false; the final render check shows that none of them wrote
// anything, even partly.
TEST(DocumentEdit, RefusesWhatWouldBreakTheDocument) {
    auto parsed = Document::parse("a = 1\n[t]\n");
    ASSERT_TRUE(parsed);
    Document& document = parsed.document();
    // Value text must be exactly one value: "1 2" is two, "1\nc = 2" would add a second key, and a
    // comment belongs in the trailing-text argument.
    EXPECT_FALSE(document.set_value({}, "b", "1 2"));
    EXPECT_FALSE(document.set_value({}, "b", "1\nc = 2"));
    EXPECT_FALSE(document.set_value({}, "b", "1 # note"));
    // Trailing text that is neither whitespace nor a comment would add content after the value.
    EXPECT_FALSE(document.set_value({}, "a", "2", " x = 3"));
    // A path must name an existing table: "missing" does not exist and "a" holds an integer.
    EXPECT_FALSE(document.set_value({"missing"}, "b", "1"));
    EXPECT_FALSE(document.set_value({"a"}, "b", "1"));
    // Values inside set_table are checked too; one bad value refuses the whole table.
    EXPECT_FALSE(document.set_table({}, "u", {KeyValue{"k", "oops"}}));
    EXPECT_FALSE(document.remove({}, "missing"));
    EXPECT_EQ(document.render(), "a = 1\n[t]\n");
}

TEST(DocumentEdit, DefaultStringFormEscapesWhatMustBe) {
    // Backslashes, a double quote, a newline, the control byte 0x01 and the UTF-8 bytes of é each
    // need escaping or must survive unchanged.
    const std::string text = "C:\\u\\\"q\"\n\x01\xc3\xa9";
    const std::string written = toml_edit::quote(text);
    auto parsed = Document::parse("s = " + written + "\n");
    ASSERT_TRUE(parsed) << written;
    EXPECT_EQ(parsed.document().root().get("s")->as_string(), text);
    // A key of letters, digits, '-' and '_' stays bare; a dot would split it into a dotted key and
    // an empty key has no bare form, so both come back double-quoted.
    EXPECT_EQ(toml_edit::format_key("a-b_1"), "a-b_1");
    EXPECT_EQ(toml_edit::format_key("a.b"), "\"a.b\"");
    EXPECT_EQ(toml_edit::format_key(""), "\"\"");
}

}  // namespace

/*
 * Checks the read side of Document::parse: each table is classified by how it was written, each
 * value keeps its raw source text next to decoded accessors, and entries keep source order.
 * Malformed input yields an error with a 1-based line and a column, and nesting beyond a depth
 * limit is refused.
 */
#include <gtest/gtest.h>

#include "toml_edit/document.hpp"

namespace {

using toml_edit::Document;
using toml_edit::Kind;
using toml_edit::TableStyle;

// Each line writes a table a different way: x exists only through a dotted key, i is an inline
// table, which is also a value, a is implied by the [a.b] header, and the two [[t]] headers make a
// two-element array of tables.
TEST(DocumentRead, TellsTableKindsApart) {
    auto parsed = Document::parse(
        "x.y = 1\n"
        "i = { k = 2 }\n"
        "[a.b]\n"
        "[[t]]\n"
        "[[t]]\n");
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const auto& root = parsed.document().root();
    EXPECT_EQ(root.table_style(), TableStyle::Root);
    EXPECT_EQ(root.get("x")->table_style(), TableStyle::Dotted);
    EXPECT_EQ(root.get("i")->table_style(), TableStyle::Inline);
    EXPECT_TRUE(root.get("i")->is_value());
    EXPECT_EQ(root.get("a")->table_style(), TableStyle::Implicit);
    EXPECT_EQ(root.get("a")->get("b")->table_style(), TableStyle::Header);
    ASSERT_TRUE(root.get("t")->is_array_of_tables());
    ASSERT_EQ(root.get("t")->elements().size(), 2u);
    EXPECT_EQ(root.get("t")->elements()[1].table_style(), TableStyle::ArrayElement);
    // An index step resolves to the element object itself, while x.y names an integer, not a
    // table, so the lookup gives nullptr.
    EXPECT_EQ(parsed.document().find_table({"t", std::size_t{1}}), &root.get("t")->elements()[1]);
    EXPECT_EQ(parsed.document().find_table({"x", "y"}), nullptr);
}

TEST(DocumentRead, KeepsRawTextAndDecodesValues) {
    auto parsed = Document::parse(
        "hex = 0x1F\n"
        "under = 1_000\n"
        "lit = 'C:\\a'\n"
        "esc = \"tab\\there \\u00e9\"\n"
        "f = -1.5e3\n"
        "b = false\n"
        "when = 1979-05-27 07:32:00Z\n"
        "\"quoted key\" = [1, 'two']\n");
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const auto& root = parsed.document().root();
    // raw() keeps the source spelling, so 0x1F stays as written while as_integer decodes it to 31;
    // as_string on an integer gives nullopt instead of converting.
    EXPECT_EQ(root.get("hex")->raw(), "0x1F");
    EXPECT_EQ(root.get("hex")->as_integer(), 31);
    EXPECT_EQ(root.get("under")->as_integer(), 1000);
    EXPECT_EQ(root.get("lit")->raw(), "'C:\\a'");
    EXPECT_EQ(root.get("lit")->as_string(), "C:\\a");
    EXPECT_EQ(root.get("esc")->as_string(), "tab\there \xc3\xa9");
    EXPECT_EQ(root.get("f")->kind(), Kind::Float);
    EXPECT_EQ(root.get("f")->raw(), "-1.5e3");
    EXPECT_EQ(root.get("b")->as_bool(), false);
    EXPECT_EQ(root.get("when")->kind(), Kind::OffsetDateTime);
    EXPECT_EQ(root.get("hex")->as_string(), std::nullopt);
    const auto* list = root.get("quoted key");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->raw(), "[1, 'two']");
    ASSERT_EQ(list->elements().size(), 2u);
    EXPECT_EQ(list->elements()[1].as_string(), "two");

    std::vector<std::string> keys;
    // entries() yields keys in source order, with the quoted key given decoded.
    for (const auto& entry : root.entries()) keys.emplace_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"hex", "under", "lit", "esc", "f", "b", "when", "quoted key"}));
}

TEST(DocumentRead, ErrorsCarryLineAndColumn) {
    struct Case {
        const char* text;
        std::size_t line, column;
    };
    // Columns count characters, not bytes: in "s = \"éé\n" the unterminated string reaches the
    // newline at column 8, though each é takes two bytes. In "  2,,]" the doubled comma sits at
    // column 5.
    const Case cases[] = {
        {"a = 1\nb = \n", 2, 5},
        {"a = 1\na = 2\n", 2, 1},
        {"[t]\n[t]\n", 2, 1},
        {"s = \"\xc3\xa9\xc3\xa9\n", 1, 8},
        {"x = [1,\n  2,,]\n", 2, 5},
        {"x = 0x\n", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = Document::parse(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().line, c.line);
        EXPECT_EQ(parsed.error().column, c.column);
        EXPECT_NE(parsed.error().to_string().find("line " + std::to_string(c.line)), std::string::npos);
    }
}

// A thousand nested arrays or a thousand-part dotted header must fail instead of recursing that
// deep, while fifty levels still parse.
TEST(DocumentRead, RefusesNestingDeepEnoughToExhaustTheStack) {
    std::string deep_array = "x = " + std::string(1000, '[') + std::string(1000, ']') + "\n";
    EXPECT_FALSE(Document::parse(deep_array));
    std::string deep_key = "[a";
    for (int i = 0; i < 1000; ++i) deep_key += ".a";
    EXPECT_FALSE(Document::parse(deep_key + "]\n"));
    std::string fine = "x = " + std::string(50, '[') + std::string(50, ']') + "\n";
    EXPECT_TRUE(Document::parse(fine));
}

}  // namespace

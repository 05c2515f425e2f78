/*
 * Tests the model catalog code. normalize_base_url and normalize_models turn raw service input
 * into trimmed, deduplicated and stably sorted CatalogEntry values. render_model_catalog copies
 * the embedded template once per entry, sets the per-entry fields and writes JSON whose bytes must
 * equal nlohmann's own dump. write_model_catalog and catalog_path_text put that text in the home
 * folder and report its absolute path, and is_catalog_reference decides whether a config value
 * names one of the catalog files. The model helper builds inputs that carry only a slug and an
 * optional sort order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codex_config/catalog_normalization.hpp"
#include "codex_config/embedded_resources.hpp"
#include "codex_config/model_catalog.hpp"
#include "support/temp_dir.hpp"

namespace lumora::codex_config {
namespace {

using nlohmann::json;
using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// Every other field keeps the type's default, so these inputs show what the normalizer fills in.
CodexCatalogModelInput model(std::string slug, std::optional<std::int32_t> sort = std::nullopt) {
    CodexCatalogModelInput input;
    input.slug = std::move(slug);
    input.sort_order = sort;
    return input;
}

// Surrounding blanks and trailing slashes go first. The codex path is then appended unless the
// path already ends in it, with or without the final v1 segment. The match is case-sensitive, so
// an upper-case API/CODEX gets the suffix too, and an empty input yields the bare suffix.
TEST(NormalizeBaseUrl, AppendsTheCodexPathOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://srv/api/codex/", "https://srv/api/codex/v1"},
        {"https://srv///", "https://srv/api/codex/v1"},
        {"https://srv/api/codex/v1/", "https://srv/api/codex/v1"},
        {"https://srv/v1", "https://srv/v1/api/codex/v1"},
        {"  https://srv/API/CODEX  ", "https://srv/API/CODEX/api/codex/v1"},
        {"", "/api/codex/v1"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_base_url(input), expected) << input;
}

// " a " trims to "a", the later "a" is a duplicate and the empty slug is dropped. "b" keeps sort
// order 3, which is its index in the input, not its index in the output.
TEST(NormalizeModels, TrimsSkipsDuplicatesAndSortsStably) {
    std::vector<CodexCatalogModelInput> input = {model(" a "), model("a"), model(""), model("b")};
    auto entries = normalize_models(input);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (CatalogEntry{"a", "a", std::nullopt, 0, false}));
    EXPECT_EQ(entries[1], (CatalogEntry{"b", "b", std::nullopt, 3, false}));

    // Equal keys keep their order of arrival; a missing key is the position.
    input = {model("x", 5), model("y", 2), model("z", 5), model("w"), model("p"), model("q")};
    // Trace: x has 5, y has 2, z has 5, then w takes 3, p takes 4 and q takes 5 from their
    // positions. The stable sort gives y, w and p, then x, z and q in arrival order for the tie at
    // 5.
    entries = normalize_models(input);
    std::vector<std::string> order;
    for (const auto& entry : entries) order.push_back(entry.slug + ":" + std::to_string(entry.sort_order));
    EXPECT_EQ(order, (std::vector<std::string>{"y:2", "w:3", "p:4", "x:5", "z:5", "q:5"}));
}

// A blank display name falls back to the slug, and a blank description becomes none. The modality
// matches multimodal without regard to case but is not trimmed, so a leading space or "vision"
// does not count. A slug naming an image marks the entry multimodal when no modality is given,
// while an explicit text modality wins over a slug that says vision.
TEST(NormalizeModels, DecidesNamesDescriptionsAndModality) {
    struct Case {
        CodexCatalogModelInput input;
        CatalogEntry expected;
    };
    const Case cases[] = {
        {{"m", "  ", " d ", std::nullopt, std::nullopt}, {"m", "m", "d", 0, false}},
        {{"m", " Name ", "   ", "MultiModal", std::nullopt}, {"m", "Name", std::nullopt, 0, true}},
        {{"m", std::nullopt, std::nullopt, " multimodal", std::nullopt}, {"m", "m", std::nullopt, 0, false}},
        {{"m", std::nullopt, std::nullopt, "vision", std::nullopt}, {"m", "m", std::nullopt, 0, false}},
        {{"gpt-IMAGE-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {"gpt-IMAGE-1", "gpt-IMAGE-1", std::nullopt, 0, true}},
        {{"Vision-pro", std::nullopt, std::nullopt, "text", std::nullopt}, {"Vision-pro", "Vision-pro", std::nullopt, 0, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_models({c.input}).front(), c.expected) << c.input.slug;
    // An empty model list still yields one fallback entry, so the catalog never has zero models.
    EXPECT_EQ(normalize_models({}), (std::vector<CatalogEntry>{{"corvane-code", "corvane-code", std::nullopt, 0, false}}));
}

// Before the file name is compared without regard to case, leading and trailing blanks, one pair
// of quotes, trailing separators and "." segments are stripped. Either catalog file name matches.
// A ".." segment, a longer suffix, an empty text or a bare drive or root does not match.
TEST(ModelCatalog, IsCatalogReference) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"lumora.models.json", true},
        {"\"lumora.models.json\"", true},
        {"  lumora.models.json\n", true},
        {"D:/x/LUMORA.MODELS.JSON", true},
        {"C:\\a\\lumora-model-catalog.json", true},
        {"C:\\a\\lumora.models.json/", true},
        {"'C:\\a\\lumora.models.json'", true},
        {"/home/u/.codex/./lumora.models.json/.", true},
        {"C:\\a\\other.json", false},
        {"C:\\a\\lumora.models.json/..", false},
        {"", false},
        {"C:", false},
        {"/", false},
        {"lumora.models.json.bak", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_catalog_reference(c.text), c.expected) << c.text;
    }
}

// Pins the embedded template: its member count, the two instruction copies being equal, their
// length, the three reasoning levels and the comp_hash value.
TEST(ModelCatalog, BuiltInTemplateHasTheDocumentedShape) {
    const json model_template = json::parse(resources::catalog_template);
    ASSERT_TRUE(model_template.is_object());
    EXPECT_EQ(model_template.size(), 39u);
    EXPECT_EQ(model_template["base_instructions"], model_template["model_messages"]["instructions_template"]);
    EXPECT_GT(model_template["base_instructions"].get<std::string>().size(), 15000u);
    EXPECT_EQ(model_template["supported_reasoning_levels"].size(), 3u);
    EXPECT_EQ(model_template["comp_hash"], "3000");
}

// Priority is the 1-based position in the given entries, whatever their sort orders. A missing
// description becomes "Lumora · " plus the display name, and multimodal adds image to the input
// modalities.
TEST(ModelCatalog, AppliesPerEntryValuesAndSortsMembers) {
    const std::vector<CatalogEntry> entries = {
        {"corvane-code", "corvane-code", std::nullopt, -5, false},
        {"看图", "视觉 模型", "sees images", 0, true},
        {"z", "Z", std::nullopt, 100, false},
    };
    const auto text = render_model_catalog(resources::catalog_template, entries);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_TRUE(text->ends_with("}\n"));
    EXPECT_NE(text->find("\"display_name\": \"视觉 模型\""), std::string::npos);  // UTF-8, not escaped

    const json catalog = json::parse(*text);
    ASSERT_EQ(catalog["models"].size(), 3u);
    const json& first = catalog["models"][0];
    EXPECT_EQ(first["priority"], 1);
    EXPECT_EQ(first["description"], "Lumora · corvane-code");
    EXPECT_EQ(first["input_modalities"], json::array({"text"}));
    EXPECT_EQ(catalog["models"][1]["priority"], 2);
    EXPECT_EQ(catalog["models"][1]["description"], "sees images");
    EXPECT_EQ(catalog["models"][1]["input_modalities"], json::array({"text", "image"}));
    EXPECT_EQ(catalog["models"][2]["priority"], 3);
    EXPECT_EQ(first["truncation_policy"], json({{"limit", 16384}, {"mode", "tokens"}}));
    // Members in byte order of their keys, nested objects too.
    const auto first_key = text->find("\"apply_patch_tool_type\"");
    // apply_patch_tool_type and web_search_tool_type are the first and last keys in byte order, so
    // their positions bound the order of all the other members.
    const auto last_key = text->find("\"web_search_tool_type\"");
    EXPECT_LT(first_key, text->find("\"base_instructions\""));
    EXPECT_GT(last_key, text->find("\"visibility\""));
    EXPECT_LT(text->find("\"limit\""), text->find("\"mode\""));
}

// The catalog is rendered member by member for speed; the bytes must be
// those of the generic JSON writer over the whole document.
TEST(ModelCatalog, RendersTheBytesTheJsonWriterWould) {
    // nlohmann::json keeps object members in a sorted map, so its dump gives the byte order the
    // member-by-member renderer must match. ensure_ascii false keeps UTF-8 unescaped, and the
    // replace handler swaps invalid UTF-8 for U+FFFD instead of throwing.
    const std::vector<CatalogEntry> entries = {
        {"a", "A \"quoted\"", std::nullopt, 0, false}, {"看图", "视觉", "d\n", 1, true}};
    json models = json::array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        json model = json::parse(resources::catalog_template);
        model["slug"] = entries[i].slug;
        model["display_name"] = entries[i].display_name;
        model["description"] = entries[i].description.value_or("Lumora · " + entries[i].display_name);
        model["priority"] = i + 1;
        model["visibility"] = "list";
        model["supported_in_api"] = true;
        model["context_window"] = 1048576;
        model["max_context_window"] = 1048576;
        model["effective_context_window_percent"] = 95;
        model["truncation_policy"] = {{"mode", "tokens"}, {"limit", 16384}};
        model["input_modalities"] = entries[i].multimodal ? json::array({"text", "image"}) : json::array({"text"});
        for (const char* stray : {"provider", "hidden", "displayName"}) model.erase(stray);
        models.push_back(model);
    }
    EXPECT_EQ(render_model_catalog(resources::catalog_template, entries).value(),
              json({{"models", models}}).dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    // An empty template with no entries still gives a models array, which is empty.
    EXPECT_EQ(render_model_catalog("{}", {}).value(), json({{"models", json::array()}}).dump(2) + "\n");
}

// A parse failure keeps the fixed prefix followed by the parser's message, and a non-object root
// has its own message. The provider, hidden and displayName members are removed from each model,
// while other template members pass through.
TEST(ModelCatalog, RejectsABrokenTemplateWithItsMessages) {
    const std::vector<CatalogEntry> one = {{"a", "a", std::nullopt, 0, false}};
    const auto broken = render_model_catalog("{\"a\": ", one);
    EXPECT_EQ(broken.error().rfind("解析内置 model catalog 模板失败: ", 0), 0u);
    EXPECT_EQ(render_model_catalog("[1]", one).error(), "model catalog 模板根节点必须是 object");
    const auto stray = render_model_catalog("{\"provider\": 1, \"hidden\": true, \"displayName\": \"x\", \"keep\": 1}", one);
    ASSERT_TRUE(stray.ok());
    const json model = json::parse(*stray)["models"][0];
    EXPECT_FALSE(model.contains("provider") || model.contains("hidden") || model.contains("displayName"));
    EXPECT_EQ(model["keep"], 1);
}

TEST(ModelCatalog, WritesTheFileRemovesTheOlderOneAndGivesAnAbsolutePath) {
    TempDir dir;
    write_file(dir / "home/lumora.models.json", "old content");
    write_file(dir / "home/lumora-model-catalog.json", "{}");
    const auto path = write_model_catalog(dir / "home", {{"a", "a", std::nullopt, 0, false}});
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, std::filesystem::canonical(dir / "home/lumora.models.json").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "home/lumora-model-catalog.json"));
    EXPECT_EQ(json::parse(read_file(dir / "home/lumora.models.json"))["models"][0]["slug"], "a");

    const auto cwd = std::filesystem::current_path();
    // catalog_path_text resolves a relative home against the working directory. The directory is
    // restored straight after the call, so that later tests and the TempDir cleanup do not run
    // inside the temporary folder.
    std::filesystem::current_path(dir.path());
    const std::string relative = catalog_path_text("home");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(relative, std::filesystem::canonical(dir / "home/lumora.models.json").string());
}

}  // namespace
}  // namespace lumora::codex_config

// Walks the toml-test corpora for TOML 1.0: every valid file decodes to the
// expected values and renders back byte for byte, every invalid file is
// rejected with a position. Two copies of the corpus: Debian's (older and
// smaller, always installed by the setup) and the larger list kept beside the
// checkout, which runs only where it is present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "toml_edit/decoder/tagged_json.hpp"
#include "toml_edit/document.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Date-times compare as values: 't', 'z' and a space separator are spellings,
// and trailing zeros of a fraction do not count; offset date-times compare
// as instants.
std::string normalized_datetime(std::string text, bool offset) {
    for (char& c : text) {
        if (c == 't' || c == ' ') c = 'T';
        if (c == 'z') c = 'Z';
    }
    std::string fraction;
    std::size_t dot = text.find('.');
    if (dot != std::string::npos) {
        std::size_t end = dot + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        fraction = text.substr(dot + 1, end - dot - 1);
        text.erase(dot, end - dot);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
    if (!offset) return text + "|" + fraction;
    // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM.
    int y = std::stoi(text.substr(0, 4)), mo = std::stoi(text.substr(5, 2)), d = std::stoi(text.substr(8, 2));
    long long seconds = std::stoll(text.substr(11, 2)) * 3600 + std::stoll(text.substr(14, 2)) * 60 +
                        std::stoll(text.substr(17, 2));
    if (text.size() > 19 && text[19] != 'Z') {
        long long shift = std::stoll(text.substr(20, 2)) * 3600 + std::stoll(text.substr(23, 2)) * 60;
        seconds -= text[19] == '+' ? shift : -shift;
    }
    y -= mo <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return std::to_string(days * 86400 + seconds) + "|" + fraction;
}

bool same_value(const nlohmann::json& expected, const nlohmann::json& actual, std::string& where) {
    if (expected.is_object() && expected.contains("type") && expected.contains("value") &&
        expected["value"].is_string() && expected.size() == 2) {
        if (!actual.is_object() || actual.value("type", "") != expected["type"]) return false;
        const std::string type = expected["type"];
        const std::string a = expected["value"], b = actual["value"];
        if (type == "float") {
            const double x = std::strtod(a.c_str(), nullptr), y = std::strtod(b.c_str(), nullptr);
            return (std::isnan(x) && std::isnan(y)) || x == y;
        }
        if (type == "datetime") return normalized_datetime(a, true) == normalized_datetime(b, true);
        if (type == "datetime-local" || type == "time-local") {
            return normalized_datetime(a, false) == normalized_datetime(b, false);
        }
        return a == b;
    }
    if (expected.is_object()) {
        if (!actual.is_object() || actual.size() != expected.size()) return false;
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) return false;
            where += "." + key;
            if (!same_value(value, actual[key], where)) return false;
            where.resize(where.size() - key.size() - 1);
        }
        return true;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!same_value(expected[i], actual[i], where)) return false;
        }
        return true;
    }
    return expected == actual;
}

struct Corpus {
    const char* name;
    fs::path root;     // the folder holding valid/ and invalid/
    bool required;     // missing: a failure, else a skip
    std::size_t valid;  // how many files of each kind it holds for TOML 1.0
    std::size_t invalid;
};

void PrintTo(const Corpus& corpus, std::ostream* out) { *out << corpus.name; }

const Corpus kCorpora[] = {
    // golang-github-burntsushi-toml-dev 1.2.0 (Debian 12).
    {"debian", TOML_TEST_DEBIAN_DIR, true, 99, 234},
    {"shared", fs::path(TOML_TEST_DIR) / "tests", false, 210, 499},
};

// The .toml files of a corpus, relative to its root: the upstream list for
// TOML 1.0.0 when the corpus carries one, else every file of the tree except
// those that need a later TOML (the same exclusion as upstream's list).
std::vector<std::string> corpus_files(const fs::path& root) {
    std::vector<std::string> files;
    if (std::ifstream list(root / "files-toml-1.0.0"); list) {
        for (std::string line; std::getline(list, line);) {
            if (line.ends_with(".toml")) files.push_back(line);
        }
        return files;
    }
    for (const char* kind : {"valid", "invalid"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / kind)) {
            const std::string file = entry.path().lexically_relative(root).generic_string();
            if (file.ends_with(".toml") && file != "valid/string/escape-esc.toml") files.push_back(file);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class TomlTestCorpus : public ::testing::TestWithParam<Corpus> {
protected:
    void SetUp() override {
        const Corpus& corpus = GetParam();
        if (!fs::is_directory(corpus.root / "valid")) {
            if (corpus.required) FAIL() << "corpus missing at " << corpus.root << " (scripts/setup.sh installs it)";
            GTEST_SKIP() << "no corpus at " << corpus.root;
        }
        std::cout << "corpus " << corpus.name << ": " << corpus.root.string() << "\n";
        files = corpus_files(corpus.root);
    }

    std::vector<std::string> files;
};

TEST_P(TomlTestCorpus, ValidFilesDecodeToExpectedValuesAndRenderUnchanged) {
    const fs::path& root = GetParam().root;
    std::size_t checked = 0;
    for (const std::string& file : files) {
        if (!file.starts_with("valid/")) continue;
        SCOPED_TRACE(file);
        const std::string input = read_bytes(root / file);
        auto parsed = toml_edit::Document::parse(input);
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        EXPECT_EQ(parsed.document().render(), input);
        const auto expected = nlohmann::json::parse(read_bytes(root / (file.substr(0, file.size() - 5) + ".json")));
        const auto actual = nlohmann::json::parse(toml_edit::to_tagged_json(parsed.document().root()));
        std::string where;
        EXPECT_TRUE(same_value(expected, actual, where)) << where << "\nexpected " << expected.dump() << "\nactual   "
                                                         << actual.dump();
        ++checked;
    }
    EXPECT_EQ(checked, GetParam().valid);
}

TEST_P(TomlTestCorpus, InvalidFilesAreRejectedWithAPosition) {
    const fs::path& root = GetParam().root;
    std::size_t checked = 0;
    for (const std::string& file : files) {
        if (!file.starts_with("invalid/")) continue;
        SCOPED_TRACE(file);
        const std::string input = read_bytes(root / file);
        auto parsed = toml_edit::Document::parse(input);
        EXPECT_FALSE(parsed);
        if (!parsed) {
            EXPECT_GE(parsed.error().line, 1u);
            EXPECT_GE(parsed.error().column, 1u);
            EXPECT_FALSE(parsed.error().message.empty());
        }
        ++checked;
    }
    EXPECT_EQ(checked, GetParam().invalid);
}

INSTANTIATE_TEST_SUITE_P(Corpora, TomlTestCorpus, ::testing::ValuesIn(kCorpora),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

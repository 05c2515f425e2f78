// toml-test decoder: reads TOML on stdin and prints its tagged JSON, or with
// --roundtrip the document rendered back. Invalid input: the error with its
// line and column on stderr and exit code 1.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "toml_edit/decoder/tagged_json.hpp"
#include "toml_edit/document.hpp"

int main(int argc, char** argv) {
    const bool roundtrip = argc > 1 && std::string_view(argv[1]) == "--roundtrip";
    std::ios::sync_with_stdio(false);
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto parsed = toml_edit::Document::parse(input);
    if (!parsed) {
        std::cerr << parsed.error().to_string() << '\n';
        return 1;
    }
    const toml_edit::Document& document = parsed.document();
    std::cout << (roundtrip ? document.render() : toml_edit::to_tagged_json(document.root()));
    return std::cout.good() ? 0 : 2;
}

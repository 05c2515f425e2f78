/*
 * Decodes one JSON model element into a CodexCatalogModelInput, checking each field's type and
 * stopping at the first problem. A problem comes back as a failed Result and, when the caller
 * passes a ModelInputProblem pointer, also as the key it concerns plus its description.
 * decode_model_input checks that the element is an object, requires a string slug, reads three
 * optional strings through optional_string, then range-checks sortOrder. json_type_name supplies
 * the type wording used in every message.
 */
#include "codex_config/catalog_model_input.hpp"

#include <limits>

namespace lumora::codex_config {
namespace {

using nlohmann::json;

// The problem record is filled only when a pointer is given; the same description always becomes
// the returned error, so both carry identical text.
Error problem_at(ModelInputProblem* problem, std::string key, std::string description) {
    if (problem) *problem = {key, description};
    return fail(description);
}

Result<std::optional<std::string>> optional_string(const json& element, const char* key, ModelInputProblem* problem) {
    const auto found = element.find(key);
    // An absent key and an explicit null both give an empty optional rather than an error.
    if (found == element.end() || found->is_null()) return std::optional<std::string>{};
    if (!found->is_string()) {
        return problem_at(problem, key, "invalid type: " + json_type_name(*found) + ", expected a string");
    }
    return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

std::string json_type_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case json::value_t::string: return "string";
        case json::value_t::array: return "array";
        case json::value_t::object: return "object";
        default: return "value";
    }
}

Result<CodexCatalogModelInput> decode_model_input(const json& element, ModelInputProblem* problem) {
    if (!element.is_object()) {
        return problem_at(problem, "", "invalid type: " + json_type_name(element) + ", expected a model object");
    }
    CodexCatalogModelInput model;
    const auto slug = element.find("slug");
    // A missing slug is reported against the element itself (key ""), while a slug of the wrong
    // type is reported against "slug".
    if (slug == element.end()) return problem_at(problem, "", "missing field `slug`");
    if (!slug->is_string()) {
        return problem_at(problem, "slug", "invalid type: " + json_type_name(*slug) + ", expected a string");
    }
    model.slug = slug->get<std::string>();

    auto display_name = optional_string(element, "displayName", problem);
    if (!display_name) return std::move(display_name).take_error();
    auto description = optional_string(element, "description", problem);
    if (!description) return std::move(description).take_error();
    auto modality = optional_string(element, "modality", problem);
    if (!modality) return std::move(modality).take_error();
    model.display_name = std::move(*display_name);
    model.description = std::move(*description);
    model.modality = std::move(*modality);

    // The library stores non-negative integers as unsigned and negative ones as signed, so each
    // storage kind gets its own range check. For example, -5 takes the signed branch and is kept,
    // while 3000000000 is unsigned, fails the upper bound and falls through.
    if (const auto sort = element.find("sortOrder"); sort != element.end() && !sort->is_null()) {
        constexpr auto low = std::numeric_limits<std::int32_t>::min();
        constexpr auto high = std::numeric_limits<std::int32_t>::max();
        if (sort->is_number_unsigned() && sort->get<std::uint64_t>() <= static_cast<std::uint64_t>(high)) {
            model.sort_order = static_cast<std::int32_t>(sort->get<std::uint64_t>());
        } else if (sort->is_number_integer() && !sort->is_number_unsigned() && sort->get<std::int64_t>() >= low &&
                   sort->get<std::int64_t>() <= high) {
            model.sort_order = static_cast<std::int32_t>(sort->get<std::int64_t>());
        } else if (sort->is_number_integer()) {
            return problem_at(problem, "sortOrder", "invalid value: " + json_type_name(*sort) + ", expected i32");
        } else {
            return problem_at(problem, "sortOrder", "invalid type: " + json_type_name(*sort) + ", expected i32");
        }
    }
    return model;
}

}  // namespace lumora::codex_config

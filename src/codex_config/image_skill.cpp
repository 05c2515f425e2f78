/*
 * Installs and recognises the gpt-image2 skill package under the home's skills folder.
 * install_image_skill writes the three built-in texts to the paths image_skill_files lists,
 * pairing them by position, so the two lists must stay in the same order. is_our_image_skill
 * compares the installed SKILL.md byte for byte with the built-in one.
 */
#include "codex_config/image_skill.hpp"

#include "base/file_helpers.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/embedded_resources.hpp"

namespace lumora::codex_config {

Status install_image_skill(const CodexHome& home) {
    const auto skill = home / kSkillsDirName / kImageSkillDirName;
    // ensure_dir also fails when a file stands where scripts or agents should be, which stops the
    // install before any write.
    for (const char* folder : {"scripts", "agents"}) {
        if (auto created = base::ensure_dir(skill / folder); !created) return created;
    }
    // Leftovers of older package versions; failing to remove them is harmless.
    std::error_code ignored;
    if (base::path_exists(skill / "scripts" / "image2-generate.ps1")) {
        std::filesystem::remove(skill / "scripts" / "image2-generate.ps1", ignored);
    }
    if (base::path_exists(skill / "references")) std::filesystem::remove_all(skill / "references", ignored);

    // texts and files are paired by index: a file added to image_skill_files but not here would be
    // read past the end of this array.
    const std::string_view texts[] = {resources::skill_markdown, resources::skill_script, resources::skill_agent_yaml};
    const auto files = image_skill_files(home);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto written = base::write_text_file(files[i], texts[i]); !written) return written;
    }
    return {};
}

std::vector<std::filesystem::path> image_skill_files(const CodexHome& home) {
    const auto skill = home / kSkillsDirName / kImageSkillDirName;
    std::vector<std::filesystem::path> files;
    for (const char* name : {"SKILL.md", "scripts/image2-generate.mjs", "agents/openai.yaml"}) {
        // Joined with the platform's separator: inside a `\\?\` path a "/"
        // is part of the name, not a separator.
        files.push_back(skill / std::filesystem::path(name).make_preferred());
    }
    return files;
}

bool is_our_image_skill(const CodexHome& home) {
    const auto skill = home / kSkillsDirName / kImageSkillDirName;
    std::error_code ec;
    // symlink_status keeps a link to a folder from passing as ours; an error reading the status
    // also means not ours.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(skill, ec)) || ec) return false;
    auto text = base::read_text_if_exists(skill / "SKILL.md");
    // A read failure, or a missing SKILL.md, counts as not ours.
    return text && text->has_value() && **text == resources::skill_markdown;
}

}  // namespace lumora::codex_config

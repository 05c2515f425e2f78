#include "codex_config/image_skill.hpp"

#include "codex_config/codex_paths.hpp"
#include "codex_config/embedded_resources.hpp"
#include "codex_config/file_helpers.hpp"

namespace lumora::codex_config {

Status install_image_skill(const CodexHome& home) {
    const auto skill = home / kSkillsDirName / kImageSkillDirName;
    for (const char* folder : {"scripts", "agents"}) {
        if (auto created = ensure_dir(skill / folder); !created) return created;
    }
    // Leftovers of older package versions; failing to remove them is harmless.
    std::error_code ignored;
    if (path_exists(skill / "scripts" / "image2-generate.ps1")) {
        std::filesystem::remove(skill / "scripts" / "image2-generate.ps1", ignored);
    }
    if (path_exists(skill / "references")) std::filesystem::remove_all(skill / "references", ignored);

    const std::pair<const char*, std::string_view> files[] = {
        {"SKILL.md", resources::skill_markdown},
        {"scripts/image2-generate.mjs", resources::skill_script},
        {"agents/openai.yaml", resources::skill_agent_yaml},
    };
    for (const auto& [name, text] : files) {
        // Joined with the platform's separator: inside a `\\?\` path a "/"
        // is part of the name, not a separator.
        const auto file = skill / std::filesystem::path(name).make_preferred();
        if (auto written = write_text_file(file, text); !written) return written;
    }
    return {};
}

}  // namespace lumora::codex_config

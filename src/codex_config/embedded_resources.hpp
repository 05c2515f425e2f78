#pragma once

// Files built into the program from resources/.

#include <string_view>

namespace lumora::codex_config::resources {

extern const std::string_view catalog_template;   // model-catalog-template.json
extern const std::string_view skill_markdown;     // skills/gpt-image2/SKILL.md
extern const std::string_view skill_script;       // skills/gpt-image2/scripts/image2-generate.mjs
extern const std::string_view skill_agent_yaml;   // skills/gpt-image2/agents/openai.yaml

}  // namespace lumora::codex_config::resources

// A stand-in for codex.exe, for the Codex check's tests under Wine. It reads
// the provider apply wrote from %CODEX_HOME%\config.toml and sends the one
// request a Codex turn sends, unless FAKE_CODEX_MODE says otherwise:
//   (unset)    the request as Codex sends it
//   drop-key   the same request without the bearer token
//   hang       never ends, with a child of its own that never ends either
//              (its pid is written to %FAKE_CODEX_CHILD_PID_FILE%)
#include <httplib.h>  // before windows.h: it brings winsock2.h
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

std::string value_of(const std::string& text, const std::string& key) {
    std::smatch match;
    const std::regex line("(^|\\n)" + key + "\\s*=\\s*\"([^\"]*)\"");
    return std::regex_search(text, match, line) ? match[2].str() : "";
}

int hang() {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) return 4;
    std::ofstream(env("FAKE_CODEX_CHILD_PID_FILE")) << child.dwProcessId;
    ::Sleep(INFINITE);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--version") {
        std::puts("codex-cli 0.99.0");
        return 0;
    }
    if (command == "child") {
        ::Sleep(INFINITE);
        return 0;
    }
    if (command != "exec") return 2;
    const std::string mode = env("FAKE_CODEX_MODE");
    if (mode == "hang") return hang();

    std::ifstream file(env("CODEX_HOME") + "\\config.toml", std::ios::binary);
    std::stringstream config;
    config << file.rdbuf();
    const std::string text = config.str();
    const std::string provider = text.substr(text.find("[model_providers.lumora]"));
    const std::string base = value_of(provider, "base_url");  // http://127.0.0.1:port/path
    const auto path_at = base.find('/', base.find("://") + 3);
    httplib::Client client(base.substr(0, path_at));
    httplib::Headers headers;
    if (mode != "drop-key") headers.emplace("Authorization", "Bearer " + value_of(provider, "experimental_bearer_token"));
    const std::string body = "{\"model\":\"" + value_of(text, "model") + "\",\"input\":\"OK\",\"stream\":true}";
    const auto reply = client.Post(base.substr(path_at) + "/responses", headers, body, "application/json");
    if (!reply) return 5;
    std::fwrite(reply->body.data(), 1, reply->body.size(), stdout);
    return 0;
}

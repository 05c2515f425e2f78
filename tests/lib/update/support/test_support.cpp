#include "update/support/test_support.hpp"

#include <fcntl.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace lumora::update::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-update-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Folders a test made read-only must open up again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

RunResult run_command(const std::string& command_line) {
    RunResult result;
    FILE* pipe = ::popen((command_line + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string base64(std::string_view bytes) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

MinisignKey::MinisignKey(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const auto r = run_command("cd " + shell_quote(folder_.string()) + " && " LUMORA_MINISIGN
                               " -G -W -p key.pub -s key.sec");
    if (r.exit_code != 0) throw std::runtime_error("minisign -G failed: " + r.output);
}

std::string MinisignKey::pubkey_base64() const { return base64(read_file(folder_ / "key.pub")); }

std::string MinisignKey::sign(const std::string& name, std::string_view content, bool legacy,
                              const std::string& trusted_comment) const {
    write_file(folder_ / name, content);
    std::string command = "cd " + shell_quote(folder_.string()) + " && " LUMORA_MINISIGN
                          " -S -s key.sec -m " + shell_quote(name) + " -x " + shell_quote(name + ".minisig");
    if (legacy) command += " -l";
    if (!trusted_comment.empty()) command += " -t " + shell_quote(trusted_comment);
    const auto r = run_command(command);
    if (r.exit_code != 0) throw std::runtime_error("minisign -S failed: " + r.output);
    return base64(read_file(folder_ / (name + ".minisig")));
}

NodeChild::NodeChild(const char* script, const std::vector<std::string>& args) {
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<const char*> argv{LUMORA_NODE, script};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, LUMORA_NODE, &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    stdin_fd_ = in_pipe[1];
    stdout_fd_ = out_pipe[0];
}

NodeChild::~NodeChild() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);  // the script ends when its input closes
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::string NodeChild::read_output(std::chrono::milliseconds limit, bool one_line) {
    std::string text;
    if (stdout_fd_ < 0) return text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (one_line && text.find('\n') != std::string::npos) break;
        pollfd p{stdout_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[1024];
        const ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

StandIn::StandIn(const std::filesystem::path& payload)
    : runner_(LUMORA_STAND_IN_RUNNER, payload.empty() ? std::vector<std::string>{} : std::vector{payload.string()}) {
    if (!runner_.started()) {
        error_ = "cannot start node";
        return;
    }
    // One line: {"port": ..., "publicKey": ...}; key generation takes a moment.
    const std::string line = runner_.read_output(std::chrono::seconds(20), true);
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.value("port", nlohmann::json()).is_number_integer() ||
        !json.value("publicKey", nlohmann::json()).is_string()) {
        error_ = "stand-in did not start: " + line;
        return;
    }
    port_ = json["port"].get<int>();
    public_key_ = json["publicKey"].get<std::string>();
}

StandIn::~StandIn() = default;

std::string StandIn::base_url(const std::string& scenario) const {
    std::string url = "http://127.0.0.1:" + std::to_string(port_);
    if (!scenario.empty()) url += "/scenario/" + scenario;
    return url;
}

}  // namespace lumora::update::testing

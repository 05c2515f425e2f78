#pragma once
// Helpers for the update tests: temporary folders, running programs,
// minisign key pairs, and the stand-in's update route on loopback.

#include <sys/types.h>

#include <filesystem>
#include <chrono>
#include <string>
#include <vector>
#include <string_view>

namespace lumora::update::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct RunResult {
    int exit_code = -1;
    std::string output;  // stdout and stderr
};
// Runs a shell command line (the tests quote their own paths).
RunResult run_command(const std::string& command_line);
std::string shell_quote(std::string_view text);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string base64(std::string_view bytes);

// A minisign key pair made with the minisign tool in its own folder.
class MinisignKey {
public:
    explicit MinisignKey(const std::filesystem::path& folder);
    std::string pubkey_base64() const;  // base64 of the public-key file
    const std::filesystem::path& folder() const { return folder_; }
    // Signs `content` (written to a file named `name`); base64 of the .minisig.
    std::string sign(const std::string& name, std::string_view content, bool legacy = false,
                     const std::string& trusted_comment = "") const;

private:
    std::filesystem::path folder_;
};

// A Node script run with its input and output on pipes; it ends when its
// input closes (waited for 5 s, then killed).
class NodeChild {
public:
    NodeChild(const char* script, const std::vector<std::string>& args = {});
    ~NodeChild();
    NodeChild(const NodeChild&) = delete;
    NodeChild& operator=(const NodeChild&) = delete;

    bool started() const { return pid_ > 0; }
    // What it writes within `limit`; with `one_line`, up to the first line feed.
    std::string read_output(std::chrono::milliseconds limit, bool one_line);

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
};

// The stand-in's update route served by node on 127.0.0.1:<port>; stopped
// when this object goes away. The update it offers is a shell script, or
// the file `payload` when one is named.
class StandIn {
public:
    explicit StandIn(const std::filesystem::path& payload = {});
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool started() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    std::string base_url(const std::string& scenario) const;  // scenario "" = default
    const std::string& public_key() const { return public_key_; }

private:
    NodeChild runner_;
    int port_ = 0;
    std::string public_key_;
    std::string error_;
};

}  // namespace lumora::update::testing

/*
 * Builds the updater's settings for this build. They hold the public key given by the build, the
 * program's version, and an operating-system target and CPU architecture chosen by the
 * preprocessor. They also hold the file an update replaces and a user agent carrying the version.
 */
#include "app_identity.hpp"
#include "lib/update/current_executable.hpp"
#include "lib/update/update.hpp"

// Set by the build for this file alone (LUMORA_UPDATER_PUBKEY).
#ifndef LUMORA_UPDATER_PUBKEY_TEXT
#error "LUMORA_UPDATER_PUBKEY_TEXT must be defined by the build"
#endif

namespace lumora::update {
namespace {

constexpr const char* build_arch() {
#if defined(_WIN32)
    // Every Windows build reports x86_64, whatever the compiler targets.
    return "x86_64";
#elif defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
    return "unknown";
#endif
}

}  // namespace

UpdaterConfig default_updater_config() {
    UpdaterConfig config;
    config.pubkey_base64 = LUMORA_UPDATER_PUBKEY_TEXT;
    config.current_version = identity::version;
#ifdef _WIN32
    config.target = "windows";
#else
    config.target = "linux";
#endif
    config.arch = build_arch();
    // Empty when the running file cannot be found.
    config.install_target = current_executable();
    config.user_agent = "Lumora/" + config.current_version;
    return config;
}

}  // namespace lumora::update

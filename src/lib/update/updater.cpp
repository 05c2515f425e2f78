/*
 * Runs the update flow over a shared State: check builds the endpoint URL, fetches and reads the
 * manifest, and records a newer, downloadable version in the pending table under a new rid.
 * download_and_install later finds that entry by page and rid, downloads the file, verifies its
 * minisign signature and hands the bytes to the platform installer. Every transfer is given the
 * same abort flag, so abort_transfers cuts short both kinds. A rid is only usable after check
 * returned it for the same window label, and it stays pending until an install succeeds or
 * forget_page drops the page.
 */
#include <iostream>
#include <mutex>

#include "lib/update/endpoint.hpp"
#include "lib/update/http_client.hpp"
#include "lib/update/installer.hpp"
#include "lib/update/manifest.hpp"
#include "lib/update/minisign.hpp"
#include "lib/update/pending_updates.hpp"
#include "lib/update/transport_rule.hpp"
#include "lib/update/update.hpp"
#include "lib/update/url.hpp"
#include "lib/update/version.hpp"

namespace lumora::update {
namespace {

// Manifest replies are capped at 1 MiB (1 << 20 = 1,048,576 bytes) and 30 seconds; downloads at
// 512 MiB (512 << 20 = 536,870,912 bytes).
constexpr std::size_t max_manifest_bytes = 1 << 20;
constexpr long manifest_timeout_seconds = 30;
constexpr std::size_t max_download_bytes = std::size_t{512} << 20;

// Why no update could be installed here, or nothing when one could. Without
// a key every download is refused; a program file the user cannot replace (a
// packaged install) is updated by the package manager.
std::optional<std::string> why_no_update_can_be_installed(const UpdaterConfig& config) {
    // The key is checked first, so a build without a key gives that reason whatever the install
    // target; the Windows install_target_refusal in this document always gives nothing.
    if (config.pubkey_base64.empty()) return "未配置更新签名公钥";
    return install_target_refusal(config.install_target);
}

}  // namespace

// std::endl flushes, so the line is written out even if the program quits right after.
void log_to_stderr(const std::string& line) { std::cerr << "lumora: " << line << std::endl; }

// Kept behind a pointer so the header names none of these types; config is set once in the
// constructor and is only read afterwards.
struct Updater::State {
    UpdaterConfig config;
    UpdateLog log;
    PendingUpdates pending;
    TransferAbort abort;
    // One install at a time, even when a page asks twice.
    std::mutex install_mutex;
};

Updater::Updater(UpdaterConfig config, UpdateLog log) : state_(std::make_unique<State>()) {
    state_->config = std::move(config);
    state_->log = std::move(log);
}

Updater::~Updater() = default;

const UpdaterConfig& Updater::config() const { return state_->config; }

Result<std::optional<UpdateMetadata>> Updater::check(const std::string& api_base,
                                                      const std::string& window_label) {
    const UpdaterConfig& config = state_->config;
    // The endpoint is built and parsed before the install check, so a malformed api_base is an
    // error even in a build that offers no updates.
    auto endpoint = endpoint_text(api_base);
    if (!endpoint) return std::move(endpoint).take_error();
    auto parsed = parse_url(*endpoint);
    if (!parsed) return fail("更新端点无效: " + parsed.error());
    const std::string url =
        fill_endpoint(parsed->text, {config.target, config.arch, config.current_version});

    if (auto reason = why_no_update_can_be_installed(config)) {
        state_->log("不提供更新: " + *reason);
        return std::optional<UpdateMetadata>{};
    }

    // Checked before any request, so a bad compiled-in version fails without network traffic.
    const auto current = parse_version(config.current_version);
    if (!current) return fail("当前版本号无效: " + config.current_version);

    auto response = http_get({url, "application/json", config.user_agent, max_manifest_bytes,
                              manifest_timeout_seconds, &state_->abort});
    if (!response) return fail("检查更新失败: " + response.error());
    // 204 means the service has nothing to offer; any other status outside 200–299 is an error.
    if (response->status == 204) return std::optional<UpdateMetadata>{};
    if (response->status < 200 || response->status > 299) {
        return fail("检查更新失败: 服务返回 HTTP " + std::to_string(response->status));
    }

    // The manifest entry is chosen by target and arch joined with a dash, e.g. "windows-x86_64".
    auto manifest = read_manifest(response->body, config.target + "-" + config.arch);
    if (!manifest) return std::move(manifest).take_error();
    // Equal or older is not offered: manifest 0.1.5 against current 0.1.5 compares equal, and
    // 0.1.4 compares less; both give null.
    if (compare_versions(manifest->version, *current) <= 0) return std::optional<UpdateMetadata>{};

    // An update that could never be downloaded is not offered.
    auto download = parse_url(manifest->url);
    if (!download) return fail("更新清单无效: 下载地址无效: " + download.error());
    if (auto refusal = transport_refusal(download->scheme, download->host, download->text)) {
        return fail("更新清单无效: " + *refusal);
    }

    UpdateMetadata metadata;
    // The parser's normalised download URL and the signature are stored, so download_and_install
    // fetches exactly the URL that passed the transport check here.
    metadata.rid = state_->pending.add(
        window_label, {manifest->version_text, download->text, manifest->signature});
    metadata.current_version = config.current_version;
    metadata.version = manifest->version_text;
    metadata.date = manifest->pub_date;
    metadata.body = manifest->notes;
    metadata.raw_json = std::move(manifest->raw);
    return std::optional<UpdateMetadata>{std::move(metadata)};
}

Status Updater::download_and_install(const std::string& window_label, std::int64_t rid) {
    const UpdaterConfig& config = state_->config;
    // Looked up before taking the lock, so an unknown rid fails at once without waiting for an
    // install in progress.
    const auto update = state_->pending.find(window_label, rid);
    if (!update) return fail("没有待安装的更新 (rid " + std::to_string(rid) + ")");

    std::lock_guard lock(state_->install_mutex);
    auto response = http_get({update->url, "application/octet-stream", config.user_agent,
                              max_download_bytes, 0, &state_->abort});
    if (!response) return fail("下载更新失败: " + response.error());
    if (response->status < 200 || response->status > 299) {
        return fail("下载更新失败: 服务返回 HTTP " + std::to_string(response->status));
    }
    // The signature covers exactly the bytes that are then installed; on a mismatch install_update
    // is never called.
    if (auto verified = verify_minisign(response->body, update->signature, config.pubkey_base64);
        !verified) {
        return fail("更新签名校验失败，未安装: " + verified.error());
    }
    if (auto installed = install_update(config.install_target, response->body, update->url);
        !installed) {
        return fail("安装更新失败: " + installed.error());
    }
    // Reached only after install_update succeeded; every earlier return leaves the entry in the
    // table.
    state_->pending.remove(window_label, rid);
    return {};
}

// Signals the TransferAbort that every http_get call in this file was given.
void Updater::abort_transfers() { state_->abort.abort(); }

void Updater::forget_page(const std::string& window_label) {
    state_->pending.forget_page(window_label);
}

}  // namespace lumora::update

/*
 * Wraps the signed updater behind the Updates interface. The updater's "no update" becomes JSON
 * null and an offer becomes its JSON form. A successful install is recorded so the restart logic
 * can ask whether the installer starts the program itself.
 */
#include "desktop/signed_updates.hpp"

#include <atomic>

#include "lib/update/installer.hpp"

namespace lumora::desktop {
namespace {

class SignedUpdates final : public Updates {
public:
    explicit SignedUpdates(update::UpdaterConfig config) : updater_(std::move(config)) {}

    Result<nlohmann::ordered_json> check(const std::string& api_base, const std::string& window_label) override {
        auto offered = updater_.check(api_base, window_label);
        if (!offered) {
            return std::move(offered).take_error();
        }
        // The outer result succeeded, but the optional inside is empty, meaning nothing is
        // offered.
        if (!*offered) {
            return nlohmann::ordered_json(nullptr);
        }
        return update::to_json(**offered);
    }
    Status download_and_install(const std::string& window_label, std::int64_t rid) override {
        Status installed = updater_.download_and_install(window_label, rid);
        if (installed) {
            installed_ = true;
        }
        return installed;
    }
    void abort_transfers() override { updater_.abort_transfers(); }
    void forget_page(const std::string& window_label) override { updater_.forget_page(window_label); }
    std::filesystem::path installed_program() const override { return updater_.config().install_target; }
    // True only once an install has succeeded in this run and the updater's build-wide
    // `installer_starts_program` flag is set.
    bool installer_starts_program() const override { return installed_ && update::installer_starts_program; }

private:
    update::Updater updater_;
    std::atomic<bool> installed_{false};  // set on a worker, read after they end
};

}  // namespace

std::unique_ptr<Updates> signed_updates(update::UpdaterConfig config) {
    return std::make_unique<SignedUpdates>(std::move(config));
}

}  // namespace lumora::desktop

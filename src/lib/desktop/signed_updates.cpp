#include "desktop/signed_updates.hpp"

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
        if (!*offered) {
            return nlohmann::ordered_json(nullptr);
        }
        return update::to_json(**offered);
    }
    Status download_and_install(const std::string& window_label, std::int64_t rid) override {
        return updater_.download_and_install(window_label, rid);
    }
    void abort_transfers() override { updater_.abort_transfers(); }
    void forget_page(const std::string& window_label) override { updater_.forget_page(window_label); }
    std::filesystem::path installed_program() const override { return updater_.config().install_target; }

private:
    update::Updater updater_;
};

}  // namespace

std::unique_ptr<Updates> signed_updates(update::UpdaterConfig config) {
    return std::make_unique<SignedUpdates>(std::move(config));
}

}  // namespace lumora::desktop

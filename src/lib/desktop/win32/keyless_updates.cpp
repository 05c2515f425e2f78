/*
 * Stands in for updates where no updater is built in. The check only validates the endpoint
 * derived from the API base and otherwise reports no offer. Installing always fails, and the
 * remaining operations do nothing.
 */
#include "desktop/win32/keyless_updates.hpp"

#include "lib/update/endpoint.hpp"

namespace lumora::desktop {
namespace {

class KeylessUpdates final : public Updates {
public:
    Result<nlohmann::ordered_json> check(const std::string& api_base, const std::string&) override {
        // An invalid API base still surfaces the endpoint error, as a full check would.
        if (auto endpoint = update::endpoint_text(api_base); !endpoint) {
            return std::move(endpoint).take_error();
        }
        return nlohmann::ordered_json(nullptr);
    }
    Status download_and_install(const std::string&, std::int64_t rid) override {
        // The message quotes the request's rid so the page can tell which call failed.
        return fail("没有待安装的更新 (rid " + std::to_string(rid) + ")");
    }
    void abort_transfers() override {}
    void forget_page(const std::string&) override {}
    // The empty path is the interface's sign for the running program.
    std::filesystem::path installed_program() const override { return {}; }
};

}  // namespace

std::unique_ptr<Updates> keyless_updates() { return std::make_unique<KeylessUpdates>(); }

}  // namespace lumora::desktop

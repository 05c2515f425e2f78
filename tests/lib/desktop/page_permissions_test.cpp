#include "desktop/page_permissions.hpp"

#include <gtest/gtest.h>

#include "bridge_contract.hpp"
#include "desktop/page_services.hpp"

namespace lumora::desktop {
namespace {

TEST(PagePermissions, EachWindowGetsTheServicesItsPageUses) {
    const struct {
        const char* label;
        const char* service;
        bool permitted;
    } cases[] = {
        {"main", "store.set", true},
        {"main", "process.exit", true},
        {"main", "updater.download_and_install", true},
        {"main", "window.start_dragging", true},
        {"tray-panel", "bridge.ready", true},
        {"tray-panel", "store.get", true},
        {"tray-panel", "window.hide", true},
        // The usage panel neither quits, updates, opens links nor drags.
        {"tray-panel", "process.exit", false},
        {"tray-panel", "process.restart", false},
        {"tray-panel", "updater.download_and_install", false},
        {"tray-panel", "opener.open_url", false},
        {"tray-panel", "window.start_dragging", false},
        {"other", "store.get", false},
        {"main", "fs.read_file", false},
        {"main", "store.Get", false},
        {"main", "window.hide ", false},
        {"main", "", false},
        {"main", "codex_config_status", false},  // commands are not services
    };
    for (const auto& c : cases) {
        EXPECT_EQ(permitted_service(c.label, c.service) != nullptr, c.permitted) << c.label << " " << c.service;
    }
}

TEST(PagePermissions, EveryServiceInTheContractHasAHandler) {
    for (const bridge_contract::Service& service : bridge_contract::services) {
        EXPECT_NE(find_service(service.name), nullptr) << service.name;
        EXPECT_NE(service.windows, 0u) << service.name << " is open to no window";
    }
    EXPECT_EQ(find_service("fs.read_file"), nullptr);
}

}  // namespace
}  // namespace lumora::desktop

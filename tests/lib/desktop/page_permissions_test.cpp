/*
 * Checks permitted_call, which looks up a call name in the bridge contract for one window label
 * and returns either the call's entry or an error that names the call. A table of label, call and
 * verdict covers what each window may use. A second test ties the contract to the windows the
 * application defines and to every call table.
 */
#include "desktop/page_permissions.hpp"

#include <gtest/gtest.h>

#include "bridge_contract.hpp"
#include "desktop/window_definitions.hpp"

namespace lumora::desktop {
namespace {

TEST(PagePermissions, EachWindowGetsTheCallsItsPageUses) {
    // Names are matched exactly: a change of case, a trailing space or an empty name is refused
    // just like an unknown call.
    const struct {
        const char* label;
        const char* call;
        bool permitted;
    } cases[] = {
        {"main", "store.set", true},
        {"main", "process.exit", true},
        {"main", "updater.download_and_install", true},
        {"main", "window.start_dragging", true},
        {"main", "codex_config_status", true},
        {"main", "clear_codex_config", true},
        {"tray-panel", "bridge.ready", true},
        {"tray-panel", "store.get", true},
        {"tray-panel", "window.hide", true},
        // The usage panel neither quits, updates, opens links, drags nor
        // touches the Codex configuration.
        {"tray-panel", "process.exit", false},
        {"tray-panel", "process.restart", false},
        {"tray-panel", "updater.download_and_install", false},
        {"tray-panel", "opener.open_url", false},
        {"tray-panel", "window.start_dragging", false},
        {"tray-panel", "clear_codex_config", false},
        {"tray-panel", "apply_codex_config", false},
        {"main", "fs.read_file", false},
        {"main", "store.Get", false},
        {"main", "window.hide ", false},
        {"main", "", false},
    };
    // On success the returned entry must carry the same name; on refusal the message quotes the
    // call in backticks.
    for (const auto& c : cases) {
        const auto call = permitted_call(c.label, c.call);
        EXPECT_EQ(call.ok(), c.permitted) << c.label << " " << c.call;
        if (call.ok()) {
            EXPECT_EQ((*call)->name, c.call);
        } else {
            EXPECT_EQ(call.error(), "`" + std::string(c.call) + "` is not allowed");
        }
    }
}

TEST(PagePermissions, AWindowTheContractDoesNotKnowIsAnErrorNotAnEmptyList) {
    // An unknown label gives its own error rather than refusing every call.
    EXPECT_EQ(permitted_call("other", "store.get").error(), "unknown window `other`");
    EXPECT_FALSE(is_contract_window("other"));
    // Every window the application makes is one the contract lists, and
    // every call is open to some window.
    for (const WindowDefinition& window : window_definitions) {
        EXPECT_TRUE(is_contract_window(window.label)) << window.label;
    }
    // A call whose `windows` value is zero is open to no window, as the failure message says.
    for (std::span<const bridge_contract::Call> table : bridge_contract::call_tables) {
        for (const bridge_contract::Call& call : table) {
            EXPECT_NE(call.windows, 0u) << call.name << " is open to no window";
        }
    }
}

}  // namespace
}  // namespace lumora::desktop

#include "desktop/page_permissions.hpp"

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

TEST(PagePermissions, TheServicesThePageUsesArePermitted) {
    for (const char* name : {"bridge.ready", "store.load", "store.get", "store.set", "store.delete", "opener.open_url",
                             "process.exit", "process.restart", "updater.download_and_install", "window.hide",
                             "window.start_dragging"}) {
        EXPECT_TRUE(is_permitted_service(name)) << name;
    }
}

TEST(PagePermissions, EverythingElseIsRefused) {
    for (const char* name : {"fs.read_file", "shell.execute", "store.Get", "window.hide ", "", "opener.open_path",
                             "http.fetch", "process"}) {
        EXPECT_FALSE(is_permitted_service(name)) << name;
    }
}

}  // namespace
}  // namespace lumora::desktop

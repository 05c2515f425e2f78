#include "desktop/page_permissions.hpp"

#include <algorithm>
#include <array>

namespace lumora::desktop {
namespace {

constexpr std::array<std::string_view, 11> services = {
    "bridge.ready",
    "store.load",
    "store.get",
    "store.set",
    "store.delete",
    "opener.open_url",
    "process.exit",
    "process.restart",
    "updater.download_and_install",
    "window.hide",
    "window.start_dragging",
};

}  // namespace

std::span<const std::string_view> permitted_services() { return services; }

bool is_permitted_service(std::string_view name) {
    return std::find(services.begin(), services.end(), name) != services.end();
}

}  // namespace lumora::desktop

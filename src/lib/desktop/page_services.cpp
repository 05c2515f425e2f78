#include "desktop/page_services.hpp"

#include <array>

#include "bridge_contract.hpp"
#include "desktop/link_policy.hpp"

namespace lumora::desktop {
namespace {

using ordered = nlohmann::ordered_json;

Reply done(Status status) { return status ? Reply(ordered(nullptr)) : Reply(std::move(status).take_error()); }

Result<std::string> string_arg(const nlohmann::json& args, const char* key, std::string_view name) {
    const auto found = args.find(key);
    if (found == args.end() || !found->is_string()) {
        return fail("invalid args `" + std::string(key) + "` for `" + std::string(name) + "`: expected a string");
    }
    return found->get<std::string>();
}

void bridge_ready(ServiceHost& host, const std::string& label, const nlohmann::json&, ReplySink reply) {
    host.page_ready(label);
    reply(ordered(nullptr));
}

void store_load(ServiceHost& host, const std::string&, const nlohmann::json& args, ReplySink reply) {
    auto path = string_arg(args, "path", "store.load");
    if (!path) return reply(std::move(path).take_error());
    reply(done(host.store().load(*path)));
}

void store_get(ServiceHost& host, const std::string&, const nlohmann::json& args, ReplySink reply) {
    auto path = string_arg(args, "path", "store.get");
    if (!path) return reply(std::move(path).take_error());
    auto key = string_arg(args, "key", "store.get");
    if (!key) return reply(std::move(key).take_error());
    auto value = host.store().get(*path, *key);
    reply(value ? Reply(ordered(*value)) : Reply(std::move(value).take_error()));
}

void store_set(ServiceHost& host, const std::string&, const nlohmann::json& args, ReplySink reply) {
    auto path = string_arg(args, "path", "store.set");
    if (!path) return reply(std::move(path).take_error());
    auto key = string_arg(args, "key", "store.set");
    if (!key) return reply(std::move(key).take_error());
    const auto value = args.find("value");
    reply(done(host.store().set(*path, *key, value == args.end() ? nlohmann::json(nullptr) : *value)));
}

void store_delete(ServiceHost& host, const std::string&, const nlohmann::json& args, ReplySink reply) {
    auto path = string_arg(args, "path", "store.delete");
    if (!path) return reply(std::move(path).take_error());
    auto key = string_arg(args, "key", "store.delete");
    if (!key) return reply(std::move(key).take_error());
    reply(done(host.store().remove(*path, *key)));
}

void open_url(ServiceHost& host, const std::string&, const nlohmann::json& args, ReplySink reply) {
    auto url = string_arg(args, "url", "opener.open_url");
    if (!url) return reply(std::move(url).take_error());
    if (!opener_may_open(*url)) return reply(fail("only http and https addresses can be opened"));
    reply(done(host.windows().open_url(*url)));
}

// The page's quit always ends the program with 0, whatever code it names.
void process_exit(ServiceHost& host, const std::string&, const nlohmann::json&, ReplySink reply) {
    reply(ordered(nullptr));
    host.exit(0);
}

void process_restart(ServiceHost& host, const std::string&, const nlohmann::json&, ReplySink reply) {
    reply(ordered(nullptr));
    host.restart();
}

void download_and_install(ServiceHost& host, const std::string& label, const nlohmann::json& args,
                          ReplySink reply) {
    const auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_integer()) {
        return reply(fail("invalid args `rid` for `updater.download_and_install`: expected an integer"));
    }
    host.download_and_install(label, rid->get<std::int64_t>(), std::move(reply));
}

void window_hide(ServiceHost& host, const std::string& label, const nlohmann::json&, ReplySink reply) {
    host.windows().hide(label);
    reply(ordered(nullptr));
}

void window_start_dragging(ServiceHost& host, const std::string& label, const nlohmann::json&, ReplySink reply) {
    host.windows().start_dragging(label);
    reply(ordered(nullptr));
}

void notification_show(ServiceHost& host, const std::string&, const nlohmann::json& args, ReplySink reply) {
    auto request = notification::notification_request(args);
    if (!request) return reply(std::move(request).take_error());
    host.show_notification(*request);
    reply(ordered(nullptr));
}

constexpr auto handlers = std::to_array<std::pair<std::string_view, ServiceHandler>>({
    {"bridge.ready", bridge_ready},
    {"store.load", store_load},
    {"store.get", store_get},
    {"store.set", store_set},
    {"store.delete", store_delete},
    {"opener.open_url", open_url},
    {"process.exit", process_exit},
    {"process.restart", process_restart},
    {"updater.download_and_install", download_and_install},
    {"window.hide", window_hide},
    {"window.start_dragging", window_start_dragging},
    {"notification.show", notification_show},
});

static_assert(handlers.size() == bridge_contract::services.size(), "every contract service has a handler");

}  // namespace

ServiceHandler find_service(std::string_view name) {
    for (const auto& [service, handler] : handlers) {
        if (service == name) {
            return handler;
        }
    }
    return nullptr;
}

}  // namespace lumora::desktop

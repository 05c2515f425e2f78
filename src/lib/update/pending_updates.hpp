#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace lumora::update {

// An offered update, waiting for its page to install it.
struct PendingUpdate {
    std::string version;
    std::string url;
    std::string signature;
};

// Pending updates per page (window label), each under a handle (rid) that
// only that page can use. Thread-safe.
class PendingUpdates {
public:
    std::int64_t add(const std::string& window_label, PendingUpdate update);
    std::optional<PendingUpdate> find(const std::string& window_label, std::int64_t rid) const;
    void remove(const std::string& window_label, std::int64_t rid);
    void forget_page(const std::string& window_label);

private:
    mutable std::mutex mutex_;
    std::int64_t next_rid_ = 1;
    std::map<std::pair<std::string, std::int64_t>, PendingUpdate> table_;
};

}  // namespace lumora::update

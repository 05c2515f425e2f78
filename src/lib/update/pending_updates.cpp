/*
 * Stores offered updates in one map keyed by window label and rid, guarded by one mutex. Rids come
 * from one counter shared by all pages, so each add gets a new rid. find and remove need both the
 * label and the rid.
 */
#include "lib/update/pending_updates.hpp"

namespace lumora::update {

std::int64_t PendingUpdates::add(const std::string& window_label, PendingUpdate update) {
    std::lock_guard lock(mutex_);
    const std::int64_t rid = next_rid_++;
    table_.emplace(std::pair{window_label, rid}, std::move(update));
    return rid;
}

std::optional<PendingUpdate> PendingUpdates::find(const std::string& window_label,
                                                  std::int64_t rid) const {
    std::lock_guard lock(mutex_);
    const auto it = table_.find({window_label, rid});
    if (it == table_.end()) return std::nullopt;
    // Returns a copy, so the caller keeps it after the lock is released or the entry is removed.
    return it->second;
}

void PendingUpdates::remove(const std::string& window_label, std::int64_t rid) {
    std::lock_guard lock(mutex_);
    table_.erase({window_label, rid});
}

void PendingUpdates::forget_page(const std::string& window_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(table_, [&](const auto& entry) { return entry.first.first == window_label; });
}

}  // namespace lumora::update

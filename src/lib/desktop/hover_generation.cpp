/*
 * Every crossing increments one mutex-guarded counter, so a hide holding 3 from left() is stale
 * once entered() makes it 4.
 */
#include "desktop/hover_generation.hpp"

namespace lumora::desktop {

void HoverGeneration::entered() {
    std::lock_guard lock(mutex_);
    ++value_;
}

std::uint64_t HoverGeneration::left() {
    std::lock_guard lock(mutex_);
    return ++value_;
}

bool HoverGeneration::is_current(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return value_ == generation;
}

}  // namespace lumora::desktop

#pragma once

#include <cstdint>
#include <mutex>

namespace lumora::desktop {

// Counts pointer crossings of the tray icon. A delayed hide remembers the
// value its own leave produced and acts only if nothing crossed since.
class HoverGeneration {
public:
    // Pointer entered: any hide still waiting becomes stale.
    void entered();
    // Pointer left: the value the delayed hide must still find.
    std::uint64_t left();
    bool is_current(std::uint64_t generation) const;

private:
    mutable std::mutex mutex_;
    std::uint64_t value_ = 0;
};

}  // namespace lumora::desktop

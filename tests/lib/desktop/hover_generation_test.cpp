#include "desktop/hover_generation.hpp"

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

TEST(HoverGeneration, OnlyTheLatestLeaveMayHide) {
    HoverGeneration hover;
    hover.entered();
    const auto first_leave = hover.left();
    EXPECT_TRUE(hover.is_current(first_leave));

    // Back on the icon within the delay: the pending hide is stale.
    hover.entered();
    EXPECT_FALSE(hover.is_current(first_leave));

    const auto second_leave = hover.left();
    EXPECT_FALSE(hover.is_current(first_leave));
    EXPECT_TRUE(hover.is_current(second_leave));
}

}  // namespace
}  // namespace lumora::desktop

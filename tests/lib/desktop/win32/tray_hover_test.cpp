#include "desktop/platform/windows/tray_hover.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

// o: popup opened, c: popup closed, m: pointer moved, i/x: poll with the
// pointer on / off the icon. Each step's change: + entered, - left, . none.
struct HoverCase {
    const char* name;
    std::string steps;
    std::string changes;
};

std::string run(const std::string& steps) {
    TrayHover hover;
    std::string changes;
    for (char step : steps) {
        HoverChange change = HoverChange::none;
        switch (step) {
        case 'o': change = hover.popup_opened(); break;
        case 'c': change = hover.popup_closed(); break;
        case 'm': change = hover.pointer_moved(); break;
        case 'i': change = hover.poll(true); break;
        case 'x': change = hover.poll(false); break;
        default: ADD_FAILURE() << "unknown step " << step;
        }
        changes += change == HoverChange::entered ? '+' : change == HoverChange::left ? '-' : '.';
    }
    return changes;
}

TEST(TrayHover, OneEnterAndOneLeavePerPassWhicheverReportsIt) {
    const std::vector<HoverCase> cases = {
        {"popups alone", "ococ", "+-+-"},
        {"repeated popup messages count once", "oocc", "+.-."},
        {"moves and poll alone", "mmmiix", "+....-"},
        {"moves again after leaving", "mxmx", "+-+-"},
        {"poll while outside does nothing", "xxm", "..+"},
        // Explorer: moves arrive before the popup, which comes after the
        // hover delay; the move enters at once, whichever leave comes first
        // ends the pass.
        {"move then popup", "moxc", "+.-."},
        {"move then popup, the popup closes first", "mocx", "+.-."},
        {"moves enter at once also after popups were seen", "ocmmx", "+-+.-"},
        // A pass shorter than the hover delay brings no popup at all.
        {"a quick pass without popups", "mx", "+-"},
    };
    for (const HoverCase& c : cases) {
        EXPECT_EQ(run(c.steps), c.changes) << c.name;
    }
}

TEST(TrayHover, PollsWhileInside) {
    TrayHover hover;
    EXPECT_FALSE(hover.polling());
    hover.pointer_moved();
    EXPECT_TRUE(hover.polling());
    hover.popup_opened();
    EXPECT_TRUE(hover.polling());
    hover.poll(false);
    EXPECT_FALSE(hover.polling());
}

}  // namespace
}  // namespace lumora::desktop

#pragma once

// One copy of the program per user session: a named mutex claims it, and
// a hidden message-only window of the first copy takes the hand-over of
// later launches.

#include <functional>
#include <memory>

namespace lumora::desktop {

class SingleInstance {
public:
    virtual ~SingleInstance() = default;
};

// This process runs as the one copy: `second_launch` runs on this thread's
// message loop each time another launch hands over, `quit` when the
// installer asks the running copy to end (identity::quit_message to the
// window of class identity::instance_window_class). Nothing when another
// copy runs: it was asked to bring up its main window and this process
// should end.
std::unique_ptr<SingleInstance> claim_or_hand_over(std::function<void()> second_launch, std::function<void()> quit);

}  // namespace lumora::desktop

// The Lumora desktop program on Linux.
#include "desktop/application.hpp"
#include "desktop/platform/linux/gtk_platform.hpp"
#include "desktop/signed_updates.hpp"
#include "lib/update/update.hpp"

int main(int argc, char** argv) {
    // The platform is built from the command line, and run_application's result becomes the
    // process exit code.
    lumora::desktop::GtkPlatform platform(argc, argv);
    auto updates = lumora::desktop::signed_updates(lumora::update::default_updater_config());
    return lumora::desktop::run_application(platform, *updates);
}

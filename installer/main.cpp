// The installer's entry: copies the program into a folder the user picks.
#include <cstdio>
#include <cstdlib>

#include "installer/installer.hpp"
#include "platform/process_streams.hpp"

int main() {
    platform::open_missing_standard_streams();
    platform::ignore_broken_pipes();
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) {
        std::fprintf(stderr, "setup: no graphical display (DISPLAY is not set)\n");
        return 1;
    }
    installer::InstallerApp app;
    app.install_dir = installer::default_install_dir();
    return installer::run(app);
}

// Stands in for the codex tool: waits until it is ended, for 30 seconds at
// most so that a failed test leaves nothing behind for long. With
// --ignore-term it shrugs off SIGTERM, as a busy program might.
#include <signal.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0) signal(SIGTERM, SIG_IGN);
    for (int tick = 0; tick < 300; ++tick) usleep(100 * 1000);
    return 0;
}

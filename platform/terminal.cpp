#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <atomic>
#include <mutex>

namespace vesk {
namespace {

std::atomic<bool> resized{false};
std::once_flag watching;

void OnResize(int) {
    resized.store(true);
}

}  // namespace

std::optional<unsigned> TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return size.ws_col;
}

void WatchTerminalSize() {
    std::call_once(watching, [] {
        struct sigaction action {};
        action.sa_handler = OnResize;
        // The run's reads and writes go on; only the next redraw learns of it.
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGWINCH, &action, nullptr);
    });
    resized.store(false);
}

bool TerminalResized() {
    return resized.exchange(false);
}

}  // namespace vesk

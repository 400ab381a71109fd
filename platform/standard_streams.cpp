/*
 * Fills the standard descriptors that are closed at the start, and recognises the path names that
 * stand for standard input and output.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesk {
namespace {

bool IsClosed(int fd) {
    // F_GETFD only queries the descriptor, and EBADF is the error for one that is not open.
    return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

}  // namespace

ClosedStandardStreams OpenClosedStandardStreams() {
    ClosedStandardStreams closed;
    closed.input = IsClosed(STDIN_FILENO);
    closed.output = IsClosed(STDOUT_FILENO);
    closed.error = IsClosed(STDERR_FILENO);
    // An open takes the lowest free descriptor, so the closed ones fill up in order.
    for (const bool wasClosed : {closed.input, closed.output, closed.error}) {
        // With 0 and 2 closed, the first open takes 0 and the second 2, since 1 is in use.
        if (wasClosed) {
            ::open("/dev/null", O_RDWR);
        }
    }
    return closed;
}

bool NamesStandardInput(std::string_view path) {
    return path == "-" || path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

bool NamesStandardOutput(std::string_view path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

}  // namespace vesk

#pragma once

#include <string_view>

namespace vesk {

/// Which of the standard streams the program was started without.
struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the
/// program opens takes a standard stream's number, to be read as standard input or written as
/// standard output or error. The program calls it first. Returns which ones were closed.
ClosedStandardStreams OpenClosedStandardStreams();

/// True for the names of standard input: "-" and the system's names of its descriptor,
/// "/dev/stdin", "/dev/fd/0" and "/proc/self/fd/0".
bool NamesStandardInput(std::string_view path);

/// True for the names of standard output: "-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1".
bool NamesStandardOutput(std::string_view path);

}  // namespace vesk

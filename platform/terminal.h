#pragma once

#include <optional>

namespace vesk {

/// The width in columns of the terminal that `fd` is; nothing when it is none or does not say.
std::optional<unsigned> TerminalColumns(int fd);

/// Has the terminal's size change noted from now on (SIGWINCH), for TerminalResized.
void WatchTerminalSize();

/// Whether the terminal's size changed since the last call (or since WatchTerminalSize).
bool TerminalResized();

}  // namespace vesk

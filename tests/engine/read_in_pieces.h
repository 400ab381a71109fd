#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/line_splitter.h"

namespace vesk::test {

/// The lines that a reader delivered, in order, and each overflow warning's text with the
/// number of lines delivered before it.
struct ReadLines {
    std::vector<std::string> lines;
    std::vector<std::pair<std::size_t, std::string>> warnings;

    bool operator==(const ReadLines&) const = default;
};

/// All lines of `path`, read by a reader with buffers of `bufferSize` bytes line by line.
ReadLines ReadByLines(std::uint32_t bufferSize, LineGrammar grammar, const std::string& path);

/// All lines of `path`, read in pieces of about `readChunks` buffers, each split into a batch of
/// its own, out of order, and the warnings numbered afterwards, as the run's threads do.
ReadLines ReadInPieces(std::uint32_t bufferSize, std::size_t readChunks, LineGrammar grammar,
                       const std::string& path);

/// All lines of `content`, read as ReadInPieces does from a FIFO made at `fifo`, which another
/// thread writes in parts of `parts` bytes in turn (none 0), each once the reader has taken the
/// one before: so every read of the pipe returns one part, or a block of it, as from a writer
/// that pauses between them.
ReadLines ReadPipeInPieces(std::uint32_t bufferSize, std::size_t readChunks, LineGrammar grammar,
                           const std::string& fifo, std::string_view content,
                           const std::vector<std::size_t>& parts);

/// The lines and warnings as text, bytes that are not printable shown escaped.
std::string Describe(const ReadLines& read);

}  // namespace vesk::test

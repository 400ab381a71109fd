#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

/// The lines and warnings as text, bytes that are not printable shown escaped.
std::string Describe(const ReadLines& read);

}  // namespace vesk::test

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_rules.h"

namespace vesk::test {

/// The inputs of one run, as the walk needs them.
struct WalkInput {
    std::string sourcePath;
    std::optional<std::string> source;  // the source's bytes; none when it cannot be opened
    bool streamed = false;  // the source comes through a FIFO, so that the run knows no size
    std::string destinationPath;
    std::string ignore;
    bool replaceFirst = true;
    FilterSource filterSource = FilterSource::NoneOpened;
    std::string filterPath;  // the filter-file field, logged for a named file
    std::string filter;      // the bytes of the filter file that opened
    // The command line's options.
    bool exact = false;
    bool ignoreGiven = false;
    bool ignoreCase = false;
    std::vector<std::string> removeLists;  // the bytes of each list, named remove<N>.lst
    bool duplicates = false;               // the dropped lines go to dropped.lst
};

struct WalkResult {
    bool failed = false;                     // the source could not be opened: the run fails
    std::string destination;                 // empty when the run fails
    std::string duplicates;                  // the dropped lines, each ended by a line feed
    std::vector<std::string> messages;       // the run log's messages, in order
    std::vector<std::string> warnings;       // the readers' overflow warnings
    std::vector<std::size_t> warningPlaces;  // for each warning, the messages logged before it
};

/// The line reader's steps, kept as plain as they can be: one byte at a time over chunks of
/// `bufferSize` bytes taken from `content`; a line is empty only when it holds no byte. The
/// overflow warnings are appended to `warnings`.
class ReferenceReader {
  public:
    ReferenceReader(std::string_view content, std::uint32_t bufferSize)
        : m_content(content), m_size(bufferSize) {}

    /// The next line and its number, or 0 at the end.
    std::uint32_t ReadLine(std::string& line, std::vector<std::string>& warnings);

  private:
    bool Fill(bool& lastChunk);
    std::uint32_t End(const std::string& line);

    std::string_view m_content;
    std::uint32_t m_size;
    std::size_t m_filePos = 0;
    std::string_view m_chunk;
    std::uint32_t m_bytes = 0;
    std::uint32_t m_pos = 0;
    std::uint32_t m_line = 0;
};

/// A run done the plain way: the line reader's steps taken one byte at a time over chunks of
/// 2048 bytes (a line is empty only when it holds no byte), or under `exact` the bytes up to each
/// LF, and every line compared with every kept entry from the first by its comparison form.
/// `indexed` finds the first match through a map from comparison form to lowest position instead,
/// for inputs too large for the plain walk.
WalkResult LinearWalk(const WalkInput& input, bool indexed = false);

}  // namespace vesk::test

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_rules.h"

namespace vesk::test {

/// What the line reader makes of a file's bytes, worked out one byte at a time over chunks of
/// `bufferSize` bytes; a line is empty only when it holds no byte.
struct ReferenceLines {
    std::vector<std::string> lines;
    std::vector<std::string> warnings;  // the overflow warnings' texts, in order
};
ReferenceLines SplitLines(std::string_view content, std::uint32_t bufferSize = 2048);

/// The inputs of one run, as the walk needs them.
struct WalkInput {
    std::string sourcePath;
    std::optional<std::string> source;  // the source's bytes; none when it cannot be opened
    std::string destinationPath;
    std::string ignore;
    bool replaceFirst = true;
    FilterSource filterSource = FilterSource::NoneOpened;
    std::string filterPath;  // the filter-file field, logged for a named file
    std::string filter;      // the bytes of the filter file that opened
};

struct WalkResult {
    std::string destination;
    std::vector<std::string> messages;  // the run log's messages, in order
    std::vector<std::string> warnings;  // the readers' overflow warnings
};

/// A run done the plain way: every line compared with every kept entry from the first, by
/// LinesMatch. `indexed` finds the first match through a map from comparison form to lowest
/// position instead, for inputs too large for the plain walk.
WalkResult LinearWalk(const WalkInput& input, bool indexed = false);

}  // namespace vesk::test

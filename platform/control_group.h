#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// Gives the content of the file at an absolute path, or nothing when it cannot be read.
using FileTextReader = std::function<std::optional<std::string>(const std::string& path)>;

/// The whole content of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

/// The decimal number that `text` holds, blanks and line ends around it allowed.
std::optional<long long> NumberInText(std::string_view text);

/// The directories of this process's control group and of its ancestors up to the mount
/// point, the group's own first: in the version 2 hierarchy, or with `version1` in the version
/// 1 hierarchy that holds `controller` ("cpu", "memory"). Reads "/proc/self/cgroup" and
/// "/proc/self/mountinfo" through `readFile` only; none when either cannot be read or the
/// hierarchy is not mounted.
std::vector<std::string> ControlGroupDirectories(const FileTextReader& readFile,
                                                 std::string_view controller, bool version1);

}  // namespace vesk

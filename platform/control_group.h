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

/// The process's control groups ("/proc/self/cgroup") and the mount table
/// ("/proc/self/mountinfo"), as read through a FileTextReader; nothing where unreadable.
struct ControlGroupTables {
    std::optional<std::string> groups;
    std::optional<std::string> mountInfo;
};

/// Reads both tables through `readFile`.
ControlGroupTables ReadControlGroupTables(const FileTextReader& readFile);

/// The directories of this process's control group and of its ancestors up to the mount
/// point, the group's own first: in the version 2 hierarchy, or with `version1` in the version
/// 1 hierarchy that holds `controller` ("cpu", "memory"). None when a table is missing or the
/// hierarchy is not mounted.
std::vector<std::string> ControlGroupDirectories(const ControlGroupTables& tables,
                                                 std::string_view controller, bool version1);

}  // namespace vesk

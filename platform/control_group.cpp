/*
 * Works out which directories hold the control group of the running process, from the text of two
 * tables under /proc. ReadControlGroupTables fetches both through the reader it is given;
 * ControlGroupDirectories then takes the group's path from one and the mount of the same hierarchy
 * from the other, and joins them into a list that climbs from the group to the mount point. A
 * table or an entry that is not found leads to an empty list.
 */
#include "platform/control_group.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace vesk {
namespace {

// Gives at least one field, and keeps empty ones: "a,,b" yields "a", "" and "b". The fields view
// `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t\n");
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\n") - begin + 1);
}

}  // namespace

// The whole text has to be one decimal number, apart from blanks around it: "12\n" gives 12, while
// "max", "12 34" and a value too large for long long give nullopt.
std::optional<long long> NumberInText(std::string_view text) {
    text = Trimmed(text);
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

namespace {

// The mount table escapes blanks, tabs, line feeds and backslashes as three octal digits.
std::string Unescaped(std::string_view field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        // A backslash needs three more characters after it to be an escape, which also keeps the
        // parse below inside the field.
        if (field[at] == '\\' && field.size() - at > 3) {
            int value = 0;
            const auto result =
                std::from_chars(field.data() + at + 1, field.data() + at + 4, value, 8);
            // All three characters must be octal digits: "\040" becomes a blank, but in "\04x" the
            // parse stops early and the backslash is kept as it stands.
            if (result.ec == std::errc() && result.ptr == field.data() + at + 4) {
                text.push_back(static_cast<char>(value));
                at += 3;
                continue;
            }
        }
        text.push_back(field[at]);
    }
    return text;
}

struct GroupMount {
    std::string root;        // the group that the mount shows at its mount point
    std::string mountPoint;  // where it is mounted
};

// The mount of the version 2 hierarchy (`version1` false), or of the version 1 hierarchy that
// holds `controller`.
std::optional<GroupMount> FindMount(std::string_view mountInfo, std::string_view controller,
                                    bool version1) {
    for (const std::string_view line : Split(mountInfo, '\n')) {
        // The number of fields before the dash varies, so each side is split and counted by
        // itself. In "36 35 0:30 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw" the root and mount
        // point are fields 3 and 4 on the left, and the type is field 0 on the right.
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) {
            continue;
        }
        const std::vector<std::string_view> before = Split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> after = Split(line.substr(dash + 3), ' ');
        if (before.size() < 5 || after.size() < 3) {
            continue;
        }
        if (version1) {
            // A version 1 mount names its controllers among its last options, as in
            // "rw,cpu,cpuacct"; whole names are compared, so "cpu" does not match "cpuacct".
            const std::vector<std::string_view> options = Split(after[2], ',');
            if (after[0] != "cgroup" ||
                std::find(options.begin(), options.end(), controller) == options.end()) {
                continue;
            }
        } else if (after[0] != "cgroup2") {
            continue;
        }
        // Unescaping waits until after the split, as a blank restored earlier would break a path
        // into two fields. The first matching mount wins.
        return GroupMount{Unescaped(before[3]), Unescaped(before[4])};
    }
    return std::nullopt;
}

// The process's group in the version 2 hierarchy ("0::/path"), or in the version 1 hierarchy
// whose controllers include `controller` ("4:cpu,cpuacct:/path").
std::optional<std::string> FindGroup(std::string_view groups, std::string_view controller,
                                     bool version1) {
    for (const std::string_view line : Split(groups, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) {
            continue;
        }
        // Only the first two colons separate fields, so a path may contain more of them: "0::/a:b"
        // gives "/a:b".
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::vector<std::string_view> names = Split(controllers, ',');
        const bool wanted = version1
                                ? std::find(names.begin(), names.end(), controller) != names.end()
                                : line.substr(0, first) == "0" && controllers.empty();
        if (wanted) {
            return std::string(line.substr(second + 1));
        }
    }
    return std::nullopt;
}

// The directories of the group and of its ancestors up to the mount point, the group's first.
std::vector<std::string> GroupDirectories(const GroupMount& mount, const std::string& group) {
    // A mount may show a group below the hierarchy's root (a container's own); the part of the
    // path below it is the process's place under the mount point.
    std::string below;
    // With root "/box/ab", group "/box/ab/x" leaves "/x". The check for a slash keeps "/box/abc"
    // from passing as a group below "/box/ab"; a group outside the root leaves `below` empty, and
    // only the mount point is listed.
    if (mount.root == "/") {
        below = group;
    } else if (group.starts_with(mount.root) &&
               (group.size() == mount.root.size() || group[mount.root.size()] == '/')) {
        below = group.substr(mount.root.size());
    }
    std::vector<std::string> directories;
    // For "/a/b" this lists the mount point followed by "/a/b", then by "/a", then the mount point
    // alone. Slashes at the end are dropped first, so the group "/" gives the mount point just
    // once.
    for (;;) {
        while (!below.empty() && below.back() == '/') {
            below.pop_back();
        }
        directories.push_back(mount.mountPoint + below);
        const std::size_t slash = below.rfind('/');
        if (below.empty() || slash == std::string::npos) {
            return directories;
        }
        below.erase(slash);
    }
}

}  // namespace

// Copies up to the end of the stream without asking for a size, which files under /proc report as
// 0. An empty file gives an empty string, not nullopt.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    return std::move(text).str();
}

ControlGroupTables ReadControlGroupTables(const FileTextReader& readFile) {
    ControlGroupTables tables;
    tables.groups = readFile("/proc/self/cgroup");
    // Without the group table the mount table is of no use, so it is not read and stays unset.
    if (tables.groups) {
        tables.mountInfo = readFile("/proc/self/mountinfo");
    }
    return tables;
}

std::vector<std::string> ControlGroupDirectories(const ControlGroupTables& tables,
                                                 std::string_view controller, bool version1) {
    if (!tables.groups || !tables.mountInfo) {
        return {};
    }
    // Both lookups get the same controller and version, so that path and mount belong to one
    // hierarchy. For version 2 the controller plays no part in either.
    const std::optional<std::string> group = FindGroup(*tables.groups, controller, version1);
    const std::optional<GroupMount> mount = FindMount(*tables.mountInfo, controller, version1);
    if (!group || !mount) {
        return {};
    }
    return GroupDirectories(*mount, *group);
}

}  // namespace vesk

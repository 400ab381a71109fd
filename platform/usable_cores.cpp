#include "platform/usable_cores.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace vesk {
namespace {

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

std::optional<long long> Number(std::string_view text) {
    text = Trimmed(text);
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

// Cores for `quota` microseconds in every `period`, rounded up; nothing for no quota.
std::optional<unsigned> CoresOf(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) {
        return std::nullopt;
    }
    const long long cores = (*quota + *period - 1) / *period;
    return static_cast<unsigned>(std::clamp(cores, 1ll, 1ll << 20));
}

// "max 100000" or "150000 100000".
std::optional<unsigned> CoresOfCpuMax(std::string_view text) {
    const std::vector<std::string_view> fields = Split(Trimmed(text), ' ');
    if (fields.size() != 2) {
        return std::nullopt;
    }
    return CoresOf(Number(fields[0]), Number(fields[1]));
}

// The mount table escapes blanks, tabs, line feeds and backslashes as three octal digits.
std::string Unescaped(std::string_view field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && field.size() - at > 3) {
            int value = 0;
            const auto result =
                std::from_chars(field.data() + at + 1, field.data() + at + 4, value, 8);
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
// holds the cpu controller.
std::optional<GroupMount> FindMount(std::string_view mountInfo, bool version1) {
    for (const std::string_view line : Split(mountInfo, '\n')) {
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
            const std::vector<std::string_view> options = Split(after[2], ',');
            if (after[0] != "cgroup" ||
                std::find(options.begin(), options.end(), "cpu") == options.end()) {
                continue;
            }
        } else if (after[0] != "cgroup2") {
            continue;
        }
        return GroupMount{Unescaped(before[3]), Unescaped(before[4])};
    }
    return std::nullopt;
}

// The process's group in the version 2 hierarchy ("0::/path"), or in the version 1 hierarchy
// whose controllers include cpu ("4:cpu,cpuacct:/path").
std::optional<std::string> FindGroup(std::string_view groups, bool version1) {
    for (const std::string_view line : Split(groups, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) {
            continue;
        }
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::vector<std::string_view> names = Split(controllers, ',');
        const bool wanted = version1 ? std::find(names.begin(), names.end(), "cpu") != names.end()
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
    if (mount.root == "/") {
        below = group;
    } else if (group.starts_with(mount.root) &&
               (group.size() == mount.root.size() || group[mount.root.size()] == '/')) {
        below = group.substr(mount.root.size());
    }
    std::vector<std::string> directories;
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

std::optional<unsigned> Tighter(std::optional<unsigned> a, std::optional<unsigned> b) {
    if (a && b) {
        return std::min(*a, *b);
    }
    return a ? a : b;
}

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

unsigned AffinityCores() {
#if defined(__linux__)
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace

std::optional<unsigned> CoresOfCpuQuota(const FileTextReader& readFile) {
    const std::optional<std::string> groups = readFile("/proc/self/cgroup");
    const std::optional<std::string> mountInfo = readFile("/proc/self/mountinfo");
    if (!groups || !mountInfo) {
        return std::nullopt;
    }
    std::optional<unsigned> cores;
    for (const bool version1 : {false, true}) {
        const std::optional<std::string> group = FindGroup(*groups, version1);
        const std::optional<GroupMount> mount = FindMount(*mountInfo, version1);
        if (!group || !mount) {
            continue;
        }
        for (const std::string& directory : GroupDirectories(*mount, *group)) {
            if (version1) {
                const auto quota = readFile(directory + "/cpu.cfs_quota_us");
                const auto period = readFile(directory + "/cpu.cfs_period_us");
                if (quota && period) {
                    cores = Tighter(cores, CoresOf(Number(*quota), Number(*period)));
                }
            } else if (const auto cpuMax = readFile(directory + "/cpu.max")) {
                cores = Tighter(cores, CoresOfCpuMax(*cpuMax));
            }
        }
    }
    return cores;
}

unsigned UsableCores() {
    const unsigned affinity = std::max(AffinityCores(), 1u);
    const std::optional<unsigned> quota = CoresOfCpuQuota(ReadWholeFile);
    return quota ? std::min(affinity, *quota) : affinity;
}

}  // namespace vesk

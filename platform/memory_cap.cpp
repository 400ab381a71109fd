/*
 * Works out how much memory a run may take by default, by gathering upper bounds from the kernel's
 * memory figures, the control groups and the process's resource limits. A source yields an
 * optional number, where nothing means that it sets no known bound, and the bounds are folded one
 * after another into a running minimum, so their order does not matter. The resource limits are
 * queried apart from the files and passed in, so the cap follows from the reader and the limits
 * that the caller gives.
 */
#include "platform/memory_cap.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {
namespace {

constexpr const char* kMemInfo = "/proc/meminfo";

// A negative number is dropped before the cast, which would turn it into a huge bound.
void TakeSmaller(std::optional<std::uint64_t>& smallest, std::optional<long long> bytes) {
    if (bytes && *bytes >= 0) {
        // While no bound is known, UINT64_MAX takes its place, so the first one is kept as it is.
        smallest = std::min(smallest.value_or(UINT64_MAX), static_cast<std::uint64_t>(*bytes));
    }
}

void TakeSmaller(std::optional<std::uint64_t>& smallest, std::optional<std::uint64_t> bytes) {
    if (bytes) {
        smallest = std::min(smallest.value_or(UINT64_MAX), *bytes);
    }
}

// The field of /proc/meminfo that `name` names ("MemAvailable:  8042964 kB"), in bytes.
std::optional<long long> MemInfoField(const std::string& memInfo, std::string_view name) {
    for (std::size_t start = 0; start < memInfo.size();) {
        std::size_t end = memInfo.find('\n', start);
        if (end == std::string::npos) {
            end = memInfo.size();
        }
        std::string_view line = std::string_view(memInfo).substr(start, end - start);
        start = end + 1;
        // The colon must follow at once, or a longer field name that begins with `name` would
        // match too. The prefix test comes first and keeps substr's start within the line.
        if (!line.starts_with(name) || line.substr(name.size(), 1) != ":") {
            continue;
        }
        line.remove_prefix(name.size() + 1);
        const bool kibibytes = line.ends_with(" kB");
        if (kibibytes) {
            line.remove_suffix(3);
        }
        const std::optional<long long> number = NumberInText(line);
        // Above LLONG_MAX >> 10 the shift below would overflow; 8042964 kB passes and gives
        // 8235995136 bytes.
        if (!number || *number < 0 || (kibibytes && *number > (LLONG_MAX >> 10))) {
            return std::nullopt;
        }
        return kibibytes ? *number << 10 : *number;
    }
    return std::nullopt;
}

std::optional<long long> MemInfoField(const FileTextReader& readFile, std::string_view name) {
    const std::optional<std::string> memInfo = readFile(kMemInfo);
    return memInfo ? MemInfoField(*memInfo, name) : std::nullopt;
}

std::optional<long long> NumberInFile(const FileTextReader& readFile, const std::string& path) {
    const std::optional<std::string> text = readFile(path);
    return text ? NumberInText(*text) : std::nullopt;  // "max" is no number
}

std::optional<std::uint64_t> SoftLimit(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::optional<std::uint64_t> DefaultMemoryCap(const FileTextReader& readFile,
                                              const ProcessMemoryLimits& limits) {
    std::optional<std::uint64_t> smallest;
    TakeSmaller(smallest, MemInfoField(readFile, "MemAvailable"));
    const ControlGroupTables tables = ReadControlGroupTables(readFile);
    for (const std::string& directory : ControlGroupDirectories(tables, "memory", false)) {
        TakeSmaller(smallest, NumberInFile(readFile, directory + "/memory.max"));
        TakeSmaller(smallest, NumberInFile(readFile, directory + "/memory.high"));
    }
    for (const std::string& directory : ControlGroupDirectories(tables, "memory", true)) {
        TakeSmaller(smallest, NumberInFile(readFile, directory + "/memory.limit_in_bytes"));
    }
    TakeSmaller(smallest, limits.addressSpace);
    TakeSmaller(smallest, limits.data);
    if (!smallest) {
        return std::nullopt;
    }
    // Dividing first keeps a value near UINT64_MAX from overflowing, and the second term makes up
    // for the remainder: 10 gives 2 * 3 + 2 * 3 / 4 = 7.
    return *smallest / 4 * 3 + *smallest % 4 * 3 / 4;
}

std::optional<std::uint64_t> PhysicalMemory(const FileTextReader& readFile) {
    const std::optional<long long> total = MemInfoField(readFile, "MemTotal");
    if (!total) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*total);
}

ProcessMemoryLimits ThisProcessMemoryLimits() {
    return ProcessMemoryLimits{SoftLimit(RLIMIT_AS), SoftLimit(RLIMIT_DATA)};
}

}  // namespace vesk

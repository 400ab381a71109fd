#include "platform/peak_memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vesk {

std::uint64_t PeakMemoryBytes() {
    // VmHWM is the program's own peak; getrusage's also counts what the process held before
    // it became this program, such as a large parent's pages at the fork.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got > 0) {
            text[got] = '\0';
            unsigned long long kib = 0;
            const char* const line = std::strstr(text, "\nVmHWM:");
            if (line != nullptr && std::sscanf(line, "\nVmHWM: %llu", &kib) == 1) {
                return kib * 1024;
            }
        }
    }
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts in KiB
}

std::optional<MemoryInUse> MemoryInUseNow() {
    // Asked once a batch: one read of a small file, without the allocations of a stream.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned long long pages = 0;
    unsigned long long residentPages = 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (got <= 0 || pageSize <= 0) {
        return std::nullopt;
    }
    text[got] = '\0';
    if (std::sscanf(text, "%llu %llu", &pages, &residentPages) != 2) {
        return std::nullopt;
    }
    const auto page = static_cast<std::uint64_t>(pageSize);
    return MemoryInUse{residentPages * page, pages * page};
}

}  // namespace vesk

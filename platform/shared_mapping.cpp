#include "platform/shared_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vesk {
namespace {

// A second description of the regular file open as `fd`, or -1.
int Reopen(int fd) {
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
        return -1;
    }
    // The link names the open file itself, whatever became of its path since.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int twin = ::open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (twin < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(twin, &status) != 0 || status.st_dev != own.st_dev || status.st_ino != own.st_ino) {
        ::close(twin);
        return -1;
    }
    return twin;
}

}  // namespace

void* MapShared(int fd, std::size_t bytes, off_t offset) {
    const int twin = Reopen(fd);
    void* map =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, twin >= 0 ? twin : fd, offset);
    if (twin >= 0) {
        ::close(twin);  // the mapping keeps its description
    }
    return map;
}

}  // namespace vesk

#include "platform/reopen_for_mapping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vesk {

int ReopenForMapping(int fd) {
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

}  // namespace vesk

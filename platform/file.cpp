#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vesk {

FileError::FileError(const std::string& path, std::error_code reason)
    : std::system_error(reason, path), m_path(path) {}

FileError::FileError(const std::string& path, int errnoValue)
    : FileError(path, std::error_code(errnoValue, std::generic_category())) {}

File::~File() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

File::File(File&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_openError(other.m_openError),
      m_path(std::move(other.m_path)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_openError = other.m_openError;
        m_path = std::move(other.m_path);
    }
    return *this;
}

bool File::OpenWith(const std::string& path, int flags) {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_path = path;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_openError = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        m_openError = EISDIR;
        return false;
    }
    m_fd = fd;
    m_openError = 0;
    return true;
}

bool File::OpenForReading(const std::string& path) {
    return OpenWith(path, O_RDONLY);
}

bool File::OpenForAppending(const std::string& path) {
    return OpenWith(path, O_RDWR | O_CREAT | O_APPEND);
}

std::size_t File::Read(void* buffer, std::size_t count) {
    if (m_fd < 0) {
        throw FileError(m_path, m_openError != 0 ? m_openError : EBADF);
    }
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError(m_path, errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void File::Write(const void* data, std::size_t count) {
    if (m_fd < 0) {
        throw FileError(m_path, m_openError != 0 ? m_openError : EBADF);
    }
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t put = ::write(m_fd, bytes, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError(m_path, errno);
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

void File::Close() {
    if (m_fd < 0) {
        return;
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        throw FileError(m_path, errno);
    }
}

std::optional<std::uint64_t> File::RegularFileSize() const {
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace vesk

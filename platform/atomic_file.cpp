#include "platform/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vesk {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr int kMaxLinkDepth = 40;

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of symbolic links, so that the file at its end is replaced and the links
// stay. A dangling link leads to the path it names, which is then created.
std::string FollowLinks(const std::string& path, int& error) {
    std::string current = path;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        std::string next(target, static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    error = ELOOP;
    return {};
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target) : m_target(target) {
    int error = 0;
    m_finalPath = FollowLinks(target, error);
    if (m_finalPath.empty()) {
        throw FileError(m_target, error != 0 ? error : ENOENT);
    }
    struct stat status {};
    if (::stat(m_finalPath.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            throw FileError(m_target, EISDIR);
        }
        // Renaming needs no right to the file itself; a file that may not be written must not
        // be replaced either.
        if (::faccessat(AT_FDCWD, m_finalPath.c_str(), W_OK, AT_EACCESS) != 0) {
            throw FileError(m_target, errno);
        }
        m_targetExisted = true;
        m_targetMode = status.st_mode & 07777;
    }
    const auto slash = m_finalPath.rfind('/');
    const std::string base =
        slash == std::string::npos ? m_finalPath : m_finalPath.substr(slash + 1);
    m_tempPath = DirectoryOf(m_finalPath) + "/." + base + ".vesk-XXXXXX";
    m_fd = ::mkostemp(m_tempPath.data(), O_CLOEXEC);
    if (m_fd < 0) {
        throw FileError(m_target, errno);
    }
    m_buffer.reserve(kBufferSize);
}

AtomicFile::~AtomicFile() {
    Discard();
}

void AtomicFile::Discard() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_tempPath.c_str());
    }
}

void AtomicFile::Fail(int errnoValue) {
    Discard();
    throw FileError(m_target, errnoValue);
}

void AtomicFile::WriteThrough(const char* bytes, std::size_t count) {
    const off_t start = m_written;
    while (count > 0) {
        const ssize_t put = ::write(m_fd, bytes, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError(m_target, errno);  // the file stays readable; the destructor removes it
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
        m_written += put;
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Start writing to disk now, so that the sync at the commit has little left to wait for.
    ::sync_file_range(m_fd, start, m_written - start, SYNC_FILE_RANGE_WRITE);
#endif
}

void AtomicFile::Flush() {
    WriteThrough(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void AtomicFile::Write(const void* data, std::size_t count) {
    if (m_fd < 0) {
        throw FileError(m_target, EBADF);
    }
    const auto* bytes = static_cast<const char*>(data);
    if (!m_buffer.empty() && m_buffer.size() + count > kBufferSize) {
        Flush();
    }
    if (count >= kBufferSize) {
        WriteThrough(bytes, count);
        return;
    }
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);
}

void AtomicFile::WriteUnbuffered(const void* data, std::size_t count) {
    if (m_fd < 0) {
        throw FileError(m_target, EBADF);
    }
    if (!m_buffer.empty()) {
        Flush();
    }
    WriteThrough(static_cast<const char*>(data), count);
}

std::size_t AtomicFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t count) {
    if (m_fd < 0) {
        throw FileError(m_target, EBADF);
    }
    if (!m_buffer.empty()) {
        Flush();
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(m_fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void AtomicFile::Commit() {
    if (m_fd < 0) {
        throw FileError(m_target, EBADF);
    }
    Flush();
    // A new file gets the permissions that creating it would have given.
    mode_t mode = m_targetMode;
    if (!m_targetExisted) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0) {
        Fail(errno);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(m_tempPath.c_str());
        throw FileError(m_target, error);
    }
    if (::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(m_tempPath.c_str());
        throw FileError(m_target, error);
    }
}

}  // namespace vesk

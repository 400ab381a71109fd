#include "platform/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/standard_streams.h"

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

// "." and the name of `path`, then ".vesk-XXXXXX", beside it; the name is shortened so that
// the whole stays a name the system takes, for a target whose own name is as long as that.
std::string TemporaryPathFor(const std::string& path) {
    constexpr std::string_view kSuffix = ".vesk-XXXXXX";
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    name.resize(std::min<std::size_t>(name.size(), NAME_MAX - 1 - kSuffix.size()));
    return DirectoryOf(path) + "/." + name + std::string(kSuffix);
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
    if (!OpenInPlace()) {
        CreateTemporary();
    }
    m_buffer.reserve(kBufferSize);
}

// The system follows the links here, so that a link to /proc/self/fd/1 reaches the pipe it
// stands for. False for a regular file, a directory, and a target that does not exist.
bool AtomicFile::OpenInPlace() {
    struct stat status {};
    if (!NamesStandardOutput(m_target) && (::stat(m_target.c_str(), &status) != 0 ||
                                           S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        return false;
    }
    if (!m_file.OpenForWriting(m_target)) {
        throw FileError(m_target, m_file.OpenError());
    }
    return true;
}

void AtomicFile::CreateTemporary() {
    int error = 0;
    m_finalPath = FollowLinks(m_target, error);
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
        m_targetOwner = status.st_uid;
        m_targetGroup = status.st_gid;
    }
    std::string tempPath = TemporaryPathFor(m_finalPath);
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        throw FileError(m_target, errno);
    }
    m_file = File(fd, m_target);
    m_tempPath = std::move(tempPath);
    try {
        m_tempRemoval = InterruptCleanup::RemoveFile(m_tempPath);
    } catch (...) {
        Discard();  // the destructor does not run for a constructor that throws
        throw;
    }
}

AtomicFile::~AtomicFile() {
    Discard();
}

void AtomicFile::Discard() noexcept {
    m_file = File();
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
        m_tempRemoval.Release();
    }
}

void AtomicFile::RequireOpen() const {
    if (!m_file.IsOpen()) {
        throw FileError(m_target, EBADF);
    }
}

void AtomicFile::WriteThrough(const char* bytes, std::size_t count) {
    const std::uint64_t start = m_written;
    if (ReplacesTarget()) {
        m_file.Write(bytes,
                     count);  // on failure the file stays readable; the destructor removes it
    } else {
        WriteInPlace(bytes, count);
    }
    m_written += count;
#ifdef SYNC_FILE_RANGE_WRITE
    // Start writing to disk now, so that the sync at the commit has little left to wait for.
    if (ReplacesTarget()) {
        ::sync_file_range(m_file.NativeHandle(), static_cast<off_t>(start),
                          static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
    }
#endif
}

// A pipe whose reader went away fails the write with EPIPE, which the run reports, instead of
// ending the program with SIGPIPE before it can close its files: the signal is held back on
// this thread while it writes, and the one that the failed write raised is taken away.
void AtomicFile::WriteInPlace(const char* bytes, std::size_t count) {
    sigset_t pipeSignal;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const auto restore = [&] { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); };
    try {
        m_file.Write(bytes, count);
    } catch (const FileError& error) {
        if (error.code() == std::errc::broken_pipe && !::sigismember(&previous, SIGPIPE)) {
            const timespec now{};
            ::sigtimedwait(&pipeSignal, nullptr, &now);
        }
        restore();
        throw;
    }
    restore();
}

void AtomicFile::Flush() {
    WriteThrough(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void AtomicFile::Write(const void* data, std::size_t count) {
    RequireOpen();
    m_bytesWritten += count;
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
    RequireOpen();
    m_bytesWritten += count;
    if (!m_buffer.empty()) {
        Flush();
    }
    WriteThrough(static_cast<const char*>(data), count);
}

std::size_t AtomicFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t count) {
    RequireOpen();
    // A reader on another thread must not write: what it reads was written unbuffered.
    assert(m_buffer.empty());
    return m_file.ReadAt(offset, buffer, count);
}

// Those who read the list through its owner or group keep their access. A process that may
// not give the owner may still give the group, when it is one of its own; where it may give
// neither, the replacement keeps the process's own and only the mode is kept. In a user
// namespace an owner that the namespace cannot name is refused with EINVAL.
void AtomicFile::GiveTargetsOwner(int fd) {
    if (::fchown(fd, m_targetOwner, m_targetGroup) == 0 ||
        ::fchown(fd, static_cast<uid_t>(-1), m_targetGroup) == 0) {
        return;
    }
    if (errno != EPERM && errno != EINVAL) {
        throw FileError(m_target, errno);
    }
}

void AtomicFile::Commit() {
    RequireOpen();
    try {
        Flush();
        if (!ReplacesTarget()) {
            m_file.Close();
            return;
        }
        const int fd = m_file.NativeHandle();
        // A new file gets the permissions that creating it would have given.
        mode_t mode = m_targetMode;
        if (m_targetExisted) {
            GiveTargetsOwner(fd);  // before the mode: a change of owner clears set-id bits
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
            throw FileError(m_target, errno);
        }
        m_file.Close();
        if (::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
            throw FileError(m_target, errno);
        }
    } catch (const FileError&) {
        Discard();
        throw;
    }
    m_tempPath.clear();
    m_tempRemoval.Release();
}

}  // namespace vesk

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
#include <system_error>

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

// What the program refuses to do in a sticky directory, as the system's own messages.
enum class StickyRefusal { FollowLink = 1, WriteFile };

class StickyRefusalCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "sticky directory"; }
    std::string message(int refusal) const override {
        return static_cast<StickyRefusal>(refusal) == StickyRefusal::FollowLink
                   ? "refusing to follow a link owned by another user in a sticky directory"
                   : "refusing to write a file owned by another user in a sticky directory";
    }
    std::error_condition default_error_condition(int) const noexcept override {
        return std::errc::permission_denied;
    }
};

std::error_code StickyRefusalCode(StickyRefusal refusal) {
    static const StickyRefusalCategory category;
    return {static_cast<int>(refusal), category};
}

// The system's rules for a world-writable sticky directory such as /tmp (protected_symlinks,
// protected_fifos and protected_regular): what someone else put there is neither followed nor
// written, unless the directory is theirs. The program follows links on its own and opens an
// existing FIFO without O_CREAT, where the system's rules do not reach, so it keeps them
// itself. Throws FileError naming `shown`.
void RefuseWhatAnotherPutInStickyDirectory(const std::string& path, uid_t owner,
                                           StickyRefusal refusal, const std::string& shown) {
    struct stat directory {};
    constexpr mode_t kStickyAndOpen = S_ISVTX | S_IWOTH;
    if (::stat(DirectoryOf(path).c_str(), &directory) == 0 &&
        (directory.st_mode & kStickyAndOpen) == kStickyAndOpen && owner != directory.st_uid &&
        owner != ::geteuid()) {
        throw FileError(shown, StickyRefusalCode(refusal));
    }
}

// Follows a chain of symbolic links, so that the file at its end is replaced and the links
// stay. A dangling link leads to the path it names, which is then created. A link that
// someone else put in a sticky directory is refused, with FileError naming `path`.
std::string FollowLinks(const std::string& path, int& error) {
    std::string current = path;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        RefuseWhatAnotherPutInStickyDirectory(current, status.st_uid, StickyRefusal::FollowLink,
                                              path);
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

AtomicFile::AtomicFile(const std::string& target, Use use) : m_target(target), m_use(use) {
    // Before the temporary file exists: a constructor that throws leaves no destructor to
    // remove it.
    m_buffer.reserve(kBufferSize);
    // The links are followed first, also for a target written in place, so that one that must
    // not be followed is refused before anything is opened.
    int error = 0;
    const std::string finalPath = NamesStandardOutput(m_target) ? "" : FollowLinks(m_target, error);
    if (!OpenInPlace(finalPath)) {
        CreateTemporary(finalPath, error);
    }
}

// The system follows the links here, so that a link to /proc/self/fd/1 reaches the pipe it
// stands for. False for a regular file, a directory, and a target that does not exist.
bool AtomicFile::OpenInPlace(const std::string& finalPath) {
    struct stat status {};
    if (!NamesStandardOutput(m_target) && (::stat(m_target.c_str(), &status) != 0 ||
                                           S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        return false;
    }
    if (S_ISFIFO(status.st_mode) && !finalPath.empty()) {
        RefuseWhatAnotherPutInStickyDirectory(finalPath, status.st_uid, StickyRefusal::WriteFile,
                                              m_target);
    }
    if (!m_file.OpenForWriting(m_target)) {
        throw FileError(m_target, m_file.OpenError());
    }
    return true;
}

void AtomicFile::CreateTemporary(const std::string& finalPath, int linkError) {
    if (finalPath.empty()) {
        throw FileError(m_target, linkError != 0 ? linkError : ENOENT);
    }
    m_finalPath = finalPath;
    struct stat status {};
    if (::stat(m_finalPath.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            throw FileError(m_target, EISDIR);
        }
        RefuseWhatAnotherPutInStickyDirectory(m_finalPath, status.st_uid, StickyRefusal::WriteFile,
                                              m_target);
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
    WriteThrough(count, [&] { m_file.Write(bytes, count); });
}

template <typename WriteBytes>
void AtomicFile::WriteThrough(std::size_t count, const WriteBytes& write) {
    const std::uint64_t start = m_written;
    if (ReplacesTarget()) {
        write();  // on failure the file stays readable; the destructor removes it
    } else {
        WriteInPlace(write);
    }
    m_written += count;
#ifdef SYNC_FILE_RANGE_WRITE
    // Start writing to disk now, so that the sync at the commit has little left to wait for.
    if (ReplacesTarget() && m_use == Use::Replacement) {
        ::sync_file_range(m_file.NativeHandle(), static_cast<off_t>(start),
                          static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
    }
#endif
}

// A pipe whose reader went away fails the write with EPIPE, which the run reports, instead of
// ending the program with SIGPIPE before it can close its files: the signal is held back on
// this thread while it writes, and the one that the failed write raised is taken away.
template <typename WriteBytes>
void AtomicFile::WriteInPlace(const WriteBytes& write) {
    sigset_t pipeSignal;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const auto restore = [&] { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); };
    try {
        write();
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

void AtomicFile::WriteAll(std::span<const std::string_view> pieces) {
    RequireOpen();
    std::size_t count = 0;
    for (const std::string_view piece : pieces) {
        count += piece.size();
    }
    m_bytesWritten += count;
    if (!m_buffer.empty()) {
        Flush();
    }
    WriteThrough(count, [&] { m_file.WriteGather(pieces); });
}

std::size_t AtomicFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t count) {
    RequireOpen();
    // A reader on another thread must not write: what it reads was written unbuffered.
    assert(m_buffer.empty());
    return m_file.ReadAt(offset, buffer, count);
}

File AtomicFile::OpenedAgainForReading() const {
    RequireOpen();
    assert(ReplacesTarget());
    // The descriptor's own name, not the temporary path, which another may have replaced.
    const std::string self = "/proc/self/fd/" + std::to_string(m_file.NativeHandle());
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? File() : File(fd, m_target);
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

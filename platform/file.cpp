/*
 * Wraps a file descriptor as a byte stream whose failures carry the path and the system's reason.
 * The open methods go through Reset, which drops the old descriptor, and Adopt, which takes the
 * new one or keeps errno for ThrowUnlessOpen to report at the first read or write. Read and
 * ReadSome go through ReadOnce, where an optional ReadInterrupt can end the wait; ReadAt and the
 * writes call the system directly. The descriptor has one owner, and -1 marks a file that holds
 * none.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/move_all.h"
#include "platform/standard_streams.h"

namespace vesk {
namespace {

// What a pipe that this program reads may hold: the most that the system grants anyone.
constexpr int kPipeBytes = 1 << 20;
// The pieces that one writev takes at most (IOV_MAX).
constexpr std::size_t kMostPiecesAWrite = 1024;

}  // namespace

FileError::FileError(const std::string& path, std::error_code reason)
    : std::system_error(reason, path), m_path(path) {}

FileError::FileError(const std::string& path, int errnoValue)
    : FileError(path, std::error_code(errnoValue, std::generic_category())) {}

FileError::FileError(const std::string& path, std::error_code reason, const std::string& note)
    : FileError(path, reason) {
    // The base class has already joined path and reason, so only the note is added. Building the
    // text here leaves what() nothing to allocate.
    m_message = std::string(std::system_error::what()) + " (" + note + ")";
}

const char* FileError::what() const noexcept {
    return m_message.empty() ? std::system_error::what() : m_message.c_str();
}

ReadInterrupt::ReadInterrupt() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_fd < 0) {
        throw FileError("eventfd", errno);
    }
}

ReadInterrupt::~ReadInterrupt() {
    ::close(m_fd);
}

void ReadInterrupt::Interrupt() noexcept {
    const std::uint64_t one = 1;
    // Raises the eventfd's counter, which File polls but never reads back, so the interrupt stays
    // in force for later reads too. Should the counter be full, the write fails without blocking,
    // and the descriptor is readable anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

File::~File() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// The moved-from file is left with -1, so its destructor does not close the descriptor that now
// belongs here.
File::File(File&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_interrupt(std::exchange(other.m_interrupt, nullptr)),
      m_openError(other.m_openError),
      m_path(std::move(other.m_path)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_interrupt = std::exchange(other.m_interrupt, nullptr);
        m_openError = other.m_openError;
        m_path = std::move(other.m_path);
    }
    return *this;
}

void File::Reset(const std::string& path) noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The path is set before the open is tried, so that the error of a failed open names the new
    // file.
    m_path = path;
}

bool File::OpenWith(const std::string& path, int flags) {
    Reset(path);
    int fd;
    do {
        // The mode counts only when O_CREAT makes a file, and the process's umask still takes bits
        // away from it.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return Adopt(fd);
}

// A copy, so that closing this file leaves the process's standard stream open.
bool File::OpenCopyOf(int standardFd, const std::string& path) {
    Reset(path);
    // The copy shares its position with the standard stream, so what is read or written here moves
    // that stream on as well.
    return Adopt(::fcntl(standardFd, F_DUPFD_CLOEXEC, 0));
}

// Makes `fd`, what an open returned, this file's descriptor; a failed open leaves its reason.
bool File::Adopt(int fd) {
    if (fd < 0) {
        m_openError = errno;
        return false;
    }
    struct stat status {};
    // The system opens a directory for reading without complaint and fails only at the read, so it
    // is turned away here with the reason a caller can report.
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
    const bool opened =
        NamesStandardInput(path) ? OpenCopyOf(STDIN_FILENO, path) : OpenWith(path, O_RDONLY);
    struct stat status {};
    if (opened && ::fstat(m_fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
        // A pipe of 64 KiB makes its writer wait for every few reads; a larger one lets it run
        // ahead. Advice only: the system may refuse, and the pipe works as it is.
        ::fcntl(m_fd, F_SETPIPE_SZ, kPipeBytes);
    }
    return opened;
}

bool File::OpenForAppending(const std::string& path) {
    return OpenWith(path, O_RDWR | O_CREAT | O_APPEND);
}

bool File::OpenForWriting(const std::string& path) {
    // O_NOCTTY keeps a terminal opened by its path from becoming the controlling terminal of this
    // process.
    return NamesStandardOutput(path) ? OpenCopyOf(STDOUT_FILENO, path)
                                     : OpenWith(path, O_WRONLY | O_NOCTTY);
}

void File::ThrowUnlessOpen() const {
    if (m_fd < 0) {
        // A file that was never opened, or was closed after a good open, has no stored reason and
        // reports EBADF.
        throw FileError(m_path, m_openError != 0 ? m_openError : EBADF);
    }
}

ssize_t File::ReadOnce(char* buffer, std::size_t count) {
    if (m_interrupt != nullptr) {
        pollfd waits[] = {{m_fd, POLLIN, 0}, {m_interrupt->NativeHandle(), POLLIN, 0}};
        // Waits without a time limit. A hang-up or an error on the file ends the wait as well, and
        // the read below then reports it. A signal gives -1 with EINTR, which ReadSome answers by
        // trying again.
        if (::poll(waits, 2, -1) < 0) {
            return -1;
        }
        // The interrupt is looked at first, so it wins even when bytes of the file are ready.
        if (waits[1].revents != 0) {
            errno = ECANCELED;
            return -1;
        }
    }
    return ::read(m_fd, buffer, count);
}

std::size_t File::Read(void* buffer, std::size_t count) {
    ThrowUnlessOpen();
    auto* bytes = static_cast<char*>(buffer);
    return MoveAll(m_path, count, [&](std::size_t done, std::size_t left) {
        return ReadOnce(bytes + done, left);
    });
}

std::size_t File::ReadSome(void* buffer, std::size_t count) {
    ThrowUnlessOpen();
    for (;;) {
        const ssize_t got = ReadOnce(static_cast<char*>(buffer), count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw FileError(m_path, errno);
        }
    }
}

std::size_t File::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    ThrowUnlessOpen();
    auto* bytes = static_cast<char*>(buffer);
    return MoveAll(m_path, count, [&](std::size_t done, std::size_t left) {
        // pread takes its own offset and leaves the shared position alone. It bypasses ReadOnce,
        // so a ReadInterrupt does not end this read.
        return ::pread(m_fd, bytes + done, left, static_cast<off_t>(offset + done));
    });
}

void File::Write(const void* data, std::size_t count) {
    ThrowUnlessOpen();
    const auto* bytes = static_cast<const char*>(data);
    const std::size_t written = MoveAll(
        m_path, count,
        [&](std::size_t done, std::size_t left) { return ::write(m_fd, bytes + done, left); },
        kMostBytesAWrite);
    if (written < count) {
        throw FileError(m_path, EIO);  // the system took nothing and gave no reason
    }
}

void File::WriteGather(std::span<const std::string_view> pieces) {
    ThrowUnlessOpen();
    std::size_t piece = 0;
    std::size_t written = 0;  // of the piece
    while (true) {
        // Steps over the finished piece and any empty ones, so that the first vector below has
        // bytes to offer.
        for (; piece < pieces.size() && written == pieces[piece].size(); ++piece) {
            written = 0;
        }
        if (piece == pieces.size()) {
            return;
        }
        iovec vectors[kMostPiecesAWrite];
        std::size_t count = 0;
        // One call is bounded by its bytes, its number of vectors and the pieces left. Only the
        // first piece starts part-way: with 3 bytes of "hello" written, its vector is "lo". The
        // last one is cut to the bytes that remain.
        for (std::size_t bytesLeft = kMostBytesAWrite;
             bytesLeft > 0 && count < kMostPiecesAWrite && piece + count < pieces.size(); ++count) {
            const std::string_view bytes =
                pieces[piece + count].substr(count == 0 ? written : 0, bytesLeft);
            // iovec has no const form; writev only reads from the memory.
            vectors[count] = {const_cast<char*>(bytes.data()), bytes.size()};
            bytesLeft -= bytes.size();
        }
        const ssize_t moved = ::writev(m_fd, vectors, static_cast<int>(count));
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved < 0) {
            throw FileError(m_path, errno);
        }
        // Bytes were offered, so going on after a count of zero could repeat the same call for
        // ever.
        if (moved == 0) {
            throw FileError(m_path, EIO);  // the system took nothing and gave no reason
        }
        // Past the pieces written whole, into the one written in part.
        for (auto left = static_cast<std::size_t>(moved); left > 0;) {
            // For pieces of 4 and 6 bytes and 7 moved: 4 finish the first, 3 go to the second, and
            // the next call starts at its byte 3.
            const std::size_t taken = std::min(left, pieces[piece].size() - written);
            left -= taken;
            written += taken;
            // When the count ends exactly at the end of a piece, the step to the next is left to
            // the loop at the top, which also notices the end of the list.
            if (written == pieces[piece].size() && left > 0) {
                ++piece;
                written = 0;
            }
        }
    }
}

void File::Close() {
    if (m_fd < 0) {
        return;
    }
    // The descriptor is given up before the result is known: Linux frees it even when close fails,
    // and a second close could hit a number that another thread has since been given.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        throw FileError(m_path, errno);
    }
}

std::optional<std::uint64_t> File::RegularFileSize() const {
    struct stat status {};
    // A closed file and a failed fstat give nothing too, so an empty result does not prove a pipe
    // or a device.
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace vesk

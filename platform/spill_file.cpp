/*
 * Keeps a run's temporary data in a nameless file that is reached through its descriptor alone.
 * Small writes gather in a buffer, and a flush hands them to the same append that whole blocks
 * use. An append first claims its range from an atomic counter and then writes there by explicit
 * offset, so appends share no file position. Buffered bytes get their place only when flushed: a
 * block appended meanwhile lies before them.
 */
#include "platform/spill_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_error.h"
#include "platform/move_all.h"

namespace vesk {

namespace {

// mkstemp's file (O_EXCL, mode 0600), unlinked before any signal can end the program.
int MakeNamedAndUnlink(const std::string& directory) {
    std::string path = directory + "/.vesk-spill-XXXXXX";
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    // Saved because unlink may change errno, which the caller reads.
    const int madeError = errno;
    if (fd >= 0) {
        ::unlink(path.c_str());
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = madeError;
    return fd;
}

}  // namespace

std::string TemporaryDirectory(const std::string& given, const char* tmpdir) {
    if (!given.empty()) {
        return given;
    }
    if (tmpdir != nullptr && *tmpdir != '\0') {
        return tmpdir;
    }
    return "/tmp";
}

SpillFile::SpillFile(std::string directory, std::size_t bufferSize)
    : m_directory(std::move(directory)), m_bufferSize(bufferSize) {
    // A file without a name cannot be left behind, even by SIGKILL; file systems without
    // O_TMPFILE get a named one that is unlinked at once.
    m_fd = ::open(m_directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    int madeError = errno;
    // These errors mean that O_TMPFILE itself may be unsupported, so a named file is tried; others
    // are thrown as they are.
    if (m_fd < 0 && (madeError == EOPNOTSUPP || madeError == EISDIR || madeError == EINVAL)) {
        m_fd = MakeNamedAndUnlink(m_directory);
        madeError = errno;
    }
    if (m_fd < 0) {
        throw FileError(m_directory, madeError);
    }
    m_buffer.reserve(m_bufferSize);
}

SpillFile::~SpillFile() {
    ::close(m_fd);
}

void SpillFile::Write(std::string_view bytes) {
    if (m_buffer.size() + bytes.size() > m_bufferSize) {
        Flush();
    }
    // The buffer is empty here: anything in it, plus this many bytes, would have exceeded the
    // limit and been flushed above. So assign loses nothing.
    if (bytes.size() >= m_bufferSize) {
        m_buffer.assign(bytes);
        Flush();
        return;
    }
    m_buffer.append(bytes);
}

void SpillFile::Flush() {
    Append(m_buffer);
    m_buffer.clear();
}

std::uint64_t SpillFile::Append(std::string_view bytes) {
    // Claims the range in one step: of two appends to an empty file, if one of 100 bytes comes
    // first, it gets offset 0 and the other 100.
    const std::uint64_t offset = m_written.fetch_add(bytes.size());
    WriteAt(offset, bytes);
    return offset;
}

void SpillFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    const std::size_t written = MoveAll(
        m_directory, bytes.size(),
        [&](std::size_t done, std::size_t left) {
            return ::pwrite(m_fd, bytes.data() + done, left, static_cast<off_t>(offset + done));
        },
        kMostBytesAWrite);
    if (written < bytes.size()) {
        throw FileError(m_directory, ENOSPC);  // a write that takes nothing: the disk is full
    }
}

std::size_t SpillFile::ReadAt(std::uint64_t offset, std::span<char> into) const {
    return MoveAll(m_directory, into.size(), [&](std::size_t done, std::size_t left) {
        return ::pread(m_fd, into.data() + done, left, static_cast<off_t>(offset + done));
    });
}

}  // namespace vesk

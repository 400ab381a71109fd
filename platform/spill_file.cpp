#include "platform/spill_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_error.h"
#include "platform/move_all.h"

namespace vesk {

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
    std::string path = m_directory + "/.vesk-spill-XXXXXX";
    // No signal may end the program between the file's making and its unlinking.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    m_fd = ::mkostemp(path.data(), O_CLOEXEC);
    const int madeError = errno;
    if (m_fd >= 0) {
        ::unlink(path.c_str());
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
    const std::uint64_t offset = m_written.fetch_add(bytes.size());
    WriteAt(offset, bytes);
    return offset;
}

void SpillFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
    const std::size_t written =
        MoveAll(m_directory, bytes.size(), [&](std::size_t done, std::size_t left) {
            return ::pwrite(m_fd, bytes.data() + done, left, static_cast<off_t>(offset + done));
        });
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

#include "platform/spill_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_error.h"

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
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            throw FileError(m_directory, wrote < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

std::size_t SpillFile::ReadAt(std::uint64_t offset, std::span<char> into) const {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(m_fd, into.data() + done, into.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileError(m_directory, errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace vesk

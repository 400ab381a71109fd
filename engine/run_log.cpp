/*
 * Stamps each entry with the start minute of its run and appends it to one log file. Opening fixes
 * the stamp and the file, so it comes before any write. An open that fails throws nothing itself:
 * the state it leaves makes the first write throw.
 */
#include "engine/run_log.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "platform/file_error.h"

namespace vesk {
namespace {

constexpr const char* kLogsDirectory = "logs";
constexpr const char* kCreateLogsDirectory =
    "create the directory logs/ here: vesk writes its run log there";

bool IsMissing(const char* path) {
    struct stat status {};
    return ::stat(path, &status) != 0 && errno == ENOENT;
}

}  // namespace

CRunLog::CRunLog(Clock clock) : m_clock(clock ? std::move(clock) : Clock(CurrentTime)) {}

std::string CRunLog::MakeTimeStamp(std::int64_t time) {
    return FormatLocalTime(time, "%m-%d-%Y %H-%M");
}

void CRunLog::OpenRunLog(const Notice& onNotice) {
    OpenRunLogAt({}, onNotice);
}

void CRunLog::OpenRunLogAt(const std::string& path, const Notice& onNotice) {
    // Closes an earlier run's log and takes the new time and stamp, which the default file name
    // below needs. It also turns logging off, hence the reset that follows.
    OpenNoRunLog();
    m_bNoLog = false;
    const std::string file =
        path.empty() ? std::string(kLogsDirectory) + "/" + m_strTimeStamp + ".log" : path;
    const auto tell = [&](const std::string& text) {
        if (onNotice) {
            onNotice(text);
        }
    };
    const bool opened = m_logFile.Open(
        file, [&] { tell("waiting for another run writing " + file); },
        [&] {
            // Shared by all logs of the process; the atomic exchange lets just one caller see
            // false and tell.
            static std::atomic<bool> told{false};
            if (!told.exchange(true)) {
                tell(file +
                     ": the file system has no file locks: runs that write this log at "
                     "the same time interleave their entries");
            }
        });
    // ENOENT alone does not prove that logs/ is the missing part, so the directory is checked too.
    // A path given by the caller never gets this hint.
    m_noLogsDirectory =
        path.empty() && !opened && m_logFile.OpenError() == ENOENT && IsMissing(kLogsDirectory);
}

void CRunLog::OpenNoRunLog() {
    m_timeStart = m_clock();
    m_strTimeStamp = MakeTimeStamp(m_timeStart);
    m_logFile.Close();
    m_bNoLog = true;
}

void CRunLog::WriteLog(std::string_view message) {
    if (m_bNoLog) {
        return;
    }
    m_entry.clear();
    m_entry.append(m_strTimeStamp).append(" ").append(message).append("\n");
    WriteEntry(m_entry);
}

void CRunLog::WriteEntry(std::string_view entry) {
    // Tested first because OpenNoRunLog leaves m_noLogsDirectory as the last open set it.
    if (m_bNoLog) {
        return;
    }
    if (m_noLogsDirectory) {
        throw FileError(m_logFile.Path(),
                        std::make_error_code(std::errc::no_such_file_or_directory),
                        kCreateLogsDirectory);
    }
    m_logFile.Append(entry.data(), entry.size());
}

bool CRunLog::HoldsRoomFor(std::size_t bytes) {
    if (m_bNoLog || bytes == 0) {
        return true;
    }
    return !m_noLogsDirectory && m_logFile.TryReserve(bytes);
}

void CRunLog::ReserveFor(std::string_view message) {
    // The two ones are the blank and the line feed: a 16-byte stamp and a 5-byte message reserve
    // 23 bytes.
    m_logFile.Reserve(m_strTimeStamp.size() + 1 + message.size() + 1);
}

void CRunLog::Close() {
    m_logFile.Close();
}

}  // namespace vesk

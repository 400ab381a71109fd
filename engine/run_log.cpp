#include "engine/run_log.h"

#include <utility>

#include "platform/clock.h"

namespace vesk {

CRunLog::CRunLog(Clock clock) : m_clock(clock ? std::move(clock) : Clock(CurrentTime)) {}

std::string CRunLog::MakeTimeStamp(std::int64_t time) {
    return FormatLocalTime(time, "%m-%d-%Y %H-%M");
}

void CRunLog::OpenRunLog(const Notice& onLongWait) {
    OpenRunLogAt({}, onLongWait);
}

void CRunLog::OpenRunLogAt(const std::string& path, const Notice& onLongWait) {
    OpenNoRunLog();
    m_bNoLog = false;
    const std::string file = path.empty() ? "logs/" + m_strTimeStamp + ".log" : path;
    m_logFile.Open(file, [&] {
        if (onLongWait) {
            onLongWait("waiting for another run writing " + file);
        }
    });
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
    m_logFile.Append(m_entry.data(), m_entry.size());
}

void CRunLog::Close() {
    m_logFile.Close();
}

}  // namespace vesk

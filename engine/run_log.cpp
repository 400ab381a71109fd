#include "engine/run_log.h"

#include <utility>

#include "platform/clock.h"

namespace vesk {

CRunLog::CRunLog(Clock clock) : m_clock(clock ? std::move(clock) : Clock(CurrentTime)) {}

std::string CRunLog::MakeTimeStamp(std::int64_t time) {
    return FormatLocalTime(time, "%m-%d-%Y %H-%M");
}

void CRunLog::OpenRunLog(const Notice& onLongWait) {
    m_timeStart = m_clock();
    m_strTimeStamp = MakeTimeStamp(m_timeStart);
    m_logFile.Close();
    const std::string path = "logs/" + m_strTimeStamp + ".log";
    m_logFile.Open(path, [&] {
        if (onLongWait) {
            onLongWait("waiting for another run writing " + path);
        }
    });
}

void CRunLog::WriteLog(std::string_view message) {
    m_entry.clear();
    m_entry.append(m_strTimeStamp).append(" ").append(message).append("\n");
    m_logFile.Append(m_entry.data(), m_entry.size());
}

void CRunLog::Close() {
    m_logFile.Close();
}

}  // namespace vesk

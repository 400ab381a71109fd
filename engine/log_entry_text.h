#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

/// Makes the run log's entries about source lines as the log stores them: the run's stamp, a
/// blank, the message and a line feed. It holds no state that changes, so the deciders can
/// make the entries of their lines side by side while the run's thread only writes them out.
class LogEntryText {
  public:
    /// `numberOffset` turns a line's number in the kept list into the number that the log
    /// shows.
    LogEntryText(std::string_view stamp, std::int64_t numberOffset)
        : m_stamp(stamp), m_numberOffset(numberOffset) {}

    void AppendIgnored(std::string& out, std::int64_t lineNumber, std::string_view line) const;
    void AppendRemoved(std::string& out, std::int64_t lineNumber, std::string_view line) const;
    /// The entry names the dropped line first (`first` under ReplaceFirst), then the one that
    /// stays.
    void AppendDuplicate(std::string& out, std::int64_t lineNumber, std::string_view first,
                         std::string_view second) const;

  private:
    void AppendStart(std::string& out, const char* text, std::int64_t lineNumber) const;

    std::string m_stamp;
    std::int64_t m_numberOffset;
};

}  // namespace vesk

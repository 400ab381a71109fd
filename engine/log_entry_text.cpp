/*
 * Builds the log's entries about source lines by appending to the caller's string: each starts
 * with the same stamp and shifted line number, then gets its own text and a line feed.
 */
#include "engine/log_entry_text.h"

#include <charconv>

#include "engine/log_texts.h"

namespace vesk {

void LogEntryText::AppendStart(std::string& out, const char* text, std::int64_t lineNumber) const {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, lineNumber + m_numberOffset);
    out.append(m_stamp).append(" ").append(text).append(digits, result.ptr);
    out.append(log_text::kLineSeparator);
}

void LogEntryText::AppendIgnored(std::string& out, std::int64_t lineNumber,
                                 std::string_view line) const {
    AppendStart(out, log_text::kIgnoringLine, lineNumber);
    out.append(line).push_back('\n');
}

void LogEntryText::AppendRemoved(std::string& out, std::int64_t lineNumber,
                                 std::string_view line) const {
    AppendStart(out, log_text::kRemovedLine, lineNumber);
    out.append(line).push_back('\n');
}

void LogEntryText::AppendDuplicate(std::string& out, std::int64_t lineNumber,
                                   std::string_view first, std::string_view second) const {
    AppendStart(out, log_text::kSkippingDuplicate, lineNumber);
    out.append(first).append(log_text::kArrow).append(second).push_back('\n');
}

}  // namespace vesk

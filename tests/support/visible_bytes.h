#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vesk::test {

/// `bytes` so that CR, LF, tabs and NUL can be read in a failure message; long runs of one
/// byte are shortened.
inline std::string Visible(std::string_view bytes) {
    std::string shown;
    for (std::size_t position = 0; position < bytes.size(); ++position) {
        const char byte = bytes[position];
        const std::size_t run = std::min(bytes.find_first_not_of(byte, position), bytes.size());
        if (run - position > 8) {
            shown.append("<").append(std::to_string(run - position)).append(" x ");
            shown.append(1, byte).append(">");
            position = run - 1;
            continue;
        }
        switch (byte) {
            case '\r':
                shown += "\\r";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\t':
                shown += "\\t";
                break;
            case '\0':
                shown += "\\0";
                break;
            default:
                shown += byte;
        }
    }
    return shown;
}

}  // namespace vesk::test

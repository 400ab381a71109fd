/*
 * Declares the program's version as numbers and as texts, reached through one accessor. The texts
 * are views, so the characters behind them must outlive the struct.
 */
#pragma once

#include <string_view>

namespace vesk {

/// The version information of the program (resource 1).
struct VersionInfo {
    unsigned fileVersion[4];
    unsigned productVersion[4];
    std::string_view fileVersionText;
    std::string_view productVersionText;
    std::string_view comments;
    std::string_view fileDescription;
    std::string_view internalName;
    std::string_view originalFilename;
    std::string_view productName;
};

const VersionInfo& ProgramVersion();

}  // namespace vesk

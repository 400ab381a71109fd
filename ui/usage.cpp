#include "ui/usage.h"

#include <cstdio>
#include <string_view>

#include "res/version_info.h"

namespace vesk {
namespace {

constexpr std::string_view kUsage =
    R"(Usage: vesk                 open the dialog
       vesk ARGUMENT...     batch mode: run once with the fields the arguments set, then end
       vesk --help | --version

vesk removes duplicate lines from a list. Each argument is tested for these prefixes, in this
order, and each test looks at what the ones before it left:
  S:PATH    the source list           field default "banned.acl"  (empty: "banned.acl")
  D:PATH    the destination file      field default "tamen.acl"   (empty: "tamenka-vulotra.acl")
  I:TEXT    the ignore prefix         field default "#"           (empty: "#")
  F:PATH    the filter file           field default "vesk.ini"    (unreadable or empty: the
                                                                   standard filter file vesk.ini)
  RL        keep the latest line of a group of duplicates, in the first one's place
            (ReplaceLast); the default keeps the first (ReplaceFirst)
Any argument starts batch mode, also one that matches no prefix. Example:
  vesk S:banned.acl D:clean.acl F:rules.ini RL

The run log goes to logs/<MM-DD-YYYY HH-MM>.log below the current directory; logs/ must exist.
Without a display, batch mode runs headless; the dialog needs a display.
Exit status: 0 when the run (or the session) ended normally, 1 when a batch run failed,
2 when the program cannot start (the dialog without a display, or its module missing).
)";

}  // namespace

std::optional<int> HandleInfoArgument(int argc, const char* const* argv) {
    if (argc != 2) {
        return std::nullopt;
    }
    const std::string_view argument = argv[1];
    if (argument == "--help") {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return 0;
    }
    if (argument == "--version") {
        const VersionInfo& version = ProgramVersion();
        std::printf("vesk %.*s\n%.*s\n", static_cast<int>(version.productVersionText.size()),
                    version.productVersionText.data(), static_cast<int>(version.comments.size()),
                    version.comments.data());
        return 0;
    }
    return std::nullopt;
}

}  // namespace vesk

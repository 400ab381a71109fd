#include "ui/command_line.h"

#include <string>
#include <string_view>

namespace vesk {
namespace {

// Removes `prefix` from the start of `text` when it is there.
bool TakePrefix(std::string& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.erase(0, prefix.size());
    return true;
}

}  // namespace

RunSettings ParseCommandLine(int argc, const char* const* argv) {
    RunSettings settings;
    settings.batchMode = argc > 1;
    // The tests are no alternatives: each looks at what the ones before it left.
    for (int i = 1; i < argc; ++i) {
        std::string text(argv[i]);
        if (TakePrefix(text, "S:")) {
            settings.source = text;
        }
        if (TakePrefix(text, "D:")) {
            settings.destination = text;
        }
        if (TakePrefix(text, "I:")) {
            settings.ignore = text;
        }
        if (TakePrefix(text, "F:")) {
            settings.filterFile = text;
        }
        if (text.starts_with("RL")) {
            settings.policy = DuplicatePolicy::ReplaceLast;
        }
    }
    return settings;
}

}  // namespace vesk

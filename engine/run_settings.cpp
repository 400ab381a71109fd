/*
 * Puts defaults in place of a run's empty texts, and tells whether an ignore prefix applies to the
 * run.
 */
#include "engine/run_settings.h"

#include <string_view>
#include <utility>

namespace vesk {
namespace {

void DefaultIfEmpty(std::string& text, std::string_view fallback) {
    if (text.empty()) {
        text = std::string(fallback);
    }
}

}  // namespace

RunSettings WithRunTimeDefaults(RunSettings settings) {
    DefaultIfEmpty(settings.source, kDefaultSource);
    DefaultIfEmpty(settings.destination, kEmptyDestination);
    DefaultIfEmpty(settings.ignore, kDefaultIgnore);
    return settings;
}

std::optional<std::string> IgnorePrefix(const RunSettings& settings) {
    if (settings.exact && !settings.ignoreGiven) {
        return std::nullopt;
    }
    // An empty prefix comes back as an empty string, not as nullopt, unless WithRunTimeDefaults
    // filled it first.
    return settings.ignore;
}

}  // namespace vesk

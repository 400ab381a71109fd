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
    DefaultIfEmpty(settings.source, "banned.acl");
    DefaultIfEmpty(settings.destination, "tamenka-vulotra.acl");
    DefaultIfEmpty(settings.ignore, "#");
    return settings;
}

}  // namespace vesk

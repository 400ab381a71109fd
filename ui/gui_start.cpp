/*
 * Turns RunSettings into a C struct of pointers and integers and back again. The GuiSettings
 * constructor only borrows the texts, while ToRunSettings copies them, so its result stands on its
 * own. The two list the same fields and must change together; a field count taken at compile time
 * stops the build when RunSettings gains or loses one.
 */
#include "ui/gui_start.h"

#include <cstddef>
#include <string>

namespace vesk {
namespace {

// Converts to any field's type, so that `T{AnyField{}, ...}` tells how many fields T has.
struct AnyField {
    template <typename T>
    operator T() const;  // only ever used unevaluated
};

// The number of fields of the aggregate T: the most initialisers that T{...} takes.
template <typename T, typename... Fields>
constexpr std::size_t FieldCount() {
    // Tries one more initialiser each time until T refuses it. For a struct of two fields, one and
    // two are accepted and three are not, so the recursion ends with two Fields and returns 2.
    if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
        return FieldCount<T, Fields..., AnyField>();
    } else {
        return sizeof...(Fields);
    }
}

// A new field of RunSettings must cross too, or the dialog's runs would lose it.
static_assert(FieldCount<RunSettings>() == 21,
              "RunSettings changed: carry every field in VeskGuiSettings, in both conversions "
              "here and in the round-trip test, and raise kGuiStartVersion");

std::int32_t Flag(bool value) {
    return value ? 1 : 0;
}

// Building a std::string from a null pointer is undefined, hence the test.
std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

GuiSettings::GuiSettings(const RunSettings& settings) {
    // Collects one pointer per list, since the C side needs a plain array; the characters stay in
    // `settings`.
    for (const std::string& list : settings.removeLists) {
        m_removeLists.push_back(list.c_str());
    }
    m_settings.source = settings.source.c_str();
    m_settings.destination = settings.destination.c_str();
    m_settings.ignore = settings.ignore.c_str();
    m_settings.filterFile = settings.filterFile.c_str();
    m_settings.policy = static_cast<std::int32_t>(settings.policy);
    m_settings.batchMode = Flag(settings.batchMode);
    m_settings.ignoreGiven = Flag(settings.ignoreGiven);
    m_settings.exact = Flag(settings.exact);
    m_settings.ignoreCase = Flag(settings.ignoreCase);
    // Taken only after the loop, because push_back can move the array. With no lists the pointer
    // may be null, and the count of 0 keeps ToRunSettings from reading it. It points into this
    // object's own vector, so a member-wise copy would still refer to the original's array.
    m_settings.removeLists = m_removeLists.data();
    m_settings.removeListCount = m_removeLists.size();
    m_settings.duplicatesPath = settings.duplicatesPath.c_str();
    m_settings.stats = Flag(settings.stats);
    m_settings.statsPath = settings.statsPath.c_str();
    m_settings.noBanner = Flag(settings.noBanner);
    m_settings.noLog = Flag(settings.noLog);
    m_settings.logPath = settings.logPath.c_str();
    m_settings.quiet = Flag(settings.quiet);
    m_settings.dryRun = Flag(settings.dryRun);
    m_settings.memory = settings.memory;
    m_settings.memoryUnit = static_cast<std::int32_t>(settings.memoryUnit);
    m_settings.tempDir = settings.tempDir.c_str();
}

RunSettings ToRunSettings(const VeskGuiSettings& settings) {
    RunSettings run;
    run.source = Text(settings.source);
    run.destination = Text(settings.destination);
    run.ignore = Text(settings.ignore);
    run.filterFile = Text(settings.filterFile);
    // Compared and not cast, so that a number from the other side cannot become an enum value that
    // no code handles.
    run.policy = settings.policy == static_cast<std::int32_t>(DuplicatePolicy::ReplaceLast)
                     ? DuplicatePolicy::ReplaceLast
                     : DuplicatePolicy::ReplaceFirst;
    // Any value other than 0 counts as set, though Flag writes only 0 and 1.
    run.batchMode = settings.batchMode != 0;
    run.ignoreGiven = settings.ignoreGiven != 0;
    run.exact = settings.exact != 0;
    run.ignoreCase = settings.ignoreCase != 0;
    // Keeps the order and the number of lists; a null entry becomes an empty path and is not
    // dropped.
    for (std::size_t i = 0; i < settings.removeListCount; ++i) {
        run.removeLists.push_back(Text(settings.removeLists[i]));
    }
    run.duplicatesPath = Text(settings.duplicatesPath);
    run.stats = settings.stats != 0;
    run.statsPath = Text(settings.statsPath);
    run.noBanner = settings.noBanner != 0;
    run.noLog = settings.noLog != 0;
    run.logPath = Text(settings.logPath);
    run.quiet = settings.quiet != 0;
    run.dryRun = settings.dryRun != 0;
    run.memory = settings.memory;
    // `memory` crosses as a bare number and means nothing without its unit, so the two must stay
    // paired. MemoryUnit::None arrives through the default branch, together with any number that
    // is no known unit.
    switch (settings.memoryUnit) {
        case static_cast<std::int32_t>(MemoryUnit::Bytes):
            run.memoryUnit = MemoryUnit::Bytes;
            break;
        case static_cast<std::int32_t>(MemoryUnit::Percent):
            run.memoryUnit = MemoryUnit::Percent;
            break;
        default:
            run.memoryUnit = MemoryUnit::None;
    }
    run.tempDir = Text(settings.tempDir);
    return run;
}

}  // namespace vesk

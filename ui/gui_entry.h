#pragma once

// What the program and its window module agree on. The program carries its own static C++
// runtime, the module the shared one that Qt uses, so no C++ object crosses between them: the
// start passes as a C struct of texts and integers, and the program loads only a module that
// speaks its version of that struct.
//
// Each side has process-wide state of its own, set up on its side:
// - the program: the text layer's code page (from the locale, first thing in main), the
//   interrupt-cleanup table with the signal handlers (installed first thing in main), and the
//   C library's locale and standard streams, which both sides share;
// - the module: its own copy of the code page (set from VeskGuiStart::codePage on entry), its
//   own interrupt-cleanup table, whose handlers take the signals over when a run in the module
//   first registers a cleanup, the window layer's application object, display state and
//   resources, and Qt's own globals.
// So a batch run that the module hands back (kNoDisplayForBatchRun) runs in the program under
// the program's handlers, and the program's table holds nothing while a run in the module goes.

#include <cstddef>
#include <cstdint>

extern "C" {

/// A run's settings as they cross: every field of RunSettings (engine/run_settings.h), in its
/// order. Texts end with a NUL byte; a flag is 0 or 1; the policy is DuplicatePolicy's value.
struct VeskGuiSettings {
    const char* source;
    const char* destination;
    const char* ignore;
    const char* filterFile;
    std::int32_t policy;
    std::int32_t batchMode;
    std::int32_t ignoreGiven;
    std::int32_t exact;
    std::int32_t ignoreCase;
    const char* const* removeLists;
    std::size_t removeListCount;
    const char* duplicatesPath;
    std::int32_t stats;
    const char* statsPath;
    std::int32_t noBanner;
    std::int32_t noLog;
    const char* logPath;
    std::int32_t quiet;
    std::int32_t dryRun;
    std::uint64_t memory;
    std::int32_t memoryUnit;  // MemoryUnit's value
    const char* tempDir;
};

/// Everything that the program hands the module.
struct VeskGuiStart {
    const char* programPath;  // argv[0]
    std::int32_t codePage;    // the program's CodePage (platform/code_page.h), from its locale
    VeskGuiSettings settings;
};

/// The module's version of VeskGuiStart; the program calls nothing else of a module whose
/// version differs from its own.
using VeskGuiVersionFunction = std::uint32_t (*)() noexcept;

/// The entry point: shows the dialog and gives the exit status once it has closed (see
/// vesk::kNoDisplayForBatchRun). Nothing is thrown across it.
using VeskGuiRunFunction = int (*)(const VeskGuiStart* start) noexcept;

}  // extern "C"

namespace vesk {

/// The version of VeskGuiStart: raised with every change of its fields or of what they mean.
inline constexpr std::uint32_t kGuiStartVersion = 4;

/// The file name of the window module, and the names of its two exported functions.
inline constexpr const char* kGuiModuleName = "libvesk-gui.so";
inline constexpr const char* kGuiVersionName = "VeskGuiVersion";
inline constexpr const char* kGuiRunName = "VeskGuiRun";

/// The exit status with which the window module hands a batch run back because no display
/// can be reached: the program runs it without a window. The other statuses are the
/// program's own: 0, 1 for a failed batch run, 2 for an interactive start without a display.
inline constexpr int kNoDisplayForBatchRun = 75;

}  // namespace vesk

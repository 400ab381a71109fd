// The program: a batch run without a display runs here, without the window system; the dialog
// and a batch run with a display load the window module.

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/run_memory.h"
#include "platform/code_page.h"
#include "platform/display.h"
#include "platform/interrupt_cleanup.h"
#include "platform/memory_cap.h"
#include "platform/standard_streams.h"
#include "ui/command_line.h"
#include "ui/console_host.h"
#include "ui/gui_module.h"
#include "ui/usage.h"

namespace {

// Less than any run needs, more than the C++ runtime's reserve of exceptions.
constexpr std::size_t kRoomToStart = std::size_t{1} << 20;

// The standard stream that the run would read or write though the program was started with it
// closed; nothing when it needs neither.
const char* ClosedStreamOfTheRun(const vesk::RunSettings& settings,
                                 const vesk::ClosedStandardStreams& closed) {
    if (closed.input && vesk::NamesStandardInput(settings.source)) {
        return "standard input";
    }
    if (closed.output && vesk::NamesStandardOutput(settings.destination)) {
        return "standard output";
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    vesk::InterruptCleanup::InstallHandlers();
    const vesk::ClosedStandardStreams closed = vesk::OpenClosedStandardStreams();
    // The run's threads allocate little, and only while they start; an arena of the C library
    // for each of them would reserve 64 MiB of address space, which `ulimit -v` counts.
    ::mallopt(M_ARENA_MAX, 1);
    vesk::SetCodePageFromLocale();
    const vesk::CommandLine line = vesk::ParseCommandLine(argc, argv);
    if (line.action != vesk::CommandLineAction::Run) {
        return vesk::AnswerCommandLine(line);
    }
    const vesk::RunSettings& settings = line.settings;
    if (const char* stream = ClosedStreamOfTheRun(settings, closed)) {
        std::fprintf(stderr, "vesk: %s is closed\n", stream);
        return 1;
    }
    // Where the address space leaves the C++ runtime no room for its reserve of exceptions, the
    // first allocation that fails would abort the program: a run that cannot have this much
    // fails at once, as out of memory.
    void* volatile room = std::malloc(kRoomToStart);  // volatile: not to be left out
    if (room != nullptr) {
        std::free(room);
    } else {
        std::fprintf(stderr, "vesk: %s: out of memory\n",
                     vesk::WithRunTimeDefaults(settings).source.c_str());
        return 1;
    }
    if (settings.memoryUnit != vesk::MemoryUnit::None) {
        if (const std::optional<std::string> problem =
                vesk::MemoryCapProblem(settings, vesk::PhysicalMemoryOfThisMachine())) {
            std::fprintf(stderr, "vesk: %s\n", problem->c_str());
            return 2;
        }
    }
    if (!vesk::DisplayFromEnvironment().Any()) {
        if (settings.batchMode) {
            return vesk::RunBatchInConsole(line);
        }
        std::fputs(vesk::NoDisplayMessage().c_str(), stderr);
        return 2;
    }
    if (const std::optional<int> status =
            vesk::RunWithWindow(settings, argc > 0 ? argv[0] : "vesk")) {
        return *status;
    }
    return vesk::RunBatchInConsole(line);
}

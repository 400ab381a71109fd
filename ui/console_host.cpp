#include "ui/console_host.h"

#include <cstdio>
#include <new>

#include "engine/run.h"
#include "engine/run_log.h"
#include "platform/file_error.h"

namespace vesk {
namespace {

void WriteLine(const std::string& first, const std::string& second) {
    std::fprintf(stderr, "%s: %s\n", first.c_str(), second.c_str());
    std::fflush(stderr);
}

}  // namespace

void ConsoleObserver::ShowFilterWarning(const std::string& caption, const std::string& text) {
    WriteLine(caption, text);
}

void ConsoleObserver::ShowOverflowWarning(const std::string& title, const std::string& text) {
    WriteLine(title, text);
}

int RunBatchInConsole(const RunSettings& settings) {
    const RunSettings run = WithRunTimeDefaults(settings);
    ConsoleObserver observer;
    CRunLog log;
    try {
        RunDedup(run, observer, log);
    } catch (const FileError& error) {
        WriteLine("vesk", error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        WriteLine("vesk", run.source + ": out of memory");
        return 1;
    }
    return 0;
}

}  // namespace vesk

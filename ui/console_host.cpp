#include "ui/console_host.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "engine/run.h"
#include "engine/run_log.h"

namespace vesk {
namespace {

void WriteLine(const std::string& first, const std::string& second) {
    std::fprintf(stderr, "%s: %s\n", first.c_str(), second.c_str());
    std::fflush(stderr);
}

}  // namespace

ConsoleObserver::ConsoleObserver(bool onTerminal) {
    if (onTerminal) {
        m_progress.emplace(STDERR_FILENO);
    }
}

void ConsoleObserver::ShowFilterWarning(const std::string& caption, const std::string& text) {
    WriteLine(caption, text);
}

void ConsoleObserver::ShowOverflowWarning(const std::string& title, const std::string& text) {
    if (m_progress) {
        m_progress->Erase();
    }
    WriteLine(title, text);
}

void ConsoleObserver::ShowNotice(const std::string& text) {
    if (m_progress) {
        m_progress->Erase();
    }
    WriteLine("vesk", text);
}

void ConsoleObserver::OnProgress(const RunProgress& progress) {
    m_latest = progress;
    if (m_progress) {
        m_progress->Update(progress);
    }
}

void ConsoleObserver::Finish(const std::string& destination) {
    if (!m_progress) {
        return;
    }
    if (destination.empty()) {
        m_progress->Erase();
    } else {
        m_progress->Finish(m_latest, destination);
    }
}

int RunBatchInConsole(const RunSettings& settings) {
    // What the run itself does not catch (memory for the settings or the progress line) ends
    // the run all the same, never the program.
    try {
        const RunSettings run = WithRunTimeDefaults(settings);
        ConsoleObserver observer(::isatty(STDERR_FILENO) == 1);
        CRunLog log;
        if (const std::optional<std::string> failure =
                TryRunDedup(run, observer, log, TuningForThisMachine())) {
            observer.Finish({});
            WriteLine("vesk", *failure);
            return 1;
        }
        observer.Finish(run.destination);
        return 0;
    } catch (const std::exception& error) {
        WriteLine("vesk", error.what());
        return 1;
    }
}

}  // namespace vesk

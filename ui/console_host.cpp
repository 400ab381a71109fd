/*
 * Runs a batch on the console and reports it on standard error. RunBatchInConsole fills in the
 * settings, hands a ConsoleObserver to TryRunDedup and turns the result into an exit status. The
 * observer's callbacks share two fields: m_progress, which is empty when no progress line is
 * wanted, and m_latest, which carries the newest counts to the summary and the statistics. Finish
 * has to come before any closing WriteLine, because WriteLine does not erase the progress line.
 */
#include "ui/console_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "engine/run.h"
#include "engine/run_log.h"
#include "engine/run_stats.h"
#include "engine/run_tuning.h"
#include "platform/standard_streams.h"

namespace vesk {
namespace {

// Both texts go in as arguments of a fixed format, so a '%' in a path prints as it stands.
void WriteLine(const std::string& first, const std::string& second) {
    std::fprintf(stderr, "%s: %s\n", first.c_str(), second.c_str());
    std::fflush(stderr);
}

// The warning about an argument that is no option and matches no prefix.
std::string IgnoredArgumentWarning(const std::string& argument) {
    return "ignoring argument '" + argument + "': it is none of S:, D:, I:, F:, RL";
}

}  // namespace

// Without progress m_progress stays empty, so each use of it below tests it first.
ConsoleObserver::ConsoleObserver(bool showProgress) {
    if (showProgress) {
        m_progress.emplace(STDERR_FILENO);
    }
}

void ConsoleObserver::Say(const std::string& line) {
    if (m_progress) {
        m_progress->Erase();
    }
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void ConsoleObserver::ShowFilterWarning(const std::string& caption, const std::string& text) {
    Say(caption + ": " + text);
}

void ConsoleObserver::ShowOverflowWarning(const std::string& title, const std::string& text) {
    Say(title + ": " + text);
}

// `error` is an errno value, which strerror turns into the reason.
void ConsoleObserver::OnStandardFilterInstead(const std::string& path, int error) {
    Say("vesk: " + path + ": " + std::strerror(error) + "; using the standard filter");
}

void ConsoleObserver::ShowNotice(const std::string& text) {
    Say("vesk: " + text);
}

void ConsoleObserver::OnSpoolingSource(const std::string& source, const std::string& directory) {
    // A note for the person watching: the copy takes a while before any progress shows.
    if (m_progress) {
        Say("vesk: copying " + (NamesStandardInput(source) ? "standard input" : source) +
            " to a temporary file in " + directory + ", to read it more than once");
    }
}

void ConsoleObserver::OnProgress(const RunProgress& progress) {
    m_latest = progress;
    if (m_progress) {
        m_progress->Update(progress);
    }
}

// Stores the closing counts without drawing them; Finish and Counts() would otherwise work from
// the last OnProgress report.
void ConsoleObserver::OnFinished(const RunProgress& counts) {
    m_latest = counts;
}

void ConsoleObserver::Finish(const std::optional<std::string>& outcome) {
    if (!m_progress) {
        return;
    }
    if (outcome) {
        m_progress->Finish(m_latest, *outcome);
    } else {
        m_progress->Erase();
    }
}

int RunBatchInConsole(const CommandLine& line) {
    for (const std::string& argument : line.unmatched) {
        WriteLine("vesk", IgnoredArgumentWarning(argument));
    }
    // What the run itself does not catch (memory for the settings or the progress line) ends
    // the run all the same, never the program.
    try {
        const RunSettings run = WithRunTimeDefaults(line.settings);
        ConsoleObserver observer(!run.quiet && ::isatty(STDERR_FILENO) == 1);
        CRunLog log;
        // A steady clock, so setting the system time during the run cannot distort the elapsed
        // time.
        const auto start = std::chrono::steady_clock::now();
        if (const std::optional<RunFailure> failure =
                TryRunDedup(run, observer, log, TuningForThisMachine())) {
            // The progress line goes first even for a quiet failure, which then leaves only its
            // status.
            observer.Finish(std::nullopt);
            if (!failure->quiet) {
                WriteLine("vesk", failure->message);
            }
            return failure->status;
        }
        observer.Finish(run.dryRun ? "dry run, nothing written" : run.destination + " written");
        // The run is over by now, so a failure here gives 1 although the summary has already been
        // shown.
        if (const std::optional<std::string> failure =
                TryWriteRunStats(run, observer.Counts(), start)) {
            WriteLine("vesk", *failure);
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        // The observer is local to the try block, so it is already destroyed when this line is
        // written.
        WriteLine("vesk", error.what());
        return 1;
    }
}

}  // namespace vesk

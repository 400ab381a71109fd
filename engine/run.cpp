#include "engine/run.h"

#include <signal.h>

#include <algorithm>
#include <new>

#include "engine/banner.h"
#include "engine/batch_pipeline.h"
#include "engine/dedup_pass.h"
#include "engine/filter_rules.h"
#include "engine/line_batch.h"
#include "engine/log_texts.h"
#include "engine/partitioned_run.h"
#include "engine/run_memory.h"
#include "platform/atomic_file.h"
#include "platform/file_error.h"
#include "platform/memory_cap.h"
#include "platform/standard_streams.h"
#include "platform/thread.h"

namespace vesk {

void LoadRuleList(const RunSettings& settings, RunObserver& observer, CRunLog& log,
                  CLineReader& filterReader, TextArray& ruleList) {
    if (settings.exact) {
        log.WriteLog(log_text::kExactNoFilterFile);
        return;
    }
    const std::string& path = settings.filterFile;
    filterReader.SetWarningHandler([&observer](const std::string& title, const std::string& text) {
        observer.ShowOverflowWarning(title, text);
    });
    int pathError = 0;
    const FilterSource source = OpenFilterFile(filterReader, path, &pathError);
    if (source != FilterSource::NamedFile && settings.batchMode && !path.empty() &&
        path != kStandardFilterFile) {
        observer.OnStandardFilterInstead(path, pathError);
    }
    switch (source) {
        case FilterSource::NamedFile:
            log.WriteLog(std::string(log_text::kReadingFilterFile) + path +
                         log_text::kReadingFilterFileEnd);
            ReadRuleList(filterReader, ruleList);
            log.WriteLog(log_text::kFilterFileOk);
            break;
        case FilterSource::StandardFile:
            log.WriteLog(log_text::kReadingStandardFilterFile);
            ReadRuleList(filterReader, ruleList);
            break;
        case FilterSource::NoneOpened:
            if (!settings.batchMode) {
                observer.ShowFilterWarning(log_text::kFilterWarningCaption,
                                           log_text::kFilterWarningText);
            }
            log.WriteLog(log_text::kFilterFileError);
            break;
    }
}

void ReadRemovalLists(const RunSettings& settings, RunObserver& observer, CRunLog& log,
                      RemovalList& removal) {
    for (const std::string& path : settings.removeLists) {
        CLineReader reader(kReaderBufferSize, SourceGrammar(settings));
        reader.SetWarningHandler([&observer](const std::string& title, const std::string& text) {
            observer.ShowOverflowWarning(title, text);
        });
        if (!reader.Open(path)) {
            throw FileError(path, reader.OpenError());
        }
        log.WriteLog(log_text::kReadingRemoveList + path + log_text::kReadingFilterFileEnd);
        removal.Read(reader);
    }
}

namespace {

// Halves the threads of a tuning that the system could not start: the deciders first, down to
// none, then the form workers. False when no thread is left to give up.
bool WithFewerThreads(RunTuning& tuning) {
    if (tuning.deciders > 0) {
        tuning.deciders /= 2;
        return true;
    }
    if (tuning.formWorkers > 1) {
        tuning.formWorkers /= 2;
        return true;
    }
    return false;
}

// Feeds the source to the pass in batches, and tells the observer how far it has come after
// each. A large regular file, or a pipe, is read ahead, and its lines decided, on other threads
// (a run that stops early interrupts a read that waits for the pipe); else all goes in step
// with the run, as it does when the system cannot start even two threads.
RunProgress ReadSource(CLineReader& sourceReader, const RuleSet& rules, DedupPass& pass,
                       RunObserver& observer, const RunTuning& chosen) {
    RunProgress progress;
    progress.sourceSize = sourceReader.FileSize();
    const auto handle = [&](LineBatch& batch, bool decideHere) {
        if (decideHere) {
            pass.DecideInStep(batch);
        }
        pass.Handle(batch);
        batch.RethrowReadError();
        progress.linesRead += batch.Size();
        progress.bytesRead += batch.Bytes();
        progress.duplicates = pass.Duplicates();
        progress.ignored = pass.Ignored();
        progress.removed = pass.Removed();
        progress.split = pass.Split();
        observer.OnProgress(progress);
    };
    RunTuning tuning = chosen;
    // A source of unknown size (a pipe) may be long.
    const bool readAhead = tuning.parallelFrom != kNeverParallel &&
                           (!progress.sourceSize || *progress.sourceSize >= tuning.parallelFrom);
    if (readAhead) {
        std::optional<BatchPipeline> pipeline;
        do {
            // Without decider threads the run's thread decides each batch itself.
            pass.MakeDeciders(std::max(tuning.deciders, 1u), progress.sourceSize);
            try {
                pipeline.emplace(sourceReader, rules, pass, tuning.formWorkers,
                                 tuning.deciders > 0);
            } catch (const ThreadStartError&) {
            }
        } while (!pipeline && WithFewerThreads(tuning));
        if (pipeline) {
            while (LineBatch* batch = pipeline->Next()) {
                handle(*batch, tuning.deciders == 0);
            }
            return progress;
        }
    }
    pass.MakeDeciders(1, progress.sourceSize);
    LineBatch batch;
    batch.SetParts(1);
    do {
        batch.Fill(sourceReader);
        batch.ComputeForms(rules);
        handle(batch, true);
    } while (!batch.ReachedEnd());
    return progress;
}

// The partitions of a run that would pass its memory cap in memory (--memory, else the
// default cap); nothing for a run in memory. Only a source that can be read again is
// partitioned.
std::optional<unsigned> PartitionBits(const RunSettings& settings, const CLineReader& source,
                                      const RunTuning& tuning) {
    const std::optional<std::uint64_t> size = source.FileSize();
    if (!size || NamesStandardInput(settings.source)) {
        return std::nullopt;
    }
    if (tuning.partitionBits) {
        return tuning.partitionBits;
    }
    const std::optional<std::uint64_t> physical =
        settings.memoryUnit == MemoryUnit::Percent ? PhysicalMemoryOfThisMachine() : std::nullopt;
    const std::optional<std::uint64_t> defaultCap =
        settings.memoryUnit == MemoryUnit::None ? DefaultMemoryCapOfThisProcess() : std::nullopt;
    const RunMemoryCaps caps =
        MemoryCapsOfRun(settings, physical, defaultCap, ThisProcessMemoryLimits());
    if (FitsInMemory(*size, settings.policy, tuning.formWorkers + tuning.deciders, caps)) {
        return std::nullopt;
    }
    // Where the partitions' own estimate would keep the run whole, two are the fewest.
    return PartitionBitsForCap(*size, caps.Tighter()).value_or(1);
}

// Where a dry run writes what it would have written.
constexpr const char* kNowhere = "/dev/null";

void OpenRunLog(const RunSettings& settings, RunObserver& observer, CRunLog& log) {
    if (settings.noLog) {
        log.OpenNoRunLog();
        return;
    }
    log.OpenRunLogAt(settings.logPath,
                     [&observer](const std::string& text) { observer.ShowNotice(text); });
}

// Closes the run log when the run leaves on an error. That error is the one to report: the
// log's own failure to close would hide it.
class LogClosedOnFailure {
  public:
    explicit LogClosedOnFailure(CRunLog& log) : m_log(log) {}
    ~LogClosedOnFailure() {
        try {
            m_log.Close();
        } catch (const FileError&) {
        }
    }
    LogClosedOnFailure(const LogClosedOnFailure&) = delete;
    LogClosedOnFailure& operator=(const LogClosedOnFailure&) = delete;

  private:
    CRunLog& m_log;
};

}  // namespace

void RunDedup(const RunSettings& settings, RunObserver& observer, CRunLog& log,
              const RunTuning& tuning) {
    OpenRunLog(settings, observer, log);
    // The log is held by one run at a time: another run, in this program or another, must not
    // wait for it once this run has ended.
    const LogClosedOnFailure closing(log);
    const std::optional<std::string> ignore = IgnorePrefix(settings);
    log.WriteLog(log_text::kSettings + settings.source + log_text::kSettingsDestination +
                 settings.destination + log_text::kSettingsIgnore + ignore.value_or(""));
    log.WriteLog(settings.policy == DuplicatePolicy::ReplaceFirst ? log_text::kReplaceFirst
                                                                  : log_text::kReplaceLast);

    // The kept lines go to a temporary file that replaces the destination only at the end, so
    // the destination is never lost to a failed run, even when it names the source. A device,
    // a FIFO or standard output cannot be replaced; it gets the kept lines at the end.
    AtomicFile destinationFile(settings.dryRun ? kNowhere : settings.destination);

    CLineReader filterReader(kReaderBufferSize);
    TextArray ruleList;
    LoadRuleList(settings, observer, log, filterReader, ruleList);

    const RuleSet rules(ruleList, settings.exact ? Matching::Exact : Matching::Filtered,
                        settings.ignoreCase ? LetterCase::Ignored : LetterCase::Significant);
    RemovalList removal(rules);
    ReadRemovalLists(settings, observer, log, removal);
    std::optional<AtomicFile> duplicatesFile;
    DedupPass pass(rules, ignore, settings.policy, tuning.keptInMemory, log, destinationFile,
                   observer);
    pass.SetRemovalList(removal);
    if (!settings.duplicatesPath.empty()) {
        pass.SetDuplicatesFile(
            duplicatesFile.emplace(settings.dryRun ? kNowhere : settings.duplicatesPath));
    }
    if (!settings.noBanner) {
        pass.Keep(kBannerLine1);
        pass.Keep(kBannerLine2);
    }
    CLineReader sourceReader(kReaderBufferSize, tuning.readChunks, SourceGrammar(settings));
    if (!sourceReader.Open(settings.source)) {
        // The entry stays the run's last; the destination keeps what it held.
        log.WriteLog(log_text::kSourceNotOpened);
        throw FileError(settings.source, sourceReader.OpenError());
    }
    log.WriteLog(log_text::kStarting);
    const std::optional<unsigned> bits = PartitionBits(settings, sourceReader, tuning);
    RunProgress counts;
    if (bits) {
        counts = RunPartitioned({settings, rules, removal, ignore, log, destinationFile,
                                 duplicatesFile ? &*duplicatesFile : nullptr, observer},
                                sourceReader, *bits);
    } else {
        counts = ReadSource(sourceReader, rules, pass, observer, tuning);
    }
    counts.sourceBytes = sourceReader.BytesRead();
    sourceReader.Close();

    if (!bits) {
        pass.WriteKept();
    }
    // Once the destination is replaced the run cannot be undone: the last entry then needs no
    // more room, and what fails still says that the destination is new.
    log.ReserveFor(log_text::kFinish);
    destinationFile.Commit();
    try {
        if (duplicatesFile) {
            duplicatesFile->Commit();
        }
        log.WriteLog(log_text::kFinish);
        log.Close();
    } catch (const FileError& error) {
        throw FileError(error.Path(), error.code(), "the destination was written");
    }
    counts.bytesWritten = destinationFile.BytesWritten();
    observer.OnFinished(counts);
}

std::optional<RunFailure> TryRunDedup(const RunSettings& settings, RunObserver& observer,
                                      CRunLog& log, const RunTuning& tuning) {
    try {
        RunDedup(settings, observer, log, tuning);
    } catch (const FileError& error) {
        const bool pipeClosed = error.code() == std::errc::broken_pipe &&
                                error.Path() == settings.destination &&
                                NamesStandardOutput(settings.destination);
        return RunFailure{error.what(), pipeClosed ? 128 + SIGPIPE : 1, pipeClosed};
    } catch (const std::bad_alloc&) {
        return RunFailure{settings.source + ": out of memory"};
    } catch (const std::exception& error) {
        // A thread that could not be started, or a failure of the system that no file caused.
        return RunFailure{error.what()};
    }
    return std::nullopt;
}

}  // namespace vesk

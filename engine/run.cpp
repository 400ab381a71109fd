#include "engine/run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "engine/banner.h"
#include "engine/batch_pipeline.h"
#include "engine/dedup_pass.h"
#include "engine/filter_rules.h"
#include "engine/line_batch.h"
#include "engine/log_texts.h"
#include "engine/partitioned_run.h"
#include "engine/run_memory.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/memory_cap.h"
#include "platform/peak_memory.h"
#include "platform/source_spool.h"
#include "platform/spill_file.h"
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

// Gives up threads of a tuning that the system could not start: first the form workers that
// share other workers' batches, then half the deciders at a time, down to none, then half the
// form workers. False when no thread is left to give up.
bool WithFewerThreads(RunTuning& tuning) {
    if (tuning.ruleFormWorkers > tuning.formWorkers) {
        tuning.ruleFormWorkers = tuning.formWorkers;
        return true;
    }
    if (tuning.deciders > 0) {
        tuning.deciders /= 2;
        return true;
    }
    if (tuning.formWorkers > 1) {
        tuning.formWorkers /= 2;
        tuning.ruleFormWorkers = std::min(tuning.ruleFormWorkers, tuning.formWorkers);
        return true;
    }
    return false;
}

// The form workers of a run: more where a filter's rules make the forms costly.
unsigned FormWorkers(const RunTuning& tuning, bool withRules) {
    return withRules ? std::max(tuning.ruleFormWorkers, tuning.formWorkers) : tuning.formWorkers;
}

// Ends the run in memory of a source that can be read only once when the run passes the
// default cap: it cannot go on in partitions, and the system would end it without a word.
class CapWatch {
  public:
    CapWatch(const std::string& source, const RunMemoryCaps& caps)
        : m_source(source), m_caps(caps) {}

    // Asks the system after every few megabytes that the run has read, `bytesRead` so far.
    void Check(std::uint64_t bytesRead) {
        if (bytesRead - m_checkedAt < kCheckEvery) {
            return;
        }
        m_checkedAt = bytesRead;
        const std::optional<MemoryInUse> now = MemoryInUseNow();
        if (now && (Passes(now->resident, m_caps.resident) ||
                    Passes(now->addressSpace, m_caps.addressSpace))) {
            Refuse();
        }
    }

    // Ends the run: the list does not fit under the cap.
    [[noreturn]] void Refuse() const {
        const std::uint64_t cap = *m_caps.Tighter();
        throw std::runtime_error(
            m_source + ": the list does not fit in memory (cap " +
            SizeText(std::max<std::uint64_t>(cap >> 20, 1) << 20) +
            "); give --memory=SIZE to copy it to a temporary file and run it in partitions");
    }

  private:
    static bool Passes(std::uint64_t bytes, std::optional<std::uint64_t> cap) {
        return cap && bytes > *cap;
    }

    std::string m_source;
    RunMemoryCaps m_caps;
    static constexpr std::uint64_t kCheckEvery = std::uint64_t{4} << 20;
    std::uint64_t m_checkedAt = 0;
};

// Feeds the source to the pass in batches, and tells the observer how far it has come after
// each. A large regular file, or a pipe, is read ahead, and its lines decided, on other threads
// (a run that stops early interrupts a read that waits for the pipe); else all goes in step
// with the run, as it does when the system cannot start even two threads.
RunProgress ReadSource(CLineReader& sourceReader, const RuleSet& rules, DedupPass& pass,
                       RunObserver& observer, const RunTuning& chosen, CapWatch* watch) {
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
        if (watch != nullptr) {
            watch->Check(progress.bytesRead);
        }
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
                pipeline.emplace(sourceReader, rules, pass, FormWorkers(tuning, rules.HasRules()),
                                 tuning.formWorkers, tuning.deciders > 0);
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
        batch.ComputeForms(rules, pass.IgnorePrefix());
        handle(batch, true);
    } while (!batch.ReachedEnd());
    return progress;
}

// The caps of a run: --memory's, else the default cap, and the address space's limit.
RunMemoryCaps CapsOfRun(const RunSettings& settings) {
    const std::optional<std::uint64_t> physical =
        settings.memoryUnit == MemoryUnit::Percent ? PhysicalMemoryOfThisMachine() : std::nullopt;
    const std::optional<std::uint64_t> defaultCap =
        settings.memoryUnit == MemoryUnit::None ? DefaultMemoryCapOfThisProcess() : std::nullopt;
    return MemoryCapsOfRun(settings, physical, defaultCap, ThisProcessMemoryLimits());
}

// The memory that `work` took and still holds, as far as the system tells.
template <typename Work>
HeldMemory MemoryTakenBy(Work work) {
    const std::optional<MemoryInUse> before = MemoryInUseNow();
    work();
    const std::optional<MemoryInUse> after = MemoryInUseNow();
    if (!before || !after) {
        return {};
    }
    const auto growth = [](std::uint64_t from, std::uint64_t to) {
        return to > from ? to - from : 0;
    };
    return {growth(before->resident, after->resident),
            growth(before->addressSpace, after->addressSpace)};
}

// The threads of a run in memory that hold batches and stacks of their own: its form workers,
// as many as a filter with rules takes, and its deciders.
unsigned HoldingThreads(const RunTuning& tuning) {
    return FormWorkers(tuning, true) + tuning.deciders;
}

// The partitions of a run over `size` bytes that would pass its caps in memory beside what it
// holds already; nothing for a run in memory.
std::optional<unsigned> PartitionBits(std::uint64_t size, const RunTuning& tuning,
                                      const RunMemoryCaps& caps, const HeldMemory& held) {
    if (tuning.partitionBits) {
        return tuning.partitionBits;
    }
    if (FitsInMemory(size, HoldingThreads(tuning), caps, held)) {
        return std::nullopt;
    }
    // A run that does not fit has a cap, so the fallback of two partitions is only a default.
    return PartitionBitsForCap(size, caps.Tighter()).value_or(1);
}

// Whether the source is copied to a temporary file before the run, since the run may need to
// read it more than once, which standard input and a pipe cannot give: a pipe under --memory,
// which may pass its cap, and standard input under --memory, or where it is a file whose run
// passes the cap in memory.
bool CopiedFirst(const RunSettings& settings, const RunTuning& tuning, const RunMemoryCaps& caps,
                 const HeldMemory& held) {
    const bool given = settings.memoryUnit != MemoryUnit::None;
    const bool standardInput = NamesStandardInput(settings.source);
    struct stat status {};
    if ((standardInput ? ::fstat(STDIN_FILENO, &status)
                       : ::stat(settings.source.c_str(), &status)) != 0) {
        return given && standardInput;  // else the source's opening says what is wrong
    }
    if (!S_ISREG(status.st_mode)) {
        return given;
    }
    return standardInput && (given || !FitsInMemory(static_cast<std::uint64_t>(status.st_size),
                                                    HoldingThreads(tuning), caps, held));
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
    // What the lists take counts against the cap as the index does.
    const HeldMemory held = settings.removeLists.empty() ? HeldMemory{} : MemoryTakenBy([&] {
        ReadRemovalLists(settings, observer, log, removal);
    });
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
    // A source that is copied first is opened once, by the copy: a pipe cannot be opened again.
    const RunMemoryCaps caps = CapsOfRun(settings);
    const bool copied = CopiedFirst(settings, tuning, caps, held);
    File copiedSource;
    if (!(copied ? copiedSource.OpenForReading(settings.source)
                 : sourceReader.Open(settings.source))) {
        // The entry stays the run's last; the destination keeps what it held.
        log.WriteLog(log_text::kSourceNotOpened);
        throw FileError(settings.source,
                        copied ? copiedSource.OpenError() : sourceReader.OpenError());
    }
    log.WriteLog(log_text::kStarting);
    std::optional<SourceSpool> spool;
    RunSettings fromSpool;
    if (copied) {
        const std::string directory = TemporaryDirectory(settings.tempDir, std::getenv("TMPDIR"));
        observer.OnSpoolingSource(settings.source, directory);
        spool.emplace(copiedSource, directory);
        copiedSource.Close();
        if (!sourceReader.Open(spool->Path())) {
            throw FileError(directory, sourceReader.OpenError());
        }
        fromSpool = settings;
        fromSpool.source = spool->Path();  // where the run in partitions reads it again
    }
    // Standard input and a pipe that were not copied run in memory; under the default cap the
    // run ends when it passes the cap, before the system ends it.
    const std::optional<std::uint64_t> size = sourceReader.FileSize();
    const bool readOnce = !spool && (!size || NamesStandardInput(settings.source));
    const std::optional<unsigned> bits =
        readOnce || !size ? std::nullopt : PartitionBits(*size, tuning, caps, held);
    std::optional<CapWatch> watch =
        readOnce && caps.Tighter() ? std::optional<CapWatch>(std::in_place, settings.source, caps)
                                   : std::nullopt;
    RunProgress counts;
    if (bits) {
        counts =
            RunPartitioned({spool ? fromSpool : settings, rules, removal, ignore, log,
                            destinationFile, duplicatesFile ? &*duplicatesFile : nullptr, observer},
                           sourceReader, *bits, caps.Tighter().value_or(kLeastMemoryCap), tuning);
    } else {
        try {
            counts =
                ReadSource(sourceReader, rules, pass, observer, tuning, watch ? &*watch : nullptr);
        } catch (const std::bad_alloc&) {
            // Under an address-space limit the system may refuse a table's growth before the
            // next check sees the cap passed: the list does not fit all the same.
            if (!watch) {
                throw;
            }
            watch->Refuse();
        }
    }
    counts.sourceBytes = sourceReader.BytesRead();
    sourceReader.Close();

    if (!bits) {
        // The threads that made the forms and decided the lines are free by then.
        pass.WriteKept(tuning.deciders > 0 ? tuning.formWorkers + tuning.deciders : 0);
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

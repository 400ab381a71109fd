#include "engine/run.h"

#include <algorithm>
#include <thread>

#include "engine/banner.h"
#include "engine/batch_pipeline.h"
#include "engine/dedup_pass.h"
#include "engine/filter_rules.h"
#include "engine/line_batch.h"
#include "engine/log_texts.h"
#include "platform/atomic_file.h"
#include "platform/file_error.h"

namespace vesk {

void LoadRuleList(const RunSettings& settings, RunObserver& observer, CRunLog& log,
                  CLineReader& filterReader, TextArray& ruleList) {
    const std::string& path = settings.filterFile;
    filterReader.SetWarningHandler([&observer](const std::string& title, const std::string& text) {
        observer.ShowOverflowWarning(title, text);
    });
    switch (OpenFilterFile(filterReader, path)) {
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

namespace {

// Sources from this size on are read ahead on other threads; smaller ones are not worth them.
// Only regular files qualify: a pipe could keep a reading thread waiting after the run ended.
constexpr std::uint64_t kReadAheadFrom = 1 << 20;

unsigned FormWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, 4u);
}

// Feeds the source to the pass in batches, the first of which sizes the pass's tables, and
// tells the observer how far it has come after each.
void ReadSource(CLineReader& sourceReader, const RuleSet& rules, DedupPass& pass,
                RunObserver& observer) {
    RunProgress progress;
    progress.sourceSize = sourceReader.FileSize();
    const std::optional<std::uint64_t>& sourceSize = progress.sourceSize;
    std::int64_t lineNumber = 2;
    const auto handle = [&](const LineBatch& batch) {
        if (lineNumber == 2 && sourceSize && batch.Bytes() > 0) {
            const double linesPerByte = static_cast<double>(batch.Size()) / batch.Bytes();
            pass.Reserve(static_cast<std::uint64_t>(linesPerByte * *sourceSize * 1.05) + 16,
                         *sourceSize);
        }
        pass.Handle(batch, lineNumber);
        lineNumber += static_cast<std::int64_t>(batch.Size());
        batch.RethrowReadError();
        progress.linesRead += batch.Size();
        progress.bytesRead += batch.Bytes();
        progress.duplicates = pass.Duplicates();
        progress.ignored = pass.Ignored();
        observer.OnProgress(progress);
    };
    if (sourceSize && *sourceSize >= kReadAheadFrom) {
        BatchPipeline pipeline(sourceReader, rules, FormWorkers());
        while (const LineBatch* batch = pipeline.Next()) {
            handle(*batch);
        }
        return;
    }
    LineBatch batch;
    do {
        batch.Fill(sourceReader);
        batch.ComputeForms(rules);
        handle(batch);
    } while (!batch.ReachedEnd());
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

void RunDedup(const RunSettings& settings, RunObserver& observer, CRunLog& log) {
    log.OpenRunLog();
    // The log is held by one run at a time: another run, in this program or another, must not
    // wait for it once this run has ended.
    const LogClosedOnFailure closing(log);
    log.WriteLog(log_text::kSettings + settings.source + log_text::kSettingsDestination +
                 settings.destination + log_text::kSettingsIgnore + settings.ignore);
    const bool replaceFirst = settings.policy == DuplicatePolicy::ReplaceFirst;
    log.WriteLog(replaceFirst ? log_text::kReplaceFirst : log_text::kReplaceLast);

    // The kept lines go to a temporary file that replaces the destination only at the end, so
    // the destination is never lost to a failed run, even when it names the source. A device,
    // a FIFO or standard output cannot be replaced; it gets the kept lines at the end.
    AtomicFile destinationFile(settings.destination);

    CLineReader filterReader(kReaderBufferSize);
    TextArray ruleList;
    LoadRuleList(settings, observer, log, filterReader, ruleList);

    const RuleSet rules(ruleList);
    DedupPass pass(rules, settings.ignore, replaceFirst, log, destinationFile, observer);
    pass.Keep(kBannerLine1);
    pass.Keep(kBannerLine2);
    CLineReader sourceReader(kReaderBufferSize);
    if (!sourceReader.Open(settings.source)) {
        // The entry stays the run's last; the destination keeps what it held.
        log.WriteLog(log_text::kSourceNotOpened);
        throw FileError(settings.source, sourceReader.OpenError());
    }
    log.WriteLog(log_text::kStarting);
    ReadSource(sourceReader, rules, pass, observer);
    sourceReader.Close();

    pass.WriteKept();
    destinationFile.Commit();
    log.WriteLog(log_text::kFinish);
    log.Close();
}

}  // namespace vesk

#include "engine/run.h"

#include "engine/banner.h"
#include "engine/batch_pipeline.h"
#include "engine/dedup_pass.h"
#include "engine/filter_rules.h"
#include "engine/line_batch.h"
#include "engine/log_texts.h"
#include "engine/run_tuning.h"
#include "platform/atomic_file.h"
#include "platform/file_error.h"

namespace vesk {

void LoadRuleList(RunHost& host, CLineReader& filterReader, TextArray& ruleList) {
    const std::string path = host.FilterFileField();
    filterReader.SetWarningHandler([&host](const std::string& title, const std::string& text) {
        host.ShowOverflowWarning(title, text);
    });
    CRunLog& log = host.RunLog();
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
            if (!host.IsBatchMode()) {
                host.ShowFilterWarning(log_text::kFilterWarningCaption,
                                       log_text::kFilterWarningText);
            }
            log.WriteLog(log_text::kFilterFileError);
            break;
    }
}

namespace {

// Feeds the source to the pass in batches: on other threads for a large regular file (a pipe
// could keep a reading thread waiting after the run ended), else in step with the run.
void ReadSource(CLineReader& sourceReader, const RuleSet& rules, DedupPass& pass) {
    const std::optional<std::uint64_t> sourceSize = sourceReader.FileSize();
    const RunTuning tuning = CurrentRunTuning();
    if (sourceSize && *sourceSize >= tuning.parallelFrom) {
        pass.MakeDeciders(tuning.deciders, sourceSize);
        BatchPipeline pipeline(sourceReader, rules, pass, tuning.formWorkers);
        while (const LineBatch* batch = pipeline.Next()) {
            pass.Handle(*batch);
            batch->RethrowReadError();
        }
        return;
    }
    pass.MakeDeciders(1, sourceSize);
    LineBatch batch;
    batch.SetParts(1);
    do {
        batch.Fill(sourceReader);
        batch.ComputeForms(rules);
        const std::uint64_t firstLine = pass.Numbered();
        pass.Decider(0).Decide(batch, firstLine, firstLine);
        pass.Handle(batch);
        batch.RethrowReadError();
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

void RunDedup(RunHost& host, std::string source, std::string destination, std::string ignore) {
    host.BeginWaitCursor();
    CRunLog& log = host.RunLog();
    log.OpenRunLog();
    // The log is held by one run at a time: another run, in this program or another, must not
    // wait for it once this run has ended.
    const LogClosedOnFailure closing(log);
    log.WriteLog(log_text::kSettings + source + log_text::kSettingsDestination + destination +
                 log_text::kSettingsIgnore + ignore);
    const bool replaceFirst = host.ReplaceFirst();
    log.WriteLog(replaceFirst ? log_text::kReplaceFirst : log_text::kReplaceLast);

    // The kept lines go to a temporary file that replaces the destination only at the end, so
    // the destination is never lost to a failed run, even when it names the source. A device,
    // a FIFO or standard output cannot be replaced; it gets the kept lines at the end.
    AtomicFile destinationFile(destination);

    CLineReader filterReader(kReaderBufferSize);
    TextArray ruleList;
    LoadRuleList(host, filterReader, ruleList);

    const RuleSet rules(ruleList);
    DedupPass pass(rules, std::move(ignore), replaceFirst, log, destinationFile, host);
    pass.Keep(kBannerLine1);
    pass.Keep(kBannerLine2);
    CLineReader sourceReader(kReaderBufferSize);
    if (!sourceReader.Open(source)) {
        log.WriteLog(log_text::kSourceNotOpened);
    } else {
        log.WriteLog(log_text::kStarting);
        ReadSource(sourceReader, rules, pass);
        sourceReader.Close();
    }

    pass.WriteKept();
    destinationFile.Commit();
    log.WriteLog(log_text::kFinish);
    log.Close();
    host.EndWaitCursor();
    if (host.IsBatchMode()) {
        host.OnOK();
    }
}

}  // namespace vesk

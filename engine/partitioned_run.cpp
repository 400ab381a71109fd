#include "engine/partitioned_run.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "engine/banner.h"
#include "engine/batch_pipeline.h"
#include "engine/form_hash.h"
#include "engine/line_batch.h"
#include "engine/log_texts.h"
#include "engine/partitioned_decisions.h"
#include "engine/run.h"
#include "platform/file_error.h"
#include "platform/peak_memory.h"
#include "platform/thread.h"

namespace vesk {
namespace {

constexpr unsigned kPasses = 3;
// What a batch of the reading pipeline takes at most: its lines, their forms and ends, and
// their records for the spill.
constexpr std::uint64_t kBatchMemory = std::uint64_t{5} << 20;
// What the partitioned run may count on whatever the cap: buffers at their smallest.
constexpr std::uint64_t kLeastBudget = std::uint64_t{32} << 20;
// Room left under the cap for what is not counted: stacks, the log's window, the allocator.
constexpr std::uint64_t kSlack = std::uint64_t{8} << 20;
constexpr std::size_t kLeastQueueBuffer = std::size_t{4} << 10;
constexpr std::size_t kMostQueueBuffer = std::size_t{64} << 10;

void AppendNumber(std::string& text, std::int64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, result.ptr);
}

// Calls `handle(batch)` for every batch of the source: read ahead, with their forms computed
// by `rules` where it is not null and then gone through `work`, on `formWorkers` threads where
// `ahead` and the system can start them; else in step on this thread.
template <typename Handle>
void ForEachBatch(CLineReader& reader, const RuleSet* rules, bool ahead, unsigned formWorkers,
                  const BatchPipeline::BatchWork& work, Handle handle) {
    if (ahead) {
        std::optional<BatchPipeline> pipeline;
        for (unsigned workers = std::max(formWorkers, 1u); !pipeline && workers > 0; workers /= 2) {
            try {
                pipeline.emplace(reader, rules, workers, work);
            } catch (const ThreadStartError&) {
            }
        }
        if (pipeline) {
            while (LineBatch* batch = pipeline->Next()) {
                handle(*batch);
            }
            return;
        }
    }
    LineBatch batch;
    batch.SetParts(1);
    do {
        batch.Fill(reader);
        if (rules != nullptr) {
            batch.ComputeForms(*rules);
            if (work) {
                work(batch);
            }
        }
        handle(batch);
    } while (!batch.ReachedEnd());
}

// Calls `handle(line, number, index)` for each line of `batch`, whose first line is `number`;
// the observer `shown`, where not null, hears the reader's warnings in their place among the
// lines. Throws what failed on the batch in its place.
template <typename Handle>
void ForEachLine(const LineBatch& batch, std::uint64_t& number, RunObserver* shown,
                 RunProgress& progress, Handle handle) {
    batch.RethrowWorkError();
    auto warning = batch.Warnings().begin();
    for (std::size_t index = 0; index < batch.Size(); ++index, ++number) {
        for (; warning != batch.Warnings().end() && warning->beforeLine == index; ++warning) {
            if (shown != nullptr) {
                shown->ShowOverflowWarning(warning->title, warning->text);
            }
        }
        handle(batch.Line(index), number, index);
    }
    batch.RethrowReadError();
    progress.linesRead += batch.Size();
    progress.bytesRead += batch.Bytes();
    progress.split += batch.Warnings().size();
}

}  // namespace

RunProgress RunPartitioned(const PartitionedRunParts& parts, CLineReader& sourceReader,
                           unsigned bits, std::uint64_t memory, const RunTuning& tuning) {
    const RunSettings& settings = parts.settings;
    const std::uint64_t bannerLines = settings.noBanner ? 0 : kBannerLines;
    const bool ahead = tuning.parallelFrom != kNeverParallel;
    const unsigned tuned = std::max(tuning.formWorkers, 1u);
    const unsigned deciders = ahead ? tuned + tuning.deciders + 1 : 1;
    // The cap less what the run holds already; the reading pipeline takes its share in the
    // first and last passes.
    const std::uint64_t held = PeakMemoryBytes() + kSlack;
    const std::uint64_t budget = std::max(memory > held ? memory - held : 0, kLeastBudget);
    // Under a small cap the pipeline has fewer form workers, and so fewer batches, so that it
    // takes about half the budget at most; two workers are always worth their batches.
    const std::uint64_t batchesInHalf = budget / 2 / kBatchMemory;
    const unsigned formWorkers = static_cast<unsigned>(std::clamp<std::uint64_t>(
        batchesInHalf > BatchPipeline::kSpareBatches ? batchesInHalf - BatchPipeline::kSpareBatches
                                                     : 0,
        std::min(tuned, 2u), tuned));
    const std::uint64_t pipelineMemory =
        ahead ? (formWorkers + BatchPipeline::kSpareBatches) * kBatchMemory : kBatchMemory;
    const std::uint64_t besidePipeline =
        std::max(budget > pipelineMemory ? budget - pipelineMemory : 0, kLeastBudget / 2);

    const char* directory = std::getenv("TMPDIR");
    PartitionedDecisions decisions(TemporaryDirectory(settings.tempDir, directory), bits,
                                   besidePipeline);
    // Most lines differ from the prefix in their first byte; an empty prefix starts every line.
    const auto ignoredLine = [&](std::string_view line) {
        return parts.ignore &&
               (parts.ignore->empty() || (!line.empty() && line.front() == parts.ignore->front() &&
                                          line.starts_with(*parts.ignore)));
    };

    // Pass 1: every line that is compared goes to its partition, the banner lines first.
    RunProgress first;
    first.sourceSize = sourceReader.FileSize();
    first.passes = kPasses;
    RuleSet::Scratch scratch;
    const char* const banner[] = {kBannerLine1, kBannerLine2};
    for (std::uint64_t number = 0; number < bannerLines; ++number) {
        const std::string form(parts.rules.Normalise(banner[number], scratch));
        decisions.Spill({number, HashForm(form), form, banner[number], false});
    }
    // The form workers make each batch's records, the run's thread appends them.
    std::mutex piecesMutex;
    std::unordered_map<const LineBatch*, SpillPieces> piecesOfBatches;
    const auto piecesOf = [&](const LineBatch& batch) -> SpillPieces& {
        const std::lock_guard lock(piecesMutex);
        return piecesOfBatches[&batch];
    };
    const auto makePieces = [&](const LineBatch& batch) {
        SpillPieces& pieces = piecesOf(batch);
        pieces.Reset(bits);
        for (std::size_t index = 0; index < batch.Size(); ++index) {
            const std::uint64_t at = index;
            const std::string_view line = batch.Line(index);
            const bool ignored = ignoredLine(line);
            if (!ignored && !parts.removal.Empty() &&
                parts.removal.Contains(batch.Form(index), batch.Hash(index))) {
                pieces.Remove(at);
            } else {
                pieces.Spill({at, batch.Hash(index), batch.Form(index), line, ignored});
            }
        }
    };
    ForEachBatch(sourceReader, &parts.rules, ahead, formWorkers, makePieces,
                 [&](const LineBatch& batch) {
                     batch.RethrowWorkError();
                     decisions.Append(piecesOf(batch), bannerLines + first.linesRead);
                     batch.RethrowReadError();
                     first.linesRead += batch.Size();
                     first.bytesRead += batch.Bytes();
                     first.split += batch.Warnings().size();
                     parts.observer.OnProgress(first);
                 });
    piecesOfBatches.clear();

    // Pass 2: the share of the source whose partitions are decided.
    RunProgress deciding = first;
    deciding.pass = 2;
    const std::uint64_t spilled = std::max<std::uint64_t>(decisions.Lines(), 1);
    decisions.Decide(settings.policy, deciders, [&](std::uint64_t lines) {
        const double share = static_cast<double>(lines) / static_cast<double>(spilled);
        deciding.linesRead =
            static_cast<std::uint64_t>(static_cast<double>(first.linesRead) * share);
        deciding.bytesRead =
            static_cast<std::uint64_t>(static_cast<double>(first.bytesRead) * share);
        parts.observer.OnProgress(deciding);
    });

    // Pass 3: the lines again, in order, with their decisions.
    const std::string path = settings.source;
    sourceReader.Close();
    if (!sourceReader.Open(path)) {
        throw FileError(path, sourceReader.OpenError());
    }
    const bool last = settings.policy == DuplicatePolicy::ReplaceLast;
    const std::size_t queueBuffer = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        besidePipeline / 2 / ((std::uint64_t{last ? 3u : 1u} << bits) + 1), kLeastQueueBuffer,
        kMostQueueBuffer));
    DecisionQueue duplicate = decisions.Duplicates(queueBuffer);
    DecisionQueue replacement = decisions.Replacements(queueBuffer);
    DecisionQueue lastOfGroup = decisions.Lasts(queueBuffer);
    DecisionQueue removed = decisions.Removed(queueBuffer);
    const auto dropped = [&](std::string_view line) {
        if (parts.duplicates != nullptr) {
            parts.duplicates->Write(line.data(), line.size());
            parts.duplicates->Write("\n", 1);
        }
    };
    // Under ReplaceLast a replaced kept line goes to the duplicates file in its own place.
    const auto keep = [&](std::string_view line, std::uint64_t at) {
        if (replacement.Next() == at) {
            const std::string_view text = replacement.Text();
            parts.destination.Write(text.data(), text.size());
            dropped(line);
            replacement.Pop();
        } else {
            parts.destination.Write(line.data(), line.size());
        }
        parts.destination.Write("\n", 1);
    };
    std::string message;
    const auto startEntry = [&](const char* text, std::uint64_t at) {
        message.assign(text);
        AppendNumber(message, static_cast<std::int64_t>(at + kBannerLines - bannerLines));
        message.append(log_text::kLineSeparator);
    };
    for (std::uint64_t at = 0; at < bannerLines; ++at) {
        keep(banner[at], at);
    }
    RunProgress progress;
    progress.sourceSize = first.sourceSize;
    progress.pass = kPasses;
    progress.passes = kPasses;
    std::uint64_t number = bannerLines;
    // The first line whose decision is not to keep it as it is, if it is compared.
    std::uint64_t nextDecided = 0;
    const auto findNextDecided = [&] {
        nextDecided = std::min({removed.Next(), duplicate.Next(), replacement.Next()});
    };
    findNextDecided();
    ForEachBatch(sourceReader, nullptr, ahead, 1, {}, [&](const LineBatch& batch) {
        // Lines kept as they are go to the destination in runs, as the batch holds them.
        std::size_t runStart = 0;
        const auto writeRun = [&](std::size_t end) {
            const std::string_view lines = batch.LinesWithFeeds(runStart, end);
            parts.destination.Write(lines.data(), lines.size());
        };
        ForEachLine(
            batch, number, &parts.observer, progress,
            [&](std::string_view line, std::uint64_t at, std::size_t index) {
                const bool ignored = ignoredLine(line);
                if (!ignored && at < nextDecided) {
                    return;
                }
                writeRun(index);
                runStart = index + 1;
                if (ignored) {
                    startEntry(log_text::kIgnoringLine, at);
                    parts.log.WriteLog(message.append(line));
                    ++progress.ignored;
                    keep(line, at);
                } else if (removed.Next() == at) {
                    startEntry(log_text::kRemovedLine, at);
                    parts.log.WriteLog(message.append(line));
                    ++progress.removed;
                    dropped(line);
                    removed.Pop();
                } else if (duplicate.Next() == at) {
                    startEntry(log_text::kSkippingDuplicate, at);
                    if (last) {
                        message.append(duplicate.Text()).append(log_text::kArrow).append(line);
                        // The last line of its group takes the first one's place instead.
                        if (lastOfGroup.Next() == at) {
                            lastOfGroup.Pop();
                        } else {
                            dropped(line);
                        }
                    } else {
                        message.append(line).append(log_text::kArrow).append(duplicate.Text());
                        dropped(line);
                    }
                    parts.log.WriteLog(message);
                    ++progress.duplicates;
                    duplicate.Pop();
                } else {
                    keep(line, at);
                }
                findNextDecided();
            });
        writeRun(batch.Size());
        parts.observer.OnProgress(progress);
    });
    return progress;
}

}  // namespace vesk

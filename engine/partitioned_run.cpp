#include "engine/partitioned_run.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/banner.h"
#include "engine/batch_pipeline.h"
#include "engine/form_hash.h"
#include "engine/line_batch.h"
#include "engine/log_texts.h"
#include "engine/merged_decisions.h"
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

}  // namespace

RunProgress RunPartitioned(const PartitionedRunParts& parts, CLineReader& sourceReader,
                           unsigned bits, std::uint64_t memory, const RunTuning& tuning) {
    const RunSettings& settings = parts.settings;
    const std::uint64_t bannerLines = settings.noBanner ? 0 : kBannerLines;
    const bool ahead = tuning.parallelFrom != kNeverParallel;
    const unsigned tuned = std::max(tuning.formWorkers, 1u);
    const unsigned deciders = ahead ? tuning.partitionDeciders : 1;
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
    const auto ignoredLine = [&](std::string_view line) {
        return parts.ignore && StartsWithPrefix(line, *parts.ignore);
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
    MergedDecisions merged(decisions.Removed(queueBuffer), decisions.Duplicates(queueBuffer),
                           decisions.Replacements(queueBuffer), decisions.Lasts(queueBuffer),
                           ahead);
    const auto dropped = [&](std::string_view line) {
        if (parts.duplicates != nullptr) {
            parts.duplicates->Write(line.data(), line.size());
            parts.duplicates->Write("\n", 1);
        }
    };
    // The destination's bytes of a batch, written together from where they lie once it is
    // handled; a text that does not stay where it is goes after those before it.
    std::vector<std::string_view> pieces;
    const auto writePieces = [&] {
        if (!pieces.empty()) {
            parts.destination.WriteAll(pieces);
            pieces.clear();
        }
    };
    // Under ReplaceLast a replaced kept line goes to the duplicates file in its own place.
    const auto keep = [&](std::string_view lineWithFeed, const LineDecision* decision) {
        if (decision != nullptr && decision->replaced) {
            writePieces();
            parts.destination.Write(decision->replacement.data(), decision->replacement.size());
            parts.destination.Write("\n", 1);
            dropped(lineWithFeed.substr(0, lineWithFeed.size() - 1));
        } else {
            pieces.push_back(lineWithFeed);
        }
    };
    std::string message;
    const auto startEntry = [&](const char* text, std::uint64_t at) {
        message.assign(text);
        AppendNumber(message, static_cast<std::int64_t>(at + kBannerLines - bannerLines));
        message.append(log_text::kLineSeparator);
    };
    const std::string bannerWithFeeds[] = {std::string(kBannerLine1) + '\n',
                                           std::string(kBannerLine2) + '\n'};
    // The next decision, and the line it is on; the decision stays valid until the next one is
    // taken, and no longer.
    const LineDecision* decision = merged.Next();
    std::uint64_t nextDecided = decision != nullptr ? decision->number : DecisionQueue::kNone;
    const auto takeNextDecision = [&] {
        merged.Pop();
        decision = merged.Next();
        nextDecided = decision != nullptr ? decision->number : DecisionQueue::kNone;
    };
    for (std::uint64_t at = 0; at < bannerLines; ++at) {
        if (at == nextDecided) {
            keep(bannerWithFeeds[at], decision);
            takeNextDecision();
        } else {
            keep(bannerWithFeeds[at], nullptr);
        }
    }
    RunProgress progress;
    progress.sourceSize = first.sourceSize;
    progress.pass = kPasses;
    progress.passes = kPasses;
    std::uint64_t number = bannerLines;
    // The lines kept as they are go to the destination in runs, as the batch holds them; only
    // the lines with a decision, and with an ignore prefix every line, are looked at.
    const auto handleBatch = [&](const LineBatch& batch) {
        batch.RethrowWorkError();
        const std::uint64_t firstNumber = number;
        const std::size_t size = batch.Size();
        auto warning = batch.Warnings().begin();
        // The reader's warnings, in their place among the lines that the log hears of: those
        // before line `end`.
        const auto showWarningsBefore = [&](std::size_t end) {
            for (; warning != batch.Warnings().end() && warning->beforeLine < end; ++warning) {
                parts.observer.ShowOverflowWarning(warning->title, warning->text);
            }
        };
        std::size_t runStart = 0;
        for (std::size_t index = 0;; ++index) {
            const std::uint64_t decidedIndex = nextDecided - firstNumber;
            std::size_t stop = decidedIndex < size
                                   ? std::max(static_cast<std::size_t>(decidedIndex), index)
                                   : size;
            bool ignored = false;
            if (parts.ignore) {
                for (; index < stop && !ignoredLine(batch.Line(index)); ++index) {
                }
                ignored = index < stop;
                stop = index;
            }
            if (stop == size) {
                break;
            }
            index = stop;
            showWarningsBefore(index + 1);
            if (runStart < index) {
                pieces.push_back(batch.LinesWithFeeds(runStart, index));
            }
            runStart = index + 1;
            const std::uint64_t at = firstNumber + index;
            const std::string_view line = batch.Line(index);
            ignored = ignored || (parts.ignore && ignoredLine(line));
            const LineDecision* decided = at == nextDecided ? decision : nullptr;
            if (ignored) {
                startEntry(log_text::kIgnoringLine, at);
                parts.log.WriteLog(message.append(line));
                ++progress.ignored;
                keep(batch.LinesWithFeeds(index, index + 1), decided);
            } else if (decided != nullptr && decided->removed) {
                startEntry(log_text::kRemovedLine, at);
                parts.log.WriteLog(message.append(line));
                ++progress.removed;
                dropped(line);
            } else if (decided != nullptr && decided->duplicate) {
                startEntry(log_text::kSkippingDuplicate, at);
                if (last) {
                    message.append(decided->keptText).append(log_text::kArrow).append(line);
                    // The last line of its group takes the first one's place instead.
                    if (!decided->lastOfGroup) {
                        dropped(line);
                    }
                } else {
                    message.append(line).append(log_text::kArrow).append(decided->keptText);
                    dropped(line);
                }
                parts.log.WriteLog(message);
                ++progress.duplicates;
            } else {
                keep(batch.LinesWithFeeds(index, index + 1), decided);
            }
            if (decided != nullptr) {
                takeNextDecision();
            }
        }
        showWarningsBefore(size);
        if (runStart < size) {
            pieces.push_back(batch.LinesWithFeeds(runStart, size));
        }
        writePieces();
        number += size;
        batch.RethrowReadError();
        progress.linesRead += size;
        progress.bytesRead += batch.Bytes();
        progress.split += batch.Warnings().size();
        parts.observer.OnProgress(progress);
    };
    ForEachBatch(sourceReader, nullptr, ahead, 1, {}, handleBatch);
    writePieces();
    return progress;
}

}  // namespace vesk

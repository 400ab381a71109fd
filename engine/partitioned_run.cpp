#include "engine/partitioned_run.h"

#include <charconv>
#include <cstdlib>

#include "engine/banner.h"
#include "engine/form_hash.h"
#include "engine/line_batch.h"
#include "engine/log_texts.h"
#include "engine/partitioned_decisions.h"
#include "engine/run.h"
#include "platform/file_error.h"

namespace vesk {
namespace {

void AppendNumber(std::string& text, std::int64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, result.ptr);
}

// Calls `handle(line, number, form, hash)` for every source line, batch after batch. The
// observer `shown`, where not null, hears the reader's warnings in their place among the lines
// and the progress after each batch.
template <typename Handle>
void ForEachLine(CLineReader& reader, const RuleSet& rules, std::uint64_t firstNumber,
                 RunObserver* shown, RunProgress& progress, Handle handle) {
    LineBatch batch;
    batch.SetParts(1);
    std::uint64_t number = firstNumber;
    do {
        batch.Fill(reader);
        batch.ComputeForms(rules);
        batch.RethrowWorkError();
        auto warning = batch.Warnings().begin();
        for (std::size_t index = 0; index < batch.Size(); ++index, ++number) {
            for (; warning != batch.Warnings().end() && warning->beforeLine == index; ++warning) {
                if (shown != nullptr) {
                    shown->ShowOverflowWarning(warning->title, warning->text);
                }
            }
            handle(batch.Line(index), number, batch.Form(index), batch.Hash(index));
        }
        batch.RethrowReadError();
        progress.linesRead += batch.Size();
        progress.bytesRead += batch.Bytes();
        progress.split += batch.Warnings().size();
        if (shown != nullptr) {
            shown->OnProgress(progress);
        }
    } while (!batch.ReachedEnd());
}

}  // namespace

RunProgress RunPartitioned(const PartitionedRunParts& parts, CLineReader& sourceReader,
                           unsigned bits) {
    const RunSettings& settings = parts.settings;
    const std::uint64_t bannerLines = settings.noBanner ? 0 : kBannerLines;
    const char* directory = std::getenv("TMPDIR");
    PartitionedDecisions decisions(TemporaryDirectory(settings.tempDir, directory), bits);
    const auto ignoredLine = [&](std::string_view line) {
        return parts.ignore && line.starts_with(*parts.ignore);
    };
    const auto removedLine = [&](std::string_view line, std::string_view form, std::uint64_t hash) {
        return !ignoredLine(line) && !parts.removal.Empty() && parts.removal.Contains(form, hash);
    };

    // Pass 1: every line that is compared goes to its partition, the banner lines first.
    RuleSet::Scratch scratch;
    const char* const banner[] = {kBannerLine1, kBannerLine2};
    for (std::uint64_t number = 0; number < bannerLines; ++number) {
        const std::string form(parts.rules.Normalise(banner[number], scratch));
        decisions.Spill({number, HashForm(form), form, banner[number], false});
    }
    RunProgress first;
    first.sourceSize = sourceReader.FileSize();
    ForEachLine(sourceReader, parts.rules, bannerLines, nullptr, first,
                [&](std::string_view line, std::uint64_t number, std::string_view form,
                    std::uint64_t hash) {
                    if (!removedLine(line, form, hash)) {
                        decisions.Spill({number, hash, form, line, ignoredLine(line)});
                    }
                });

    // Pass 2.
    decisions.Decide(settings.policy);

    // Pass 3: the lines again, in order, with their decisions.
    const std::string path = settings.source;
    sourceReader.Close();
    if (!sourceReader.Open(path)) {
        throw FileError(path, sourceReader.OpenError());
    }
    std::optional<DuplicateDecision> duplicate = decisions.NextDuplicate();
    std::optional<Replacement> replacement = decisions.NextReplacement();
    const auto keep = [&](std::string_view line, std::uint64_t number) {
        if (replacement && replacement->number == number) {
            parts.destination.Write(replacement->text.data(), replacement->text.size());
            replacement = decisions.NextReplacement();
        } else {
            parts.destination.Write(line.data(), line.size());
        }
        parts.destination.Write("\n", 1);
    };
    const auto dropped = [&](std::string_view line) {
        if (parts.duplicates != nullptr) {
            parts.duplicates->Write(line.data(), line.size());
            parts.duplicates->Write("\n", 1);
        }
    };
    // Under ReplaceLast the duplicates file takes the replaced lines in the order of their
    // numbers, among the removed lines.
    std::optional<Replacement> replaced = decisions.NextReplaced();
    const auto droppedBefore = [&](std::uint64_t number) {
        for (; replaced && replaced->number < number; replaced = decisions.NextReplaced()) {
            dropped(replaced->text);
        }
    };
    std::string message;
    const auto startEntry = [&](const char* text, std::uint64_t number) {
        message.assign(text);
        AppendNumber(message, static_cast<std::int64_t>(number + kBannerLines - bannerLines));
        message.append(log_text::kLineSeparator);
    };
    for (std::uint64_t number = 0; number < bannerLines; ++number) {
        keep(banner[number], number);
    }
    RunProgress progress;
    progress.pass = progress.passes = 3;
    progress.sourceSize = first.sourceSize;
    ForEachLine(
        sourceReader, parts.rules, bannerLines, &parts.observer, progress,
        [&](std::string_view line, std::uint64_t number, std::string_view form,
            std::uint64_t hash) {
            if (ignoredLine(line)) {
                startEntry(log_text::kIgnoringLine, number);
                parts.log.WriteLog(message.append(line));
                ++progress.ignored;
                keep(line, number);
            } else if (removedLine(line, form, hash)) {
                startEntry(log_text::kRemovedLine, number);
                parts.log.WriteLog(message.append(line));
                ++progress.removed;
                droppedBefore(number);
                dropped(line);
            } else if (duplicate && duplicate->number == number) {
                startEntry(log_text::kSkippingDuplicate, number);
                if (settings.policy == DuplicatePolicy::ReplaceFirst) {
                    message.append(line).append(log_text::kArrow).append(duplicate->keptText);
                    dropped(line);
                } else {
                    message.append(duplicate->keptText).append(log_text::kArrow).append(line);
                }
                parts.log.WriteLog(message);
                ++progress.duplicates;
                duplicate = decisions.NextDuplicate();
            } else {
                keep(line, number);
            }
        });
    droppedBefore(UINT64_MAX);
    return progress;
}

}  // namespace vesk

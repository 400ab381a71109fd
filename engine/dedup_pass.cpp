#include "engine/dedup_pass.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "engine/banner.h"
#include "engine/batch_in_order.h"
#include "engine/kept_places.h"

namespace vesk {
namespace {

// Under ReplaceFirst kept lines are written in pieces of this size while the run goes on.
constexpr std::size_t kWriteChunk = 8 << 20;

}  // namespace

DedupPass::DedupPass(const RuleSet& rules, std::optional<std::string> ignore,
                     DuplicatePolicy policy, std::size_t keptInMemory, CRunLog& log,
                     AtomicFile& destination, RunObserver& observer)
    : m_rules(rules),
      m_ignore(std::move(ignore)),
      m_policy(policy),
      m_log(log),
      m_destination(destination),
      m_observer(observer),
      // Under ReplaceLast the deciders' tables of latest lines take about what half the window
      // of written lines gives up.
      m_keptInMemory(policy == DuplicatePolicy::ReplaceLast ? keptInMemory / 2 : keptInMemory),
      m_kept(m_keptInMemory) {}

void DedupPass::Keep(std::string_view line) {
    m_kept.Append(line);
    ++m_bannerLines;
}

void DedupPass::SetDuplicatesFile(AtomicFile& duplicates) {
    assert(m_kept.Lines() == 0);
    m_duplicatesFile = &duplicates;
}

void DedupPass::MakeDeciders(unsigned parts, std::optional<std::uint64_t> sourceSize) {
    m_deciders.clear();
    const RemovalList* removal = m_removal != nullptr && !m_removal->Empty() ? m_removal : nullptr;
    for (unsigned part = 0; part < parts; ++part) {
        m_deciders.push_back(
            std::make_unique<LineDecider>(m_rules, removal, m_kept, sourceSize, part, parts));
    }
    m_kept.SetReaders(parts);
    // The log numbers the lines as if both banner lines came first, so that a destination
    // without them has the same log.
    m_entryText.emplace(m_log.TimeStamp(), kBannerLines - m_bannerLines);
    m_entriesOnDeciders = m_log.Writes();
    for (const auto& decider : m_deciders) {
        decider->SetLogEntryText(m_entriesOnDeciders ? &*m_entryText : nullptr);
        if (m_policy == DuplicatePolicy::ReplaceLast) {
            decider->SetReplaceLast();
        }
    }
    m_sourceSize = sourceSize;
}

void DedupPass::DecideInStep(LineBatch& batch) {
    assert(Parts() == 1);
    batch.RethrowWorkError();
    m_deciders.front()->Decide(batch, LinesInKeptList(), LinesInKeptList());
    Arrange(batch, LinesInKeptList());
}

void DedupPass::Arrange(LineBatch& batch, std::uint64_t firstLine) const {
    ArrangeInOrder(batch, firstLine, m_entriesOnDeciders, m_policy == DuplicatePolicy::ReplaceLast);
}

void DedupPass::Handle(const LineBatch& batch) {
    batch.RethrowWorkError();
    if (!m_reserved) {
        // A kept line takes its bytes and a line feed; a source line has a break after it,
        // but for the last one and the pieces of an over-long line. That much room is what the
        // run needs at most; where the address space is too small for it, a list with
        // duplicates may still fit, growing as it goes.
        if (m_sourceSize) {
            try {
                m_kept.Reserve(static_cast<std::size_t>(m_kept.NextEntry() + *m_sourceSize +
                                                        *m_sourceSize / 2047 + 16));
            } catch (const std::bad_alloc&) {
            }
        }
        m_reserved = true;
    }
    m_split += batch.Warnings().size();
    const BatchInOrder& order = batch.InOrder();
    if (m_policy == DuplicatePolicy::ReplaceLast) {
        HandleReplacingLast(batch);
    } else {
        m_kept.AppendInOrder(
            [&](const auto& append) {
                std::size_t from = 0;  // the first line of the run after the last dropped one
                for (const BatchInOrder::Dropped& dropped : order.dropped) {
                    if (dropped.index > from) {
                        append(batch.LinesWithFeeds(from, dropped.index));
                    }
                    from = dropped.index + 1;
                }
                if (batch.Size() > from) {
                    append(batch.LinesWithFeeds(from, batch.Size()));
                }
            },
            order.words, batch.Size());
        LogInOrder(batch, m_duplicatesFile != nullptr);
        if (m_kept.Unwritten() >= std::min(kWriteChunk, m_keptInMemory / 2)) {
            m_kept.WriteAppended(m_destination);
        }
    }
    m_ignored += order.ignored;
    m_removed += order.removed;
    m_duplicates += order.duplicates;
}

void DedupPass::LogInOrder(const LineBatch& batch, bool writeDropped) {
    const BatchInOrder& order = batch.InOrder();
    // The entries go in one copy where the log holds room for them all, so that writing them
    // cannot fail; else each in its place, so that a failure leaves the entries before it. A
    // warning is shown when the log holds the entries before it.
    const bool whole = m_log.HoldsRoomFor(order.log.size());
    std::size_t due = 0;     // entries that come before what the run does next
    std::size_t logged = 0;  // entries written
    const auto entriesEnd = [&](std::size_t entries) {
        return entries == 0 ? 0 : order.logEnds[entries - 1];
    };
    const auto logDue = [&] {
        for (; logged < due; ++logged) {
            const std::size_t from = entriesEnd(logged);
            if (whole) {
                m_log.WriteEntry(std::string_view(order.log).substr(from, entriesEnd(due) - from));
                logged = due;
                break;
            }
            m_log.WriteEntry(
                std::string_view(order.log).substr(from, entriesEnd(logged + 1) - from));
        }
    };
    try {
        // The readers' warnings and the dropped lines, each where it arose.
        if (!batch.Warnings().empty() || writeDropped) {
            auto dropped = order.dropped.begin();
            const auto dropUpTo = [&](std::size_t index) {
                if (!writeDropped) {
                    return;
                }
                for (; dropped != order.dropped.end() && dropped->index < index; ++dropped) {
                    due = std::max(due, dropped->entriesBefore);
                    if (!whole) {
                        logDue();
                    }
                    WriteDropped(batch.Line(dropped->index));
                }
            };
            for (std::size_t shown = 0; shown < batch.Warnings().size(); ++shown) {
                const LineBatch::Warning& warning = batch.Warnings()[shown];
                if (warning.beforeLine >= batch.Size()) {
                    break;
                }
                dropUpTo(warning.beforeLine);
                due = std::max(due, order.entriesBeforeWarning[shown]);
                logDue();
                m_observer.ShowOverflowWarning(warning.title, warning.text);
            }
            dropUpTo(batch.Size());
        }
    } catch (...) {
        if (whole) {
            logDue();
        }
        throw;
    }
    due = order.logEnds.size();
    logDue();
}

void DedupPass::HandleReplacingLast(const LineBatch& batch) {
    const BatchInOrder& order = batch.InOrder();
    const std::uint64_t first = m_kept.Lines();
    m_notKept.resize((first + batch.Size() + 63) / 64);
    for (const BatchInOrder::Dropped& dropped : order.dropped) {
        const std::uint64_t number = first + dropped.index;
        m_notKept[number / 64] |= std::uint64_t{1} << (number % 64);
    }
    // The dropped lines go to their file at the end, once it is known which lines are last.
    LogInOrder(batch, false);
    // Every line stays in the list, so that a later duplicate's entry can name it and the end
    // can find a group's last line.
    m_kept.AppendInOrder(
        [&](const auto& append) {
            if (batch.Size() > 0) {
                append(batch.LinesWithFeeds(0, batch.Size()));
            }
        },
        order.words, batch.Size());
    if (m_destination.ReplacesTarget() &&
        m_kept.Unwritten() >= std::min(kWriteChunk, m_keptInMemory / 2)) {
        if (!m_lineFile) {
            m_lineFile.emplace(m_destination.Target(), AtomicFile::Use::Scratch);
        }
        m_kept.WriteAppended(*m_lineFile);
    }
}

void DedupPass::WriteDropped(std::string_view line) {
    if (m_duplicatesFile != nullptr) {
        m_duplicatesFile->Write(line.data(), line.size());
        m_duplicatesFile->Write("\n", 1);
    }
}

void DedupPass::WriteKept(unsigned helpers) {
    if (m_policy == DuplicatePolicy::ReplaceLast) {
        WriteReplacingLast(helpers);
        return;
    }
    m_kept.WriteTo(m_destination);
}

void DedupPass::WriteReplacingLast(unsigned helpers) {
    if (m_lineFile) {
        m_kept.WriteTo(*m_lineFile);
    }
    // The index goes with its decider, one by one.
    std::vector<LatestLines> lastLines;
    lastLines.reserve(m_deciders.size());
    for (auto& decider : m_deciders) {
        lastLines.push_back(decider->TakeLastLines());
        decider.reset();
    }
    m_deciders.clear();
    // Lines that left memory went to m_lineFile.
    WriteKeptPlaces(
        {m_kept, m_lineFile ? *m_lineFile : m_destination, m_notKept, std::move(lastLines)},
        m_destination, m_duplicatesFile, helpers);
    m_lineFile.reset();
}

}  // namespace vesk

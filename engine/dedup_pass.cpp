#include "engine/dedup_pass.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "engine/banner.h"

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
      m_keptInMemory(keptInMemory),
      m_kept(m_keptInMemory) {}

void DedupPass::Keep(std::string_view line) {
    Append(line);
    ++m_bannerLines;
}

void DedupPass::SetDuplicatesFile(AtomicFile& duplicates) {
    assert(m_kept.Lines() == 0);
    m_duplicatesFile = &duplicates;
    m_droppedInSourceOrder = m_policy == DuplicatePolicy::ReplaceLast;
}

void DedupPass::Append(std::string_view line) {
    const std::uint64_t number = m_kept.Lines();
    const KeptList::Entry entry = m_kept.Append(line);
    if (m_droppedInSourceOrder) {
        m_numberOfEntry.emplace_back(entry, number);
    }
}

std::uint64_t DedupPass::NumberOfEntry(KeptList::Entry entry) const {
    if (const auto replaced = m_replacedBy.find(entry); replaced != m_replacedBy.end()) {
        return replaced->second;
    }
    // Entries grow with the numbers.
    const auto kept = std::lower_bound(m_numberOfEntry.begin(), m_numberOfEntry.end(), entry,
                                       [](const std::pair<KeptList::Entry, std::uint64_t>& known,
                                          KeptList::Entry wanted) { return known.first < wanted; });
    assert(kept != m_numberOfEntry.end() && kept->first == entry);
    return kept->second;
}

void DedupPass::MakeDeciders(unsigned parts, std::optional<std::uint64_t> sourceSize) {
    m_deciders.clear();
    const std::optional<std::string_view> ignore =
        m_ignore ? std::optional<std::string_view>(*m_ignore) : std::nullopt;
    const RemovalList* removal = m_removal != nullptr && !m_removal->Empty() ? m_removal : nullptr;
    for (unsigned part = 0; part < parts; ++part) {
        m_deciders.push_back(std::make_unique<LineDecider>(m_rules, ignore, removal, m_kept,
                                                           sourceSize, part, parts));
    }
    m_kept.SetReaders(parts);
    // The log numbers the lines as if both banner lines came first, so that a destination
    // without them has the same log.
    m_entryText.emplace(m_log.TimeStamp(), kBannerLines - m_bannerLines);
    // Under ReplaceLast an entry names the text that a kept line's place holds at the time,
    // which only the run's thread knows.
    m_entriesOnDeciders = m_policy == DuplicatePolicy::ReplaceFirst && m_log.Writes();
    for (const auto& decider : m_deciders) {
        decider->SetLogEntryText(m_entriesOnDeciders ? &*m_entryText : nullptr);
    }
    m_sourceSize = sourceSize;
}

void DedupPass::DecideInStep(LineBatch& batch) {
    assert(Parts() == 1);
    batch.RethrowWorkError();
    m_deciders.front()->Decide(batch, LinesInKeptList(), LinesInKeptList());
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
    m_cursors.assign(Parts(), Cursor{});
    m_split += batch.Warnings().size();
    // New lines are kept a run at a time, their bytes in one copy, but where each line's number
    // is noted with its entry.
    std::size_t runStart = 0;
    const auto keepRun = [&](std::size_t end) {
        if (m_droppedInSourceOrder) {
            for (; runStart < end; ++runStart) {
                Append(batch.Line(runStart));
            }
        } else if (end > runStart) {
            const std::size_t base = batch.Start(runStart);
            m_kept.AppendLines(
                batch.LinesWithFeeds(runStart, end), end - runStart,
                [&](std::size_t line) { return batch.Start(runStart + line) - base; });
        }
        runStart = end;
    };
    auto warning = batch.Warnings().begin();
    for (std::size_t index = 0; index < batch.Size(); ++index) {
        for (; warning != batch.Warnings().end() && warning->beforeLine == index; ++warning) {
            keepRun(index);
            m_observer.ShowOverflowWarning(warning->title, warning->text);
        }
        const unsigned part = batch.Part(index);
        const LineBatch::Decisions& decisions = batch.PartDecisions(part);
        Cursor& cursor = m_cursors[part];
        const std::size_t bit = cursor.line++;
        if ((decisions.newLines[bit / 64] >> (bit % 64)) & 1) {
            continue;
        }
        keepRun(index);
        const Outcome outcome = decisions.outcomes[cursor.outcome++];
        std::string_view keptText;
        std::string_view entry;
        if (m_entriesOnDeciders && !outcome.IsDuplicateOfLine()) {
            const std::size_t end = decisions.logEnds[cursor.entry++];
            entry = std::string_view(decisions.logEntries).substr(cursor.text, end - cursor.text);
            cursor.text = end;
        } else if (outcome.IsDuplicateOfEntry()) {
            const std::size_t end = decisions.keptTexts.find('\n', cursor.text);
            keptText = std::string_view(decisions.keptTexts).substr(cursor.text, end - cursor.text);
            cursor.text = end + 1;
        }
        HandleLine(batch.Line(index), outcome, keptText, static_cast<std::int64_t>(m_kept.Lines()),
                   entry);
        runStart = index + 1;
    }
    keepRun(batch.Size());
    if (m_policy == DuplicatePolicy::ReplaceFirst &&
        m_kept.Unwritten() >= std::min(kWriteChunk, m_keptInMemory / 2)) {
        m_kept.WriteAppended(m_destination);
    }
}

void DedupPass::HandleLine(std::string_view line, Outcome outcome, std::string_view keptText,
                           std::int64_t lineNumber, std::string_view entry) {
    m_message.clear();
    if (outcome.IsIgnored()) {
        if (entry.empty()) {
            m_entryText->AppendIgnored(m_message, lineNumber, line);
            entry = m_message;
        }
        m_log.WriteEntry(entry);
        ++m_ignored;
        Append(line);
        return;
    }
    if (outcome.IsRemoved()) {
        if (entry.empty()) {
            m_entryText->AppendRemoved(m_message, lineNumber, line);
            entry = m_message;
        }
        m_log.WriteEntry(entry);
        ++m_removed;
        m_kept.Skip();
        WriteDropped(line, lineNumber);
        return;
    }
    if (!entry.empty()) {  // a duplicate of a kept entry under ReplaceFirst
        m_kept.Skip();
        WriteDropped(line, lineNumber);
        m_log.WriteEntry(entry);
        ++m_duplicates;
        return;
    }
    KeptList::Entry kept = 0;
    std::string_view keptLine;
    if (outcome.IsDuplicateOfEntry()) {
        kept = outcome.Entry();
        keptLine = m_kept.Text(kept, keptText);
    } else {
        assert(outcome.Line() < static_cast<std::uint64_t>(lineNumber));
        kept = m_kept.EntryOfLine(outcome.Line());
        keptLine = m_kept.Text(kept);
    }
    m_kept.Skip();
    if (m_policy == DuplicatePolicy::ReplaceFirst) {
        m_entryText->AppendDuplicate(m_message, lineNumber, line, keptLine);
        WriteDropped(line, lineNumber);
    } else {
        m_entryText->AppendDuplicate(m_message, lineNumber, keptLine, line);
        if (m_droppedInSourceOrder) {
            WriteDropped(keptLine, static_cast<std::int64_t>(NumberOfEntry(kept)));
            m_replacedBy[kept] = static_cast<std::uint64_t>(lineNumber);
        }
        m_kept.Replace(kept, line);
    }
    m_log.WriteEntry(m_message);
    ++m_duplicates;
}

void DedupPass::WriteDropped(std::string_view line, std::int64_t lineNumber) {
    if (m_duplicatesFile == nullptr) {
        return;
    }
    if (m_droppedInSourceOrder) {
        m_dropped.push_back(
            {static_cast<std::uint64_t>(lineNumber), m_droppedText.size(), line.size()});
        m_droppedText.append(line);
        return;
    }
    m_duplicatesFile->Write(line.data(), line.size());
    m_duplicatesFile->Write("\n", 1);
}

void DedupPass::WriteKept() {
    m_kept.WriteTo(m_destination);
    std::sort(m_dropped.begin(), m_dropped.end(),
              [](const Dropped& a, const Dropped& b) { return a.number < b.number; });
    for (const Dropped& dropped : m_dropped) {
        m_duplicatesFile->Write(m_droppedText.data() + dropped.begin, dropped.size);
        m_duplicatesFile->Write("\n", 1);
    }
}

}  // namespace vesk

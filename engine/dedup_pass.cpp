#include "engine/dedup_pass.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "engine/log_texts.h"

namespace vesk {
namespace {

// How many lines ahead the index slots are fetched, so that their cache misses overlap.
constexpr std::size_t kPrefetchDistance = 16;

// Under ReplaceFirst kept lines are written in pieces of this size while the run goes on.
constexpr std::size_t kWriteChunk = 8 << 20;

void AppendNumber(std::string& text, std::int64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, result.ptr);
}

}  // namespace

DedupPass::DedupPass(const RuleSet& rules, std::string ignore, bool replaceFirst, CRunLog& log,
                     AtomicFile& destination, RunObserver& observer)
    : m_rules(rules),
      m_ignore(std::move(ignore)),
      m_replaceFirst(replaceFirst),
      m_log(log),
      m_destination(destination),
      m_observer(observer) {}

void DedupPass::Reserve(std::uint64_t lines, std::uint64_t bytes) {
    // A kept line takes its bytes and a line feed.
    m_kept.Reserve(m_kept.NextEntry() + bytes + lines);
    RebuildIndex(static_cast<std::size_t>(lines) + 2);
}

// The index keeps no forms, so it grows by being made again from the kept lines in their
// order: the first entry with a form is the one it names. Older lines that are only in the
// destination's file are read in one pass, not one by one.
void DedupPass::RebuildIndex(std::size_t entries) {
    m_index.Clear(entries, m_kept.NextEntry());
    // Entries wait in a ring for kPrefetchDistance steps, so that their groups are fetched
    // ahead as in Handle.
    struct Pending {
        KeptList::Entry entry;
        std::uint64_t hash;
        std::string form;
    };
    std::vector<Pending> ring(kPrefetchDistance);
    std::size_t count = 0;
    RuleSet::Scratch scratch;
    m_kept.ForEach([&](KeptList::Entry entry, std::string_view line) {
        Pending& slot = ring[count++ % ring.size()];
        if (count > ring.size()) {
            FindOrInsertAt(slot.form, slot.hash, slot.entry);
        }
        slot.form.assign(m_rules.Normalise(line, scratch));
        slot.hash = HashForm(slot.form);
        slot.entry = entry;
        m_index.Prefetch(slot.hash);
    });
    for (std::size_t left = std::min(count, ring.size()); left > 0; --left) {
        const Pending& slot = ring[(count - left) % ring.size()];
        FindOrInsertAt(slot.form, slot.hash, slot.entry);
    }
}

std::string_view DedupPass::FormOfEntry(KeptList::Entry entry) {
    return m_rules.Normalise(m_kept.Text(entry), m_entryScratch);
}

std::optional<KeptList::Entry> DedupPass::FindOrInsert(std::string_view form, std::uint64_t hash) {
    if (m_index.NeedsRoom(m_kept.NextEntry())) {
        RebuildIndex(m_index.Size() * 2 + 16);
    }
    return FindOrInsertAt(form, hash, m_kept.NextEntry());
}

std::optional<KeptList::Entry> DedupPass::FindOrInsertAt(std::string_view form, std::uint64_t hash,
                                                         KeptList::Entry entry) {
    return m_index.FindOrInsert(form, hash, entry,
                                [this](KeptList::Entry kept) { return FormOfEntry(kept); });
}

void DedupPass::Keep(std::string_view line) {
    const std::string_view form = m_rules.Normalise(line, m_lineScratch);
    FindOrInsert(form, HashForm(form));
    m_kept.Append(line);
}

void DedupPass::Handle(const LineBatch& batch, std::int64_t firstNumber) {
    auto warning = batch.Warnings().begin();
    for (std::size_t index = 0; index < batch.Size(); ++index) {
        if (index + kPrefetchDistance < batch.Size()) {
            m_index.Prefetch(batch.Hash(index + kPrefetchDistance));
        }
        for (; warning != batch.Warnings().end() && warning->beforeLine == index; ++warning) {
            m_observer.ShowOverflowWarning(warning->title, warning->text);
        }
        HandleLine(batch.Line(index), batch.Form(index), batch.Hash(index),
                   firstNumber + static_cast<std::int64_t>(index));
    }
    if (m_replaceFirst && m_kept.Unwritten() >= kWriteChunk) {
        m_kept.WriteAppended(m_destination);
    }
}

void DedupPass::HandleLine(std::string_view line, std::string_view form, std::uint64_t hash,
                           std::int64_t lineNumber) {
    if (line.starts_with(m_ignore)) {
        m_message.assign(log_text::kIgnoringLine);
        AppendNumber(m_message, lineNumber);
        m_message.append(log_text::kLineSeparator).append(line);
        m_log.WriteLog(m_message);
        ++m_ignored;
        // Kept without comparing; its form joins the index only when no lower entry has it.
        FindOrInsert(form, hash);
        m_kept.Append(line);
        return;
    }
    const auto match = FindOrInsert(form, hash);
    if (!match) {
        m_kept.Append(line);
        return;
    }
    // The entry names the dropped line first, then the line that stays.
    const std::string_view keptLine = m_kept.Text(*match);
    m_message.assign(log_text::kSkippingDuplicate);
    AppendNumber(m_message, lineNumber);
    m_message.append(log_text::kLineSeparator);
    if (m_replaceFirst) {
        m_message.append(line).append(log_text::kArrow).append(keptLine);
    } else {
        m_message.append(keptLine).append(log_text::kArrow).append(line);
        m_kept.Replace(*match, line);
    }
    m_log.WriteLog(m_message);
    ++m_duplicates;
}

}  // namespace vesk

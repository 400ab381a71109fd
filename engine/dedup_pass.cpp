#include "engine/dedup_pass.h"

#include <charconv>
#include <utility>

#include "platform/message_box.h"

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
                     AtomicFile& destination)
    : m_rules(rules),
      m_ignore(std::move(ignore)),
      m_replaceFirst(replaceFirst),
      m_log(log),
      m_destination(destination) {}

void DedupPass::Reserve(std::uint64_t lines, std::uint64_t bytes) {
    // A kept line takes its bytes and a line feed.
    m_kept.Reserve(m_kept.NextEntry() + bytes + lines);
    m_index.Reserve(static_cast<std::size_t>(lines) + 2,
                    [this](KeptList::Entry entry) { return FormOfEntry(entry); });
}

std::string_view DedupPass::FormOfEntry(KeptList::Entry entry) {
    return m_rules.Normalise(m_kept.Text(entry), m_entryScratch);
}

std::optional<KeptList::Entry> DedupPass::FindOrInsert(std::string_view form, std::uint64_t hash) {
    return m_index.FindOrInsert(form, hash, m_kept.NextEntry(),
                                [this](KeptList::Entry entry) { return FormOfEntry(entry); });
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
            ShowOwnerlessWarning(warning->title, warning->text);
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
        m_message.assign("Ignoring line ");
        AppendNumber(m_message, lineNumber);
        m_message.append(" : ").append(line);
        m_log.WriteLog(m_message);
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
    m_message.assign("Skiping dublicate line ");
    AppendNumber(m_message, lineNumber);
    m_message.append(" : ");
    if (m_replaceFirst) {
        m_message.append(line).append(" -> ").append(keptLine);
    } else {
        m_message.append(keptLine).append(" -> ").append(line);
        m_kept.Replace(*match, line);
    }
    m_log.WriteLog(m_message);
}

}  // namespace vesk

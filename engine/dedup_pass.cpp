#include "engine/dedup_pass.h"

#include <charconv>
#include <utility>

namespace vesk {
namespace {

void AppendNumber(std::string& text, std::int64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, result.ptr);
}

}  // namespace

DedupPass::DedupPass(const TextArray& ruleList, std::string ignore, bool replaceFirst, CRunLog& log)
    : m_rules(ruleList), m_ignore(std::move(ignore)), m_replaceFirst(replaceFirst), m_log(log) {}

void DedupPass::Reserve(std::uint64_t bytes) {
    // Every kept line stood on at least one byte of its own in the source and gets one line
    // feed; pieces of over-long lines get one each.
    m_kept.Reserve(m_kept.NextEntry() + bytes + bytes / 2047 + 1);
    m_index.Reserve(bytes / 16);
}

std::string_view DedupPass::FormOfEntry(KeptList::Entry entry) {
    return m_rules.Normalise(m_kept.Text(entry), m_entryScratch);
}

void DedupPass::Keep(std::string_view line) {
    const std::string_view form = m_rules.Normalise(line, m_lineScratch);
    const KeptList::Entry entry = m_kept.NextEntry();
    m_index.FindOrInsert(form, HashForm(form), entry,
                         [this](KeptList::Entry kept) { return FormOfEntry(kept); });
    m_kept.Append(line);
}

void DedupPass::Handle(std::string_view line, std::int64_t lineNumber) {
    if (line.starts_with(m_ignore)) {
        m_message.assign("Ignoring line ");
        AppendNumber(m_message, lineNumber);
        m_message.append(" : ").append(line);
        m_log.WriteLog(m_message);
        Keep(line);
        return;
    }
    const std::string_view form = m_rules.Normalise(line, m_lineScratch);
    const auto match = m_index.FindOrInsert(form, HashForm(form), m_kept.NextEntry(),
                                            [this](KeptList::Entry kept) { return FormOfEntry(kept); });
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

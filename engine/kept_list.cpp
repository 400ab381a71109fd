#include "engine/kept_list.h"

#include <cassert>
#include <cstring>
#include <mutex>

namespace vesk {

KeptList::Entry KeptList::CopyLine(unsigned reader, std::uint64_t number, std::string& out) const {
    const std::lock_guard lock(m_readerLocks.Of(reader));
    const LineNumbering::Place place = m_numbering.Locate(number);
    return m_text.CopyLineAfter(place.from, place.keptBefore, out);
}

std::optional<std::string_view> KeptList::Replacement(Entry entry) const {
    if (m_replacements.empty()) {
        return std::nullopt;  // every list but a ReplaceLast one with duplicates
    }
    const auto replaced = m_replacements.find(entry);
    if (replaced == m_replacements.end()) {
        return std::nullopt;
    }
    const char* begin = m_replacementText.Data() + replaced->second;
    const auto* end = static_cast<const char*>(
        std::memchr(begin, '\n', m_replacementText.Size() - replaced->second));
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

void KeptList::Replace(Entry entry, std::string_view line) {
    // Only a list that is written at the end has its entries replaced, and only entries that
    // Append made.
    assert(m_text.AllInMemory() && m_text.StartsLine(entry));
    assert(line.find('\n') == std::string_view::npos);
    m_replacements[entry] = m_replacementText.Size();
    m_replacementText.Append(line);
    m_replacementText.Append('\n');
}

void KeptList::WriteAppended(AtomicFile& file) {
    assert(m_replacements.empty());
    m_text.WriteAppended(file);
}

void KeptList::WriteTo(AtomicFile& file) {
    if (m_replacements.empty()) {
        m_text.WriteRest(file);
        return;
    }
    assert(m_text.AllInMemory());
    for (Entry entry = 0; entry < m_text.End();) {
        const std::string_view original = m_text.LineInMemory(entry);
        const std::string_view text = Replacement(entry).value_or(original);
        file.Write(text.data(), text.size() + 1);  // the line feed after it, in either arena
        entry += original.size() + 1;
    }
}

}  // namespace vesk

#include "engine/kept_list.h"

#include <cstring>

namespace vesk {

std::string_view KeptList::LineAt(const LargeBuffer& arena, std::uint64_t offset) {
    const char* begin = arena.Data() + offset;
    const auto* end = static_cast<const char*>(std::memchr(begin, '\n', arena.Size() - offset));
    return {begin, static_cast<std::size_t>(end - begin)};
}

KeptList::Entry KeptList::Append(std::string_view line) {
    const Entry entry = m_text.Size();
    m_text.Append(line);
    m_text.Append('\n');
    return entry;
}

std::string_view KeptList::Text(Entry entry) const {
    if (!m_replacements.empty()) {
        const auto replaced = m_replacements.find(entry);
        if (replaced != m_replacements.end()) {
            return LineAt(m_replacementText, replaced->second);
        }
    }
    return LineAt(m_text, entry);
}

void KeptList::Replace(Entry entry, std::string_view line) {
    m_replacements[entry] = m_replacementText.Size();
    m_replacementText.Append(line);
    m_replacementText.Append('\n');
}

void KeptList::WriteAppended(AtomicFile& file) {
    file.Write(m_text.Data() + m_written, m_text.Size() - m_written);
    m_written = m_text.Size();
}

void KeptList::WriteTo(AtomicFile& file) {
    if (m_replacements.empty()) {
        WriteAppended(file);
        return;
    }
    for (Entry entry = 0; entry < m_text.Size();) {
        const std::string_view original = LineAt(m_text, entry);
        const std::string_view text = Text(entry);
        file.Write(text.data(), text.size() + 1);  // the line feed after it, in either arena
        entry += original.size() + 1;
    }
}

}  // namespace vesk

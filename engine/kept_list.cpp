#include "engine/kept_list.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace vesk {
namespace {

// A first read back takes this much; most lines are far shorter.
constexpr std::size_t kFirstReadBack = 256;
// ForEach reads the lines that are only in the file in blocks of this size.
constexpr std::size_t kScanBlock = 1 << 20;

}  // namespace

std::string_view KeptList::LineAt(const LargeBuffer& arena, std::uint64_t offset) {
    const char* begin = arena.Data() + offset;
    const auto* end = static_cast<const char*>(std::memchr(begin, '\n', arena.Size() - offset));
    return {begin, static_cast<std::size_t>(end - begin)};
}

KeptList::Entry KeptList::Append(std::string_view line) {
    assert(line.find_first_of("\r\n") == std::string_view::npos);
    if (m_file != nullptr && m_text.Size() + line.size() + 1 > m_text.Capacity()) {
        m_writer.WaitIdle();  // growing may move the arena under the writer
    }
    const Entry entry = m_text.Size();
    m_text.Append(line);
    m_text.Append('\n');
    return entry;
}

std::string_view KeptList::Text(Entry entry) {
    if (entry < m_inMemoryFrom) {
        return ReadBack(entry);
    }
    if (!m_replacements.empty()) {
        const auto replaced = m_replacements.find(entry);
        if (replaced != m_replacements.end()) {
            return LineAt(m_replacementText, replaced->second);
        }
    }
    return LineAt(m_text, entry);
}

void KeptList::ForEach(const std::function<void(Entry, std::string_view)>& visit) {
    std::string block;
    Entry blockStart = 0;
    Entry entry = 0;
    while (entry < m_inMemoryFrom) {
        std::size_t end = block.find('\n', entry - blockStart);
        if (entry < blockStart || end == std::string::npos) {
            blockStart = entry;
            for (std::size_t wanted = kScanBlock; end == std::string::npos; wanted *= 2) {
                block.resize(wanted);
                block.resize(m_file->ReadAt(entry, block.data(), wanted));
                end = block.find('\n');
                if (end == std::string::npos && block.size() < wanted) {
                    throw FileError(m_file->Target(), EIO);  // written lines end with a line feed
                }
            }
        }
        const std::size_t begin = entry - blockStart;
        visit(entry, std::string_view(block).substr(begin, end - begin));
        entry += end - begin + 1;
    }
    while (entry < m_text.Size()) {
        const std::string_view line = LineAt(m_text, entry);
        visit(entry, line);
        entry += line.size() + 1;
    }
}

void KeptList::Replace(Entry entry, std::string_view line) {
    // Only a list that is written at the end has its entries replaced, and only entries that
    // Append made.
    assert(m_file == nullptr);
    assert(entry < m_text.Size() && (entry == 0 || m_text.Data()[entry - 1] == '\n'));
    assert(line.find_first_of("\r\n") == std::string_view::npos);
    m_replacements[entry] = m_replacementText.Size();
    m_replacementText.Append(line);
    m_replacementText.Append('\n');
}

std::string_view KeptList::ReadBack(Entry entry) {
    // A duplicate's entry is asked for twice in a row: to compare and to log.
    if (entry == m_readBackEntry) {
        return m_readBack;
    }
    m_readBackEntry = ~Entry{0};
    std::size_t found = std::string::npos;
    for (std::size_t wanted = kFirstReadBack; found == std::string::npos; wanted *= 2) {
        m_readBack.resize(wanted);
        m_readBack.resize(m_file->ReadAt(entry, m_readBack.data(), wanted));
        found = m_readBack.find('\n');
        if (found == std::string::npos && m_readBack.size() < wanted) {
            throw FileError(m_file->Target(), EIO);  // the written lines end with a line feed
        }
    }
    m_readBack.resize(found);
    m_readBackEntry = entry;
    return m_readBack;
}

void KeptList::WriteAppended(AtomicFile& file) {
    assert(m_replacements.empty());
    assert(m_file == nullptr || m_file == &file);
    if (!file.ReplacesTarget() || m_writer.Failed()) {
        return;  // all further lines stay in memory
    }
    m_file = &file;
    m_writer.Hand(file, m_text.Data(), m_text.Size());
    // Only lines already in the file may leave memory.
    if (m_text.Size() > m_inMemoryFrom + m_linesInMemory) {
        const std::size_t keepFrom = std::min(m_text.Size() - m_linesInMemory, m_writer.Flushed());
        if (keepFrom > m_inMemoryFrom) {
            m_text.Discard(m_inMemoryFrom, keepFrom);
            m_inMemoryFrom = keepFrom;
        }
    }
}

void KeptList::WriteTo(AtomicFile& file) {
    assert(m_file == nullptr || m_file == &file);
    if (m_replacements.empty()) {
        if (m_file == nullptr) {
            file.Write(m_text.Data(), m_text.Size());
            return;
        }
        m_writer.Hand(file, m_text.Data(), m_text.Size());
        m_writer.Finish();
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

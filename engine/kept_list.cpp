#include "engine/kept_list.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace vesk {
namespace {

// A first read back takes this much; most lines are far shorter.
constexpr std::size_t kFirstReadBack = 256;
// Lines before a wanted one are skipped in the file in blocks of this size.
constexpr std::size_t kSkipBlock = 1024;

// The byte after the `count`-th line feed from `text`, which has that many. The lines before a
// wanted one are short: a plain loop costs less than a call for each, and reads no byte past
// the last line feed, which may be the last byte another thread may read.
const char* AfterLineFeeds(const char* text, int count) {
    for (;; ++text) {
        if (*text == '\n' && --count == 0) {
            return text + 1;
        }
    }
}

}  // namespace

std::string_view KeptList::LineAt(const LargeBuffer& arena, std::uint64_t offset) {
    const char* begin = arena.Data() + offset;
    const auto* end = static_cast<const char*>(std::memchr(begin, '\n', arena.Size() - offset));
    return {begin, static_cast<std::size_t>(end - begin)};
}

KeptList::LineBlock KeptList::NumberNextLine() {
    const std::size_t end = (m_lines / kBlockLines + 1) * sizeof(std::uint64_t);
    if (end > m_blocks.Capacity()) {
        const LayoutChange change(*this);  // growing may move the words under CopyLine
        m_blocks.Reserve(std::max<std::size_t>(end, m_blocks.Capacity() * 2));
    }
    LineBlock block(reinterpret_cast<std::uint64_t*>(m_blocks.Data())[m_lines / kBlockLines]);
    if (m_lines % kBlockLines == 0) {
        block.store(std::uint64_t{m_text.Size()} << kBlockLines, std::memory_order_relaxed);
    }
    ++m_lines;
    return block;
}

void KeptList::Reserve(std::size_t bytes) {
    if (bytes <= m_text.Capacity()) {
        return;
    }
    if (m_file != nullptr) {
        m_writer.WaitIdle();  // growing may move the arena under the writer
    }
    const LayoutChange change(*this);  // and under CopyLine
    m_text.Reserve(bytes);
}

KeptList::Entry KeptList::Append(std::string_view line) {
    assert(line.find_first_of("\r\n") == std::string_view::npos);
    if (m_text.Size() + line.size() + 1 > m_text.Capacity()) {
        if (m_file != nullptr) {
            m_writer.WaitIdle();  // growing may move the arena under the writer
        }
        const LayoutChange change(*this);  // and under CopyLine
        m_text.Reserve(m_text.Size() + line.size() + 1 + m_text.Capacity() / 2);
    }
    const std::uint64_t bit = std::uint64_t{1} << (m_lines % kBlockLines);
    const LineBlock block = NumberNextLine();
    block.store(block.load(std::memory_order_relaxed) | bit, std::memory_order_relaxed);
    const Entry entry = m_text.Size();
    m_text.Append(line);
    m_text.Append('\n');
    return entry;
}

void KeptList::Skip() {
    NumberNextLine();
}

KeptList::Entry KeptList::Locate(std::uint64_t number, std::string& buffer, bool& inBuffer) const {
    const std::uint64_t block = BlockOfLine(number);
    const std::uint64_t mask = (std::uint64_t{1} << kBlockLines) - 1;
    Entry entry = block >> kBlockLines;
    int skip = std::popcount(block & mask & ((std::uint64_t{1} << (number % kBlockLines)) - 1));
    inBuffer = false;
    while (entry < m_inMemoryFrom) {
        // Older lines are read from the file in one block, the wanted one with them.
        buffer.resize(kSkipBlock);
        buffer.resize(m_file->ReadAt(entry, buffer.data(), buffer.size()));
        if (buffer.empty()) {
            throw FileError(m_file->Target(), EIO);  // the written lines end with a line feed
        }
        std::size_t at = 0;
        for (std::size_t end; skip > 0 && (end = buffer.find('\n', at)) != std::string::npos;) {
            at = end + 1;
            --skip;
        }
        if (skip == 0) {
            const std::size_t end = buffer.find('\n', at);
            if (end != std::string::npos) {
                buffer.erase(end).erase(0, at);
                inBuffer = true;
            }
            return entry + at;
        }
        entry += at > 0 ? at : buffer.size();  // nothing found: the line goes on past the block
    }
    if (skip > 0) {
        const char* begin = m_text.Data() + entry;
        entry += static_cast<Entry>(AfterLineFeeds(begin, skip) - begin);
    }
    return entry;
}

KeptList::Entry KeptList::EntryOfLine(std::uint64_t number) {
    bool inBuffer = false;
    return Locate(number, m_scan, inBuffer);
}

KeptList::LayoutChange::LayoutChange(const KeptList& list) : m_list(list) {
    for (const auto& reader : m_list.m_readerLocks) {
        reader->mutex.lock();
    }
}

KeptList::LayoutChange::~LayoutChange() {
    for (const auto& reader : m_list.m_readerLocks) {
        reader->mutex.unlock();
    }
}

void KeptList::SetReaders(unsigned readers) {
    m_readerLocks.clear();
    for (unsigned reader = 0; reader < readers; ++reader) {
        m_readerLocks.push_back(std::make_unique<ReaderLock>());
    }
}

KeptList::Entry KeptList::CopyLine(unsigned reader, std::uint64_t number, std::string& out) const {
    const std::lock_guard lock(m_readerLocks[reader]->mutex);
    bool inBuffer = false;
    const Entry entry = Locate(number, out, inBuffer);
    if (inBuffer) {
        return entry;
    }
    if (entry >= m_inMemoryFrom) {
        const char* begin = m_text.Data() + entry;
        const auto* end =
            static_cast<const char*>(std::memchr(begin, '\n', m_text.Capacity() - entry));
        out.assign(begin, end);
        return entry;
    }
    std::size_t found = std::string::npos;
    for (std::size_t wanted = kSkipBlock * 2; found == std::string::npos; wanted *= 2) {
        out.resize(wanted);
        out.resize(m_file->ReadAt(entry, out.data(), wanted));
        found = out.find('\n');
        if (found == std::string::npos && out.size() < wanted) {
            throw FileError(m_file->Target(), EIO);
        }
    }
    out.resize(found);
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
    if (m_file == nullptr) {
        const LayoutChange change(*this);  // readers look at it
        m_file = &file;
    }
    m_writer.Hand(file, m_text.Data(), m_text.Size());
    // Only lines already in the file may leave memory.
    if (m_text.Size() > m_inMemoryFrom + m_linesInMemory) {
        const std::size_t keepFrom = std::min(m_text.Size() - m_linesInMemory, m_writer.Flushed());
        if (keepFrom > m_inMemoryFrom) {
            const LayoutChange change(*this);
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

#include "engine/kept_text.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_error.h"

namespace vesk {
namespace {

// A first read back takes this much; most lines are far shorter.
constexpr std::size_t kFirstReadBack = 256;
// Lines before a wanted one are skipped in the file in blocks of this size: most often the
// wanted line is in the first, and copying a larger one from the page cache costs more.
constexpr std::size_t kSkipBlock = 256;

// The byte after the `count`-th line feed from `text`, which has that many. The lines before a
// wanted one are short: a plain loop costs less than a call for each, and reads no byte past
// the last line feed, which may be the last byte another thread may read.
const char* AfterLineFeeds(const char* text, unsigned count) {
    for (;; ++text) {
        if (*text == '\n' && --count == 0) {
            return text + 1;
        }
    }
}

}  // namespace

void KeptText::MakeRoom(std::size_t bytes) {
    if (m_file != nullptr) {
        m_writer.WaitIdle();  // growing may move the arena under the writer
    }
    const ReaderLocks::LayoutChange change(m_locks);  // and under the readers
    m_text.Reserve(bytes);
}

void KeptText::Reserve(std::size_t bytes) {
    if (bytes > m_text.Capacity()) {
        MakeRoom(bytes);
    }
}

void KeptText::GrowFor(std::size_t needed) {
    // Half as much again saves moves; under a limit of the address space, what the line needs
    // may still be there.
    try {
        MakeRoom(needed + m_text.Capacity() / 2);
    } catch (const std::bad_alloc&) {
        MakeRoom(needed);
    }
}

std::string_view KeptText::Bytes(Entry from, Entry to, AtomicFile& file,
                                 std::string& buffer) const {
    if (from >= m_inMemoryFrom) {
        return {m_text.Data() + from, static_cast<std::size_t>(to - from)};
    }
    buffer.resize(static_cast<std::size_t>(to - from));
    for (std::size_t held = 0; held < buffer.size();) {
        const std::size_t got =
            file.ReadAt(from + held, buffer.data() + held, buffer.size() - held);
        if (got == 0) {
            throw FileError(file.Target(), EIO);  // the file holds every line
        }
        held += got;
    }
    return buffer;
}

bool KeptText::StartsLine(Entry entry) const {
    return entry >= m_inMemoryFrom && entry < m_text.Size() &&
           (entry == 0 || m_text.Data()[entry - 1] == '\n');
}

std::string_view KeptText::LineInMemory(Entry entry) const {
    assert(entry >= m_inMemoryFrom);
    // The capacity, not the size, which another thread may not read: the line feed is there.
    const char* begin = m_text.Data() + entry;
    const auto* end = static_cast<const char*>(std::memchr(begin, '\n', m_text.Capacity() - entry));
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::size_t KeptText::ReadBackAt(unsigned reader, Entry entry, char* buffer,
                                 std::size_t count) const {
    if (reader != kOwnThread) {
        ReadBack& own = m_readBacks[reader];
        if (!own.opened) {
            own.file = m_file->OpenedAgainForReading();
            own.opened = true;
        }
        if (own.file.IsOpen()) {
            return own.file.ReadAt(entry, buffer, count);
        }
    }
    return m_file->ReadAt(entry, buffer, count);
}

std::string_view KeptText::ReadLineAt(unsigned reader, Entry entry, std::string& buffer,
                                      std::size_t firstRead) const {
    std::size_t found = std::string::npos;
    for (std::size_t wanted = firstRead; found == std::string::npos; wanted *= 2) {
        buffer.resize(wanted);
        buffer.resize(ReadBackAt(reader, entry, buffer.data(), wanted));
        found = buffer.find('\n');
        if (found == std::string::npos && buffer.size() < wanted) {
            throw FileError(m_file->Target(), EIO);  // the written lines end with a line feed
        }
    }
    buffer.resize(found);
    return buffer;
}

KeptText::Entry KeptText::Skip(unsigned reader, Entry from, unsigned count, std::string& buffer,
                               bool& inBuffer) const {
    Entry entry = from;
    inBuffer = false;
    while (entry < m_inMemoryFrom) {
        // Older lines are read from the file in one block, the wanted one with them.
        buffer.resize(kSkipBlock);
        buffer.resize(ReadBackAt(reader, entry, buffer.data(), buffer.size()));
        if (buffer.empty()) {
            throw FileError(m_file->Target(), EIO);  // the written lines end with a line feed
        }
        std::size_t at = 0;
        for (std::size_t end; count > 0 && (end = buffer.find('\n', at)) != std::string::npos;) {
            at = end + 1;
            --count;
        }
        if (count == 0) {
            const std::size_t end = buffer.find('\n', at);
            if (end != std::string::npos) {
                buffer.erase(end).erase(0, at);
                inBuffer = true;
            }
            return entry + at;
        }
        entry += at > 0 ? at : buffer.size();  // nothing found: the line goes on past the block
    }
    if (count > 0) {
        const char* begin = m_text.Data() + entry;
        entry += static_cast<Entry>(AfterLineFeeds(begin, count) - begin);
    }
    return entry;
}

KeptText::Entry KeptText::EntryAfter(Entry from, unsigned count) {
    bool inBuffer = false;
    return Skip(kOwnThread, from, count, m_scan, inBuffer);
}

KeptText::Entry KeptText::CopyLineAfter(unsigned reader, Entry from, unsigned count,
                                        std::string& out) const {
    bool inBuffer = false;
    const Entry entry = Skip(reader, from, count, out, inBuffer);
    if (inBuffer) {
        return entry;
    }
    if (entry >= m_inMemoryFrom) {
        out.assign(LineInMemory(entry));
        return entry;
    }
    ReadLineAt(reader, entry, out, kSkipBlock * 2);  // longer than a skip block: a long line
    return entry;
}

void KeptText::Prefetch(Entry from) const {
#if defined(__GNUC__)
    if (from >= m_inMemoryFrom) {
        // The wanted line is at most a numbering block's lines on: most often within these.
        const char* text = m_text.Data() + from;
        __builtin_prefetch(text);
        __builtin_prefetch(text + 64);
        __builtin_prefetch(text + 128);
    }
#endif
}

std::string_view KeptText::Line(Entry entry) {
    if (entry >= m_inMemoryFrom) {
        return LineInMemory(entry);
    }
    // A duplicate's entry is asked for twice in a row: to compare and to log.
    if (entry != m_readBackEntry) {
        m_readBackEntry = ~Entry{0};
        ReadLineAt(kOwnThread, entry, m_readBack, kFirstReadBack);
        m_readBackEntry = entry;
    }
    return m_readBack;
}

void KeptText::WriteAppended(AtomicFile& file) {
    assert(m_file == nullptr || m_file == &file);
    if (!file.ReplacesTarget() || m_writer.Failed()) {
        return;  // all further lines stay in memory
    }
    if (m_file == nullptr) {
        const ReaderLocks::LayoutChange change(m_locks);  // readers look at it
        m_file = &file;
    }
    m_writer.Hand(file, m_text.Data(), m_text.Size());
    // Only lines already in the file may leave memory.
    if (m_text.Size() > m_inMemoryFrom + m_linesInMemory) {
        const std::size_t keepFrom = std::min(m_text.Size() - m_linesInMemory, m_writer.Flushed());
        if (keepFrom > m_inMemoryFrom) {
            const ReaderLocks::LayoutChange change(m_locks);
            m_text.Discard(m_inMemoryFrom, keepFrom);
            m_inMemoryFrom = keepFrom;
        }
    }
}

void KeptText::WriteRest(AtomicFile& file) {
    assert(m_file == nullptr || m_file == &file);
    if (m_file == nullptr) {
        file.Write(m_text.Data(), m_text.Size());
        return;
    }
    m_writer.Hand(file, m_text.Data(), m_text.Size());
    m_writer.Finish();
}

}  // namespace vesk

#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/background_writer.h"
#include "engine/reader_locks.h"
#include "platform/atomic_file.h"
#include "platform/large_buffer.h"

namespace vesk {

/// The text of a kept list: each line stored once in an arena, followed by a line feed, so that
/// the arena is the destination's content byte for byte. An entry is the offset of a line's
/// first byte. Lines never hold LF; under the exact grammar a CR is a line's own byte.
///
/// Text that is written while it grows keeps only its latest lines in memory; older ones are
/// read back from the file when asked for, so that a long list needs little more memory than
/// its index. Other threads may copy lines (CopyLineAfter) while the text grows, each under its
/// lock of `locks`; the text takes them all when the arena moves or gives up memory.
class KeptText {
  public:
    using Entry = std::uint64_t;

    /// `linesInMemory` bytes of written lines stay in memory as well, so that duplicates of
    /// recent lines need no read back.
    KeptText(std::size_t linesInMemory, const ReaderLocks& locks)
        : m_linesInMemory(linesInMemory), m_locks(locks) {}

    /// Makes room for `bytes` bytes of lines and line feeds.
    void Reserve(std::size_t bytes);

    /// The entry that the next Append makes.
    Entry End() const noexcept { return m_text.Size(); }

    Entry Append(std::string_view line) {
        assert(line.find('\n') == std::string_view::npos);
        const std::size_t needed = m_text.Size() + line.size() + 1;
        if (needed > m_text.Capacity()) {
            GrowFor(needed);
        }
        const Entry entry = m_text.Size();
        m_text.Append(line);
        m_text.Append('\n');
        return entry;
    }

    /// Appends lines that `lines` holds, each followed by a line feed, and returns the first
    /// one's entry.
    Entry AppendLines(std::string_view lines) {
        assert(!lines.empty() && lines.back() == '\n');
        const std::size_t needed = m_text.Size() + lines.size();
        if (needed > m_text.Capacity()) {
            GrowFor(needed);
        }
        const Entry entry = m_text.Size();
        m_text.Append(lines);
        return entry;
    }

    /// The entry `count` lines after entry `from`. The list's own thread only.
    Entry EntryAfter(Entry from, unsigned count);

    /// Makes room for `readers` threads that copy lines, each reading lines back through a
    /// description of the file of its own; only while none does.
    void SetReaders(unsigned readers) { m_readBacks = std::vector<ReadBack>(readers); }

    /// Copies the line `count` lines after entry `from` into `out` and returns its entry. Safe
    /// on the thread of `reader` (below SetReaders' count) under its lock, for lines appended
    /// before. Throws FileError.
    Entry CopyLineAfter(unsigned reader, Entry from, unsigned count, std::string& out) const;

    /// Asks the processor to fetch the first lines from entry `from` when they are in memory.
    /// Under a reader's lock, as CopyLineAfter.
    void Prefetch(Entry from) const;

    /// The line at `entry`, read back from the file when it left memory. The list's own thread
    /// only; the view lives until the next call. Throws FileError.
    std::string_view Line(Entry entry);

    /// True while no line has gone to the file, so that every line is in memory.
    bool AllInMemory() const noexcept { return m_file == nullptr; }

    /// The bytes from here on are in memory; those before only in the file.
    Entry InMemoryFrom() const noexcept { return m_inMemoryFrom; }

    /// The line at `entry`, which is in memory.
    std::string_view LineInMemory(Entry entry) const;

    /// See KeptList::Bytes.
    std::string_view Bytes(Entry from, Entry to, AtomicFile& file, std::string& buffer) const;

    /// True when `entry` is the first byte of a line in memory; for assertions.
    bool StartsLine(Entry entry) const;

    /// See KeptList::WriteAppended.
    void WriteAppended(AtomicFile& file);

    /// Bytes appended and not yet handed to WriteAppended.
    std::size_t Unwritten() const noexcept { return m_text.Size() - m_writer.Handed(); }

    /// Writes what WriteAppended has not, and waits for all of it. Throws FileError, also for a
    /// write of WriteAppended that failed.
    void WriteRest(AtomicFile& file);

  private:
    // A reader's own way to the file, opened at its first read back.
    struct ReadBack {
        File file;
        bool opened = false;
    };
    // The list's own thread reads back through the file's description.
    static constexpr unsigned kOwnThread = ~0u;

    // Up to `count` written bytes from `entry`, read back for `reader`.
    std::size_t ReadBackAt(unsigned reader, Entry entry, char* buffer, std::size_t count) const;
    // Lines before a wanted one, from `from`; the wanted one's text comes in `buffer` when the
    // skip read it from the file whole.
    Entry Skip(unsigned reader, Entry from, unsigned count, std::string& buffer,
               bool& inBuffer) const;
    // The line at `entry` from the file, reading `firstRead` bytes first and twice as many each
    // time the line goes on.
    std::string_view ReadLineAt(unsigned reader, Entry entry, std::string& buffer,
                                std::size_t firstRead) const;
    void MakeRoom(std::size_t bytes);
    void GrowFor(std::size_t needed);  // room for an Append that needs `needed` bytes

    std::size_t m_linesInMemory;
    const ReaderLocks& m_locks;
    LargeBuffer m_text;
    BackgroundWriter m_writer;       // after m_text, so that it stops before the arena goes
    std::size_t m_inMemoryFrom = 0;  // bytes before this are only in m_file
    AtomicFile* m_file = nullptr;    // set once lines are being written
    mutable std::vector<ReadBack> m_readBacks;  // each only on its reader's thread
    Entry m_readBackEntry = ~Entry{0};
    std::string m_readBack;
    std::string m_scan;  // EntryAfter's block of older lines
};

}  // namespace vesk

#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kept_text.h"
#include "engine/line_numbering.h"
#include "engine/reader_locks.h"
#include "platform/atomic_file.h"

namespace vesk {

/// The lines a run will write, in order (KeptText), and the numbers of the lines offered to it,
/// kept (Append) or not (Skip), so that a line can be found by its number (LineNumbering).
/// Other threads may copy lines by number (CopyLine) while the list grows on its own thread.
class KeptList {
  public:
    using Entry = KeptText::Entry;

    /// `linesInMemory` bytes of written lines stay in memory as well, so that duplicates of
    /// recent lines need no read back.
    explicit KeptList(std::size_t linesInMemory)
        : m_numbering(m_readerLocks), m_text(linesInMemory, m_readerLocks) {}

    /// Makes room for `bytes` bytes of lines and line feeds. Safe while other threads copy
    /// lines, as Append is.
    void Reserve(std::size_t bytes) { m_text.Reserve(bytes); }

    /// The entry that the next Append makes.
    Entry NextEntry() const noexcept { return m_text.End(); }

    /// Appends `line` as the next numbered line.
    Entry Append(std::string_view line) {
        const Entry entry = m_text.Append(line);
        m_numbering.NumberKept(entry);
        return entry;
    }

    /// Appends `lines` lines, kept or not, at once: `forEachRun(append)` gives `append` the
    /// kept ones in runs, each line followed by a line feed, and `words` is their numbering
    /// (see BatchInOrder), from the list's next line.
    template <typename ForEachRun>
    void AppendInOrder(ForEachRun forEachRun, const std::vector<std::uint64_t>& words,
                       std::uint64_t lines) {
        assert(lines == 0 || words.size() == (Lines() % 16 + lines - 1) / 16 + 1);
        const Entry base = m_text.End();
        forEachRun([&](std::string_view run) { m_text.AppendLines(run); });
        m_numbering.NumberWords(words.data(), lines, base, m_text.End());
    }
    /// Numbers the next line without keeping it.
    void Skip() { m_numbering.NumberSkipped(m_text.End()); }

    /// Lines numbered so far.
    std::uint64_t Lines() const noexcept { return m_numbering.Lines(); }

    /// The entry of kept line `number`.
    Entry EntryOfLine(std::uint64_t number) {
        const LineNumbering::Place place = m_numbering.Locate(number);
        return m_text.EntryAfter(place.from, place.keptBefore);
    }

    /// Makes room for `readers` threads that copy lines while the list grows; only while none
    /// does.
    void SetReaders(unsigned readers) {
        m_readerLocks.SetReaders(readers);
        m_text.SetReaders(readers);
    }

    /// Reader `reader`'s hold on the list (below SetReaders' count), under which its thread may
    /// copy lines while the list's own thread goes on.
    ReaderLocks::Hold Hold(unsigned reader) const { return {m_readerLocks, reader}; }

    /// Copies kept line `number`, as it was appended, into `out` and returns its entry. Safe
    /// under a reader's `hold` for a line whose Append happened before. Throws FileError.
    Entry CopyLine(const ReaderLocks::Hold& hold, std::uint64_t number, std::string& out) const;

    /// Fetching ahead for CopyLine, on its terms, in two steps: what locating kept line
    /// `number` reads, and then, once that has come, the line's text.
    void PrefetchPlace(const ReaderLocks::Hold& /*hold*/, std::uint64_t number) const {
        m_numbering.Prefetch(number);
    }
    void PrefetchText(const ReaderLocks::Hold& /*hold*/, std::uint64_t number) const {
        m_text.Prefetch(m_numbering.Locate(number).from);
    }

    /// The line at `entry`. The view lives until the next call. Throws FileError when reading
    /// a line back fails.
    std::string_view Text(Entry entry) { return m_text.Line(entry); }

    /// The lines from entry `from` to entry `to`, each followed by its line feed: a view of
    /// memory, or read into `buffer` from `file`, to which WriteTo has written every line then.
    /// Safe on many threads at once once no line is appended. Throws FileError.
    std::string_view Bytes(Entry from, Entry to, AtomicFile& file, std::string& buffer) const {
        return m_text.Bytes(from, to, file, buffer);
    }

    /// Starts writing the entries appended since the last call, each followed by a line feed,
    /// on a thread of its own, so that a long list goes out while it is made; the file then
    /// holds the older lines. Only for a list that is the file's content, and always with the
    /// same file. A write that fails is not reported here but by WriteTo, so that the run
    /// logs every line before it fails, as when the list is written only at the end.
    /// A file written in place (a device, a pipe) cannot be read back: its lines stay in memory
    /// and WriteTo writes them all.
    void WriteAppended(AtomicFile& file);

    /// Bytes appended and not yet handed to WriteAppended.
    std::size_t Unwritten() const noexcept { return m_text.Unwritten(); }

    /// Writes every entry that WriteAppended has not written, in order, each followed by a
    /// line feed. Throws FileError, also for a write of WriteAppended that failed.
    void WriteTo(AtomicFile& file);

  private:
    ReaderLocks m_readerLocks;  // first: both parts take them
    LineNumbering m_numbering;
    KeptText m_text;
};

}  // namespace vesk

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/background_writer.h"
#include "platform/atomic_file.h"
#include "platform/large_buffer.h"

namespace vesk {

/// The lines a run will write, in order. Each line is stored once in an arena, followed by a
/// line feed, so that the arena is the destination's content byte for byte. An entry is named
/// by the offset of its first byte. Lines never hold CR or LF.
///
/// A list that is written while it grows keeps only its latest lines in memory; older ones are
/// read back from the file when asked for, so that a long list needs little more memory than
/// its index.
///
/// The list also numbers the lines offered to it, kept (Append) or not (Skip), so that a line
/// can be found by its number. Other threads may copy lines by number (CopyLine) while the list
/// grows on its own thread.
class KeptList {
  public:
    using Entry = std::uint64_t;

    /// `linesInMemory` bytes of written lines stay in memory as well, so that duplicates of
    /// recent lines need no read back.
    explicit KeptList(std::size_t linesInMemory) : m_linesInMemory(linesInMemory) {}

    /// Makes room for `bytes` bytes of lines and line feeds. Safe while other threads copy
    /// lines, as Append is.
    void Reserve(std::size_t bytes);

    /// The entry that the next Append makes.
    Entry NextEntry() const noexcept { return m_text.Size(); }

    /// Appends `line` as the next numbered line.
    Entry Append(std::string_view line);

    /// Numbers the next line without keeping it.
    void Skip();

    /// Lines numbered so far.
    std::uint64_t Lines() const noexcept { return m_lines; }

    /// The entry of kept line `number`.
    Entry EntryOfLine(std::uint64_t number);

    /// Makes room for `readers` threads that copy lines while the list grows; only while none
    /// does.
    void SetReaders(unsigned readers);

    /// Copies kept line `number`, as it was appended, into `out` and returns its entry. Safe on
    /// the thread of `reader` (below SetReaders' count) for a line whose Append happened before,
    /// while the list's own thread goes on. Throws FileError.
    Entry CopyLine(unsigned reader, std::uint64_t number, std::string& out) const;

    /// The text that `entry` holds now: the line it was appended with, or its last replacement.
    /// The view lives until the next call. Throws FileError when reading a line back fails.
    std::string_view Text(Entry entry);

    /// The text that `entry` holds now, given the line it was appended with.
    std::string_view Text(Entry entry, std::string_view appended) const {
        if (!m_replacements.empty()) {
            const auto replaced = m_replacements.find(entry);
            if (replaced != m_replacements.end()) {
                return LineAt(m_replacementText, replaced->second);
            }
        }
        return appended;
    }

    /// Puts `line` in the place of `entry`; the order of the entries does not change.
    void Replace(Entry entry, std::string_view line);

    /// Starts writing the entries appended since the last call, each followed by a line feed,
    /// on a thread of its own, so that a long list goes out while it is made; the file then
    /// holds the older lines. Only for a list whose entries are never replaced, and always with
    /// the same file. A write that fails is not reported here but by WriteTo, so that the run
    /// logs every line before it fails, as when the list is written only at the end.
    /// A file written in place (a device, a pipe) cannot be read back: its lines stay in memory
    /// and WriteTo writes them all.
    void WriteAppended(AtomicFile& file);

    /// Bytes appended and not yet handed to WriteAppended.
    std::size_t Unwritten() const noexcept { return m_text.Size() - m_writer.Handed(); }

    /// Writes every entry that WriteAppended has not written, in order, each followed by a
    /// line feed. Throws FileError, also for a write of WriteAppended that failed.
    void WriteTo(AtomicFile& file);

  private:
    // Sixteen numbered lines in one word: the entry of the first of them that was kept (or of
    // the next line appended) above, which of them were kept below.
    // The words lie in one large buffer, whose huge pages spare a search the misses of
    // address translation; other threads read them while this one sets later ones.
    static constexpr unsigned kBlockLines = 16;
    using LineBlock = std::atomic_ref<std::uint64_t>;

    LineBlock NumberNextLine();
    std::uint64_t BlockOfLine(std::uint64_t number) const {
        auto* words = reinterpret_cast<std::uint64_t*>(const_cast<char*>(m_blocks.Data()));
        return LineBlock(words[number / kBlockLines]).load(std::memory_order_relaxed);
    }
    // The entry of line `number`, and its text when it had to be read from the file.
    Entry Locate(std::uint64_t number, std::string& buffer, bool& inBuffer) const;
    static std::string_view LineAt(const LargeBuffer& arena, std::uint64_t offset);
    std::string_view ReadBack(Entry entry);

    std::size_t m_linesInMemory;
    LargeBuffer m_text;
    BackgroundWriter m_writer;       // after m_text, so that it stops before the arena goes
    std::size_t m_inMemoryFrom = 0;  // bytes before this are only in m_file
    AtomicFile* m_file = nullptr;    // set once lines are being written
    Entry m_readBackEntry = ~Entry{0};
    std::string m_readBack;
    std::string m_scan;  // EntryOfLine's block of older lines
    // Replacements live in an arena of their own, so that m_text keeps the order of entries.
    LargeBuffer m_replacementText;
    std::unordered_map<Entry, std::uint64_t> m_replacements;

    std::uint64_t m_lines = 0;
    LargeBuffer m_blocks;
    // Each reader holds its own lock while it copies; the list's thread holds them all while
    // the arena moves or gives up memory, or while m_blocks grows. A reader's lock is then
    // never wanted by another thread but rarely, and costs it little.
    struct alignas(64) ReaderLock {
        std::mutex mutex;
    };
    class LayoutChange {
      public:
        explicit LayoutChange(const KeptList& list);
        ~LayoutChange();
        LayoutChange(const LayoutChange&) = delete;
        LayoutChange& operator=(const LayoutChange&) = delete;

      private:
        const KeptList& m_list;
    };
    std::vector<std::unique_ptr<ReaderLock>> m_readerLocks;
};

}  // namespace vesk

#include "engine/kept_list.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Lines written while the list grows leave memory beyond a small window; every line must still
// read back as it was appended, by entry and by number, in any order, while later lines are
// being written, and from another thread while the list grows; the file must hold them all once.
TEST(KeptList, WrittenLinesReadBackFromTheFile) {
    test::TempDir dir;
    const std::string path = dir.File("out.acl");
    std::mt19937 random(7);
    std::vector<std::string> lines;
    std::vector<KeptList::Entry> entries;
    std::vector<std::uint64_t> numbers;  // of the kept lines; every seventh number is skipped
    {
        AtomicFile file(path);
        KeptList kept(64 * 1024);
        kept.SetReaders(1);
        std::atomic<std::size_t> published{0};  // kept lines that the other thread may read
        std::atomic<bool> done{false};
        std::string failure;
        std::thread reader([&] {
            std::mt19937 ownRandom(8);
            std::string copy;
            ReaderLocks::Hold hold = kept.Hold(0);
            while (!done && failure.empty()) {
                hold.Yield();
                const std::size_t count = published.load(std::memory_order_acquire);
                if (count == 0) {
                    continue;
                }
                const std::size_t index = ownRandom() % count;
                kept.CopyLine(hold, numbers[index], copy);
                if (copy != lines[index]) {
                    failure = "line " + std::to_string(index) + " read as " + copy;
                }
            }
        });
        lines.reserve(200'000);
        entries.reserve(200'000);
        numbers.reserve(200'000);
        for (int i = 0; i < 200'000; ++i) {
            // Up to 2047 bytes, as the reader delivers, some longer than a first read back.
            std::string line(1 + random() % (i % 100 == 0 ? 2047 : 40),
                             static_cast<char>('a' + i % 26));
            line += std::to_string(i);
            line[0] = '\0';
            if (kept.Lines() % 7 == 3) {
                kept.Skip();
            }
            numbers.push_back(kept.Lines());
            lines.push_back(line);
            entries.push_back(kept.Append(line));
            published.store(lines.size(), std::memory_order_release);
            if (i % 1000 == 999) {
                kept.WriteAppended(file);
                // Earlier lines read back while the later ones are being written.
                for (int probe = 0; probe < 20; ++probe) {
                    const std::size_t index = random() % lines.size();
                    ASSERT_EQ(kept.Text(entries[index]), lines[index]) << "entry " << index;
                }
            }
        }
        done = true;
        reader.join();
        EXPECT_EQ(failure, "");
        for (int probe = 0; probe < 20'000; ++probe) {
            const std::size_t index = random() % lines.size();
            ASSERT_EQ(kept.Text(entries[index]), lines[index]) << "entry " << index;
            ASSERT_EQ(kept.Text(entries[index]), lines[index]) << "entry " << index << " again";
            ASSERT_EQ(kept.EntryOfLine(numbers[index]), entries[index]) << "line " << index;
        }
        kept.WriteTo(file);
        file.Commit();
    }
    EXPECT_EQ(test::ReadFile(path), Joined(lines));
}

// A pipe cannot be read back: the lines of a long list stay in memory and reach it in order.
TEST(KeptList, FileWrittenInPlaceKeepsEveryLineInMemory) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string received;
    std::jthread reader([&] {  // joins after the file closed its end, also on a failure
        char buffer[1 << 16];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
    });
    std::vector<std::string> lines;
    std::vector<KeptList::Entry> entries;
    {
        AtomicFile file("/proc/self/fd/" + std::to_string(ends[1]));
        ::close(ends[1]);
        KeptList kept(1024);
        kept.SetReaders(1);
        for (int i = 0; i < 20'000; ++i) {
            lines.push_back("line " + std::to_string(i));
            entries.push_back(kept.Append(lines.back()));
            if (i % 100 == 99) {
                kept.WriteAppended(file);
                EXPECT_EQ(kept.Text(entries[0]), lines[0]);
            }
        }
        EXPECT_EQ(kept.Text(entries[5]), lines[5]);
        std::string copy;
        const ReaderLocks::Hold hold = kept.Hold(0);
        for (std::size_t number = 0; number < lines.size(); ++number) {
            EXPECT_EQ(kept.CopyLine(hold, number, copy), entries[number]);
            EXPECT_EQ(copy, lines[number]);
        }
        kept.WriteTo(file);
        file.Commit();
    }
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received, Joined(lines));
}

// Ranges of lines, from memory and from the file that they went to, on several threads at
// once, with a line longer than a range that straddles them.
TEST(KeptList, BytesHoldTheLinesOfARange) {
    test::TempDir dir;
    std::vector<std::string> lines;
    for (int line = 0; line < 300'000; ++line) {
        lines.push_back(line == 150'000 ? std::string(9 << 20, 'x') : std::to_string(line));
    }
    for (const bool written : {false, true}) {
        AtomicFile file(dir.File("lines"));
        KeptList kept(64 * 1024);
        for (const std::string& line : lines) {
            kept.Append(line);
            if (written && kept.Unwritten() > 100'000) {
                kept.WriteAppended(file);
            }
        }
        if (written) {
            kept.WriteTo(file);
        }
        constexpr std::uint64_t kRangeLines = 1000;
        std::vector<KeptList::Entry> starts;
        for (std::uint64_t line = 0; line < lines.size(); line += kRangeLines) {
            starts.push_back(kept.EntryOfLine(line));
        }
        starts.push_back(kept.NextEntry());
        std::vector<std::string> ranges(starts.size() - 1);
        const auto readEvery = [&](std::size_t first) {
            std::string buffer;
            for (std::size_t range = first; range < ranges.size(); range += 2) {
                ranges[range] = kept.Bytes(starts[range], starts[range + 1], file, buffer);
            }
        };
        std::jthread other(readEvery, 1);
        readEvery(0);
        other.join();
        std::string read;
        for (const std::string& range : ranges) {
            EXPECT_EQ(range.back(), '\n');
            read.append(range);
        }
        EXPECT_TRUE(read == Joined(lines)) << (written ? "from the file" : "from memory");
    }
}

}  // namespace
}  // namespace vesk

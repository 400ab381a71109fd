#include "engine/kept_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

// Lines around and far beyond the sizes of the reads back (256 and 512 bytes) written with a window
// of a few KiB: from any line, the lines up to sixteen after it are found and copied whole, whether
// they and the lines between lie in the file, in memory or across the window's start.
TEST(KeptText, LinesAfterAnyLineAreFoundInTheFileAndInMemory) {
    test::TempDir dir;
    AtomicFile file(dir.File("out.acl"));
    const ReaderLocks locks;
    KeptText text(4096, locks);
    text.SetReaders(1);
    std::mt19937 random(3);
    std::vector<std::string> lines;
    std::vector<KeptText::Entry> entries;
    const std::size_t lengths[] = {0, 1, 20, 255, 256, 511, 512, 1023, 1024, 1500, 2047, 3000};
    for (int i = 0; i < 2000; ++i) {
        std::string line(
            lengths[random() % std::size(lengths)] + (random() % 3 == 0 ? random() % 30 : 0),
            static_cast<char>('a' + i % 26));
        line += std::to_string(i);
        lines.push_back(line);
        entries.push_back(text.Append(line));
        if (i % 50 == 49) {
            // The window follows the writer: once it has written all, memory holds 4 KiB.
            do {
                text.WriteAppended(file);
                std::this_thread::yield();
            } while (text.InMemoryFrom() + 4096 < text.End());
        }
    }
    ASSERT_EQ(text.InMemoryFrom() + 4096, text.End());
    std::string copy;
    for (std::size_t from = 0; from < lines.size(); from += 1 + random() % 5) {
        for (unsigned count = 0; count < 16 && from + count < lines.size(); ++count) {
            SCOPED_TRACE("line " + std::to_string(from) + " + " + std::to_string(count));
            ASSERT_EQ(text.EntryAfter(entries[from], count), entries[from + count]);
            ASSERT_EQ(text.CopyLineAfter(0, entries[from], count, copy), entries[from + count]);
            ASSERT_EQ(copy, lines[from + count]);
        }
        ASSERT_EQ(text.Line(entries[from]), lines[from]);
    }
    text.WriteRest(file);
    file.Commit();
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    EXPECT_EQ(test::ReadFile(dir.File("out.acl")), all);
}

}  // namespace
}  // namespace vesk

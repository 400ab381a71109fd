#include "engine/kept_list.h"

#include <unistd.h>

#include <gtest/gtest.h>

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

// Lines written while the list grows leave memory beyond a small window; every entry must still
// read back as it was appended, in any order and while later lines are being written, and the
// file must hold them all once.
TEST(KeptList, WrittenLinesReadBackFromTheFile) {
    test::TempDir dir;
    const std::string path = dir.File("out.acl");
    std::mt19937 random(7);
    std::vector<std::string> lines;
    std::vector<KeptList::Entry> entries;
    {
        AtomicFile file(path);
        KeptList kept(64 * 1024);
        for (int i = 0; i < 200'000; ++i) {
            // Up to 2047 bytes, as the reader delivers, some longer than a first read back.
            std::string line(1 + random() % (i % 100 == 0 ? 2047 : 40), 'a' + i % 26);
            line += std::to_string(i);
            line[0] = '\0';
            entries.push_back(kept.Append(line));
            lines.push_back(line);
            if (i % 1000 == 999) {
                kept.WriteAppended(file);
                // Earlier lines read back while the later ones are being written.
                for (int probe = 0; probe < 20; ++probe) {
                    const std::size_t index = random() % lines.size();
                    ASSERT_EQ(kept.Text(entries[index]), lines[index]) << "entry " << index;
                }
            }
        }
        for (int probe = 0; probe < 20'000; ++probe) {
            const std::size_t index = random() % lines.size();
            ASSERT_EQ(kept.Text(entries[index]), lines[index]) << "entry " << index;
            ASSERT_EQ(kept.Text(entries[index]), lines[index]) << "entry " << index << " again";
        }
        std::size_t visited = 0;
        kept.ForEach([&](KeptList::Entry entry, std::string_view line) {
            ASSERT_LT(visited, lines.size());
            EXPECT_EQ(entry, entries[visited]);
            EXPECT_EQ(line, lines[visited]);
            ++visited;
        });
        EXPECT_EQ(visited, lines.size()) << "ForEach visits the lines in the file and in memory";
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
        for (int i = 0; i < 20'000; ++i) {
            lines.push_back("line " + std::to_string(i));
            entries.push_back(kept.Append(lines.back()));
            if (i % 100 == 99) {
                kept.WriteAppended(file);
                EXPECT_EQ(kept.Text(entries[0]), lines[0]);
            }
        }
        EXPECT_EQ(kept.Text(entries[5]), lines[5]);
        std::size_t visited = 0;
        kept.ForEach(
            [&](KeptList::Entry, std::string_view line) { EXPECT_EQ(line, lines[visited++]); });
        EXPECT_EQ(visited, lines.size());
        kept.WriteTo(file);
        file.Commit();
    }
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received, Joined(lines));
}

TEST(KeptList, ReplacedEntriesAreWrittenInTheirPlace) {
    test::TempDir dir;
    const std::string path = dir.File("out.acl");
    {
        AtomicFile file(path);
        KeptList kept;
        const KeptList::Entry first = kept.Append("a");
        kept.Append("b");
        const KeptList::Entry third = kept.Append("c");
        kept.Replace(first, "a  ");
        kept.Replace(third, "c ");
        kept.Replace(first, " a");
        EXPECT_EQ(kept.Text(first), " a");
        kept.WriteTo(file);
        file.Commit();
    }
    EXPECT_EQ(test::ReadFile(path), " a\nb\nc \n");
}

}  // namespace
}  // namespace vesk

/*
 * Checks that a source which can be read only once, here a pipe, is copied whole into a nameless
 * file that can be opened repeatedly through the spool's path. A thread feeds the pipe while the
 * spool's constructor drains it.
 */
#include "platform/source_spool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

TEST(SourceSpool, CopiesAPipeWholeToAFileThatOpensAgainFromItsStart) {
    const test::TempDir dir;
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    std::string text;
    for (int line = 0; line < 300'000; ++line) {
        text += "line " + std::to_string(line) + "\n";  // more than a pipe and a block hold
    }
    // The text exceeds the pipe's capacity, so a write on the main thread would block before the
    // spool began to read. Closing the write end gives the reader its end of file.
    std::thread writer([&] {
        ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
    });
    File source(ends[0], "-");
    const SourceSpool spool(source, dir.Path());
    writer.join();
    EXPECT_EQ(spool.Size(), text.size());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no name left to remove";
    for (int reading = 0; reading < 2; ++reading) {
        File copy;
        ASSERT_TRUE(copy.OpenForReading(spool.Path()));
        EXPECT_EQ(copy.RegularFileSize(), text.size());
        // One byte more than expected, so that surplus content would show in the count.
        std::string back(text.size() + 1, '\0');
        EXPECT_EQ(copy.Read(back.data(), back.size()), text.size()) << "each from the start";
        back.pop_back();
        EXPECT_EQ(back, text);
    }
}

}  // namespace
}  // namespace vesk

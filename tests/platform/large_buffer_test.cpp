#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk {
namespace {

// Byte `at` of the pattern the test fills the buffer with: no two nearby pages alike.
char PatternAt(std::size_t at) {
    return static_cast<char>('a' + (at * 7 + at / 4096) % 26);
}

// Growing moves the buffer in more than one way: to a new mapping when it reaches the size of
// huge pages, and in place or whole after. Each must keep every byte of the capacity, which a
// user may fill past the size, and give zero bytes after it.
TEST(LargeBufferTest, GrowingKeepsEveryByteAndAddsZeros) {
    LargeBuffer buffer;
    std::string expected;
    for (std::size_t wanted = 100'003; wanted < (std::size_t{24} << 20); wanted += wanted / 2) {
        buffer.Reserve(wanted);
        ASSERT_GE(buffer.Capacity(), wanted);
        ASSERT_EQ(std::string_view(buffer.Data(), expected.size()), expected)
            << "grown to " << buffer.Capacity();
        for (std::size_t at = expected.size(); at < buffer.Capacity(); at += 4093) {
            ASSERT_EQ(buffer.Data()[at], '\0') << "byte " << at << " of the new capacity";
        }
        while (expected.size() < buffer.Capacity()) {
            expected += PatternAt(expected.size());
        }
        std::memcpy(buffer.Data(), expected.data(), expected.size());
    }
}

}  // namespace
}  // namespace vesk

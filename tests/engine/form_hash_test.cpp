#include "engine/form_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace vesk {
namespace {

// The tail of a form goes into the hash as the word that a copy into a zeroed word makes, for
// each length and whatever the bytes before it, without reading a byte outside the form (the
// sanitizers see each form on the heap in a block of its own length).
TEST(FormHashTest, TailWordIsTheTailCopiedIntoAZeroWord) {
    for (const std::size_t before : {0u, 1u, 3u, 7u, 8u, 16u}) {
        for (std::size_t size = 1; size < 8; ++size) {
            const auto form = std::make_unique<char[]>(before + size);
            for (std::size_t at = 0; at < before + size; ++at) {
                form[at] = static_cast<char>(0x81 + 13 * at);  // distinct, the high bit set
            }
            std::uint64_t copied = 0;
            std::memcpy(&copied, form.get() + before, size);
            EXPECT_EQ(TailWord(form.get() + before, size, before), copied)
                << "before " << before << ", size " << size;
        }
    }
}

}  // namespace
}  // namespace vesk

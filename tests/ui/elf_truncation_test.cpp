/*
 * Cuts, strips and damages copies of the test program's own ELF file and checks what
 * FindElfTruncation says of each: a sentence for a file that ends too early or has impossible
 * headers, and nothing for one that is whole or left to the loader.
 */
#include "ui/elf_truncation.h"

#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

// This test program: an ELF file with program headers, segments and section headers.
std::string OwnBytes() {
    return test::ReadFile("/proc/self/exe");
}

TEST(ElfTruncation, AFileCutAnywhereInWhatItsHeadersNameIsFound) {
    const std::string whole = OwnBytes();
    Elf64_Ehdr header{};
    std::memcpy(&header, whole.data(), sizeof header);
    // With 13 headers of 56 bytes at offset 64, say, they end at 792, and the cut inside them
    // leaves 791.
    const std::size_t programHeadersEnd = header.e_phoff + header.e_phnum * header.e_phentsize;
    // Makes sure that the cut at half the file falls behind the program headers.
    ASSERT_LT(programHeadersEnd, whole.size() / 2);
    const std::string ofItsBytes = " of its " + std::to_string(whole.size()) + " bytes)";

    test::TempDir dir;
    struct Cut {
        const char* what;
        std::size_t length;
        std::string expected;  // empty for none
    };
    // Inside the ELF header only its own 64 bytes are known to be needed. Once it is complete, it
    // tells where the section headers end, which is the end of the file here, so the later cuts
    // name the full size.
    const Cut cuts[] = {
        {"whole", whole.size(), ""},
        {"empty, which the loader turns away itself", 0, ""},
        {"inside the ELF header", 20, "the file is cut short (20 of its 64 bytes)"},
        {"inside the program headers", programHeadersEnd - 1,
         "the file is cut short (" + std::to_string(programHeadersEnd - 1) + ofItsBytes},
        {"inside the segments", whole.size() / 2,
         "the file is cut short (" + std::to_string(whole.size() / 2) + ofItsBytes},
        {"by the last byte of the section headers", whole.size() - 1,
         "the file is cut short (" + std::to_string(whole.size() - 1) + ofItsBytes},
    };
    for (const Cut& cut : cuts) {
        const std::string path = dir.Write("module.so", whole.substr(0, cut.length));
        EXPECT_EQ(FindElfTruncation(path).value_or(""), cut.expected) << cut.what;
    }

    // Without section headers (a stripped file) only the segments tell: the bytes after the
    // last segment's end (debugging information, say) the loader does not read.
    std::size_t segmentsEnd = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        std::memcpy(&segment, whole.data() + header.e_phoff + i * header.e_phentsize,
                    sizeof segment);
        // Takes the largest end, since segments can overlap and the last in the table need not
        // reach furthest. p_filesz counts bytes in the file, p_memsz those in memory.
        segmentsEnd = std::max<std::size_t>(segmentsEnd, segment.p_offset + segment.p_filesz);
    }
    std::string stripped = whole;
    Elf64_Ehdr noSections = header;
    noSections.e_shoff = 0;
    noSections.e_shnum = 0;
    std::memcpy(stripped.data(), &noSections, sizeof noSections);
    EXPECT_EQ(FindElfTruncation(dir.Write("module.so", stripped)), std::nullopt);
    EXPECT_EQ(FindElfTruncation(dir.Write("module.so", stripped.substr(0, segmentsEnd))),
              std::nullopt);
    // One byte less is found, and the size named is now the segments' end.
    EXPECT_EQ(FindElfTruncation(dir.Write("module.so", stripped.substr(0, segmentsEnd - 1))),
              "the file is cut short (" + std::to_string(segmentsEnd - 1) + " of its " +
                  std::to_string(segmentsEnd) + " bytes)");
}

TEST(ElfTruncation, WhatIsNoWholeElfFileOfThisMachineIsLeftToTheLoader) {
    test::TempDir dir;
    std::string foreign = OwnBytes();
    // The copy is cut to 100 bytes below, which leaves the 64-byte header whole, so the byte order
    // is what decides.
    foreign[EI_DATA] = ELFDATA2MSB;
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> expected;
    };
    std::string damaged = OwnBytes();
    // This is 2^64 - 9: adding a single 64-byte section header wraps round to 55, which would look
    // like a place inside the file.
    const std::uint64_t farAway = ~std::uint64_t{0} - 8;
    std::memcpy(damaged.data() + offsetof(Elf64_Ehdr, e_shoff), &farAway, sizeof farAway);
    const Case cases[] = {
        {"a text", "not a module\n", std::nullopt},
        {"another byte order, cut short", foreign.substr(0, 100), std::nullopt},
        {"a header that points past any end", damaged,
         "the file is damaged (its headers point past any end)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindElfTruncation(dir.Write("module.so", c.content)), c.expected) << c.what;
    }
    EXPECT_EQ(FindElfTruncation(dir.File("missing.so")), std::nullopt) << "the loader says why";
}

}  // namespace
}  // namespace vesk

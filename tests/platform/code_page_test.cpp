/*
 * Checks searching and trimming of text in single-byte and double-byte code pages, and the choice
 * of a code page from a codeset's name. The search and trim functions take no code page argument:
 * they follow the one last given to SetCodePage, which the process shares. The table tests
 * therefore set it before each call, and their fixtures put SingleByte back afterwards. The random
 * search test sets none itself and runs under whatever is current.
 */
#include "platform/code_page.h"
#include "tests/support/named_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace vesk {
namespace {

using test::PrintTo;

constexpr std::size_t npos = std::string_view::npos;

// The position is a byte offset, not a count of characters: in "x\x82\x61\x61" the x is byte 0,
// the two-byte character bytes 1 and 2, and the letter a is found at 3.
struct FindCase {
    const char* name;
    CodePage codePage;
    std::string text;
    std::string pattern;
    std::size_t position;
};

class FindTextTable : public testing::TestWithParam<FindCase> {
  protected:
    // Runs after a failed expectation too, so one case's code page cannot leak into the next test.
    void TearDown() override { SetCodePage(CodePage::SingleByte); }
};

// The same bytes give different answers by code page: in "\x82\x61" a search for "a" gives 1 in
// SingleByte, but npos in ShiftJis, where 0x61 belongs to the character begun by 0x82. A lead byte
// with nothing after it counts as a character of its own, so "\x82" is found at 2 in "ab\x82".
TEST_P(FindTextTable, MatchesOnlyAtCharacterBoundaries) {
    const FindCase& c = GetParam();
    SetCodePage(c.codePage);
    EXPECT_EQ(FindText(c.text, c.pattern), c.position);
}

// "\x82\x61" is one Shift_JIS character whose trail byte is the letter a.
INSTANTIATE_TEST_SUITE_P(
    CodePages, FindTextTable,
    testing::Values(
        FindCase{"SingleByteMatchesAnyByte", CodePage::SingleByte, "\x82\x61", "a", 1},
        FindCase{"ShiftJisSkipsTrailByte", CodePage::ShiftJis, "\x82\x61", "a", npos},
        FindCase{"ShiftJisFindsLetterAfterCharacter", CodePage::ShiftJis, "x\x82\x61\x61", "a", 3},
        FindCase{"ShiftJisFindsWholeCharacter", CodePage::ShiftJis, "a\x82\x61", "\x82\x61", 1},
        // 0x82 0x82 is one character, so the second 0x82 starts no match.
        FindCase{"ShiftJisLeadAsTrail", CodePage::ShiftJis, "\x82\x82\x61", "\x82\x61", npos},
        FindCase{"ShiftJisHalfWidthKatakanaIsSingle", CodePage::ShiftJis, "\xB1\x61", "a", 1},
        FindCase{"ShiftJisLeadByteAtEnd", CodePage::ShiftJis, "ab\x82", "\x82", 2},
        FindCase{"ShiftJisSeparatorAfterCharacter", CodePage::ShiftJis, "\x83\x41==b", "==", 2},
        FindCase{"ShiftJisEmptyPattern", CodePage::ShiftJis, "\x82\x61", "", 0},
        FindCase{"GbkSkipsTrailByte", CodePage::Gbk, "\x81\x61\x61", "a", 2},
        FindCase{"Big5SkipsTrailByte", CodePage::Big5, "\xA4\x61", "a", npos},
        FindCase{"UhcSkipsTrailByte", CodePage::Uhc, "\xB0\x61\x61", "a", 2}),
    test::CaseName());

// Texts shorter and longer than a line's usual length, with patterns that almost match again
// and again, at the text's end, longer than the text, and NUL bytes: in a single-byte code page
// a search finds what std::string finds.
TEST(FindTextTest, FindsTheFirstPlaceOfAnyPatternInTextsOfAnyLength) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(11);
    // The explicit length keeps the NUL, at which a plain literal would end. The doubled a makes
    // long runs, and so near matches, more frequent.
    const std::string alphabet("aab\0", 4);
    // Tries each size from 0 to 20 and from 251 to 262, and every seventh size elsewhere.
    for (std::size_t size = 0; size <= 300;
         size += (size < 20 || (size > 250 && size < 262)) ? 1 : 7) {
        for (int trial = 0; trial < 40; ++trial) {
            std::string text(size, 'a');
            for (char& byte : text) {
                byte = alphabet[random() % alphabet.size()];
            }
            // One to six bytes, so at the smallest sizes the pattern can be longer than the text.
            std::string pattern(1 + random() % 6, 'a');
            for (char& byte : pattern) {
                byte = alphabet[random() % alphabet.size()];
            }
            // Every fourth trial searches for the text's own last one to five bytes, so that a
            // match is certain to exist. The minimum keeps the start of the substring from
            // wrapping below zero in shorter texts.
            if (trial % 4 == 0 && size > 0) {
                pattern = text.substr(size - std::min<std::size_t>(size, 1 + random() % 5));
            }
            const std::size_t expected = text.find(pattern);
            ASSERT_EQ(FindText(text, pattern), expected == std::string::npos ? npos : expected)
                << "text of " << size << " bytes, pattern of " << pattern.size();
        }
    }
}

struct TrimCase {
    const char* name;
    CodePage codePage;
    std::string text;
    std::string trimmed;
};

class TrimBlanksTable : public testing::TestWithParam<TrimCase> {
  protected:
    void TearDown() override { SetCodePage(CodePage::SingleByte); }
};

// Trimming the end needs to know where characters begin: in "a\x82 " the blank is the second byte
// of a ShiftJis character and stays, while in SingleByte it is a blank of its own and goes. Only
// the space counts as a blank, so a tab stops the trimming.
TEST_P(TrimBlanksTable, RemovesBlanksSteppingOverCharacters) {
    const TrimCase& c = GetParam();
    SetCodePage(c.codePage);
    EXPECT_EQ(TrimBlanks(c.text), c.trimmed);
}

// "\x81\x40" is the Shift_JIS ideographic space, which is no blank.
INSTANTIATE_TEST_SUITE_P(
    CodePages, TrimBlanksTable,
    testing::Values(
        TrimCase{"SingleByte", CodePage::SingleByte, "  a b  ", "a b"},
        TrimCase{"OnlyBlanks", CodePage::ShiftJis, "   ", ""},
        TrimCase{"TabsStay", CodePage::SingleByte, " \ta\t ", "\ta\t"},
        TrimCase{"ShiftJisAroundCharacter", CodePage::ShiftJis, "  \x82\x61  ", "\x82\x61"},
        TrimCase{"ShiftJisIdeographicSpaceStays", CodePage::ShiftJis, " \x81\x40\x61\x81\x40 ",
                 "\x81\x40\x61\x81\x40"},
        TrimCase{"ShiftJisBlankAfterLeadIsTrail", CodePage::ShiftJis, "a\x82 ", "a\x82 "},
        TrimCase{"SingleByteBlankAfterHighByte", CodePage::SingleByte, "a\x82 ", "a\x82"}),
    test::CaseName());

// Spellings that differ in case or punctuation must reach the same code page, and a smaller set
// goes to the larger one that contains it, as GB2312 to Gbk and EUC-KR to Uhc. ASCII and
// ISO-8859-1 are SingleByte.
TEST(CodePageOfCodeset, KnowsTheDoubleByteSetsByTheirNames) {
    const std::pair<const char*, CodePage> names[] = {
        {"UTF-8", CodePage::Utf8},
        {"utf8", CodePage::Utf8},
        {"ANSI_X3.4-1968", CodePage::SingleByte},
        {"ISO-8859-1", CodePage::SingleByte},
        {"", CodePage::SingleByte},
        {"SHIFT_JIS", CodePage::ShiftJis},
        {"Shift-JIS", CodePage::ShiftJis},
        {"SJIS", CodePage::ShiftJis},
        {"CP932", CodePage::ShiftJis},
        {"WINDOWS-31J", CodePage::ShiftJis},
        {"GBK", CodePage::Gbk},
        {"CP936", CodePage::Gbk},
        {"GB2312", CodePage::Gbk},
        {"BIG5", CodePage::Big5},
        {"BIG5-HKSCS", CodePage::Big5},
        {"CP950", CodePage::Big5},
        {"CP949", CodePage::Uhc},
        {"UHC", CodePage::Uhc},
        {"EUC-KR", CodePage::Uhc},
    };
    for (const auto& [name, codePage] : names) {
        EXPECT_EQ(CodePageOfCodeset(name), codePage) << name;
    }
}

}  // namespace
}  // namespace vesk

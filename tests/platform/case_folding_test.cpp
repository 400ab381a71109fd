#include "platform/case_folding.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "tests/support/named_case.h"

namespace vesk {
namespace {

using test::PrintTo;

struct FoldingCase {
    const char* name;
    CodePage codePage;
    std::string text;
    std::string folded;
};

class FoldCaseTable : public testing::TestWithParam<FoldingCase> {
  protected:
    void TearDown() override { SetCodePage(CodePage::SingleByte); }
};

TEST_P(FoldCaseTable, FoldsTheLettersOfTheCodePage) {
    const FoldingCase& c = GetParam();
    SetCodePage(c.codePage);
    std::string out = "left over";
    FoldCase(c.text, out);
    EXPECT_EQ(out, c.folded);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, FoldCaseTable,
    testing::Values(
        FoldingCase{"SingleByteAsciiOnly", CodePage::SingleByte, "AZaz@[`{\xC9\xE9",
                    "azaz@[`{\xC9\xE9"},
        FoldingCase{"SingleByteKeepsNulAndCr", CodePage::SingleByte, std::string("A\0\rB", 4),
                    std::string("a\0\rb", 4)},
        // The second byte of a Shift_JIS character may be a capital letter: it stays.
        FoldingCase{"ShiftJisTrailByteStays", CodePage::ShiftJis, "A\x82\x41Z", "a\x82\x41z"},
        FoldingCase{"ShiftJisLeadByteAtEnd", CodePage::ShiftJis, "Q\x82", "q\x82"},
        FoldingCase{"GbkTrailByteStays", CodePage::Gbk, "\x81\x5A\x5A", "\x81\x5Az"},
        FoldingCase{"Utf8Latin", CodePage::Utf8, "\xC3\x84pfel \xC3\x96L",
                    "\xC3\xA4pfel \xC3\xB6l"},
        FoldingCase{"Utf8GreekSigmas", CodePage::Utf8, "\xCE\xA3\xCF\x82\xCF\x83",
                    "\xCF\x83\xCF\x83\xCF\x83"},
        FoldingCase{"Utf8Cyrillic", CodePage::Utf8, "\xD0\x96\xD0\xB6", "\xD0\xB6\xD0\xB6"},
        // Folding may change a character's length: the Kelvin sign is k, capital sharp s is ß.
        FoldingCase{"Utf8KelvinSign", CodePage::Utf8, "\xE2\x84\xAA", "k"},
        FoldingCase{"Utf8CapitalSharpS", CodePage::Utf8, "\xE1\xBA\x9E", "\xC3\x9F"},
        FoldingCase{"Utf8BeyondTheBasicPlane", CodePage::Utf8, "\xF0\x90\x90\x80",
                    "\xF0\x90\x90\xA8"},
        // Only simple folding: the dotted capital I has no single-character folding.
        FoldingCase{"Utf8DottedCapitalIStays", CodePage::Utf8, "\xC4\xB0", "\xC4\xB0"},
        FoldingCase{"Utf8InvalidBytesStay", CodePage::Utf8, "\xC3(A\xC3", "\xC3(a\xC3"},
        FoldingCase{"Utf8OverlongFormStays", CodePage::Utf8, "\xC1\x81\xE0\x81\x81",
                    "\xC1\x81\xE0\x81\x81"},
        FoldingCase{"Utf8SurrogateStays", CodePage::Utf8, "\xED\xA0\x80", "\xED\xA0\x80"}),
    test::CaseName());

TEST(FoldCodePoint, FollowsUnicodesSimpleFolding) {
    EXPECT_EQ(FoldCodePoint(U'A'), U'a');
    EXPECT_EQ(FoldCodePoint(U'a'), U'a');
    EXPECT_EQ(FoldCodePoint(0x00B5), 0x03BC);  // micro sign to mu
    EXPECT_EQ(FoldCodePoint(0x1E9E), 0x00DF);  // the simple folding, not "ss"
    EXPECT_EQ(FoldCodePoint(0x10FFFF), 0x10FFFF);
}

}  // namespace
}  // namespace vesk

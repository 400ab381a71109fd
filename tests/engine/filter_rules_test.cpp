/*
 * Checks how filter rules turn a line into the form that is compared, and which rule file gets
 * opened. Tables of named cases drive NormaliseLine, LinesMatch and OpenFilterFile, while single
 * tests cover long rule lists, Shift_JIS and case folding. In a rule list the first entry is the
 * cut marker and the later ones are "search==replacement" rules. The code page is state outside
 * the tests: those that change it set SingleByte again at their end, which the cases with lone
 * high bytes or plain text can then build on.
 */
#include "engine/filter_rules.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "tests/support/named_case.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

using test::PrintTo;

using namespace std::string_literals;

struct NormaliseCase {
    const char* name;
    TextArray ruleList;
    std::string line;
    std::string form;
};

class NormaliseLineTable : public testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseLineTable, GivesComparisonForm) {
    const NormaliseCase& c = GetParam();
    // A copy, not a reference: compared with itself, the list would pass even if NormaliseLine had
    // changed it.
    const TextArray rulesBefore = c.ruleList;
    EXPECT_EQ(NormaliseLine(c.line, c.ruleList), c.form);
    EXPECT_EQ(c.ruleList, rulesBefore);
}

// The expected forms fix the order rules, trim, cut. " x ;1 " is trimmed to "x ;1" and then cut to
// "x "; cutting first would lose the blank before the marker. With ";==" the rule removes the
// marker before the cut can see it, so "x;1" gives "x1". Each rule scans once from left to right
// and goes on behind what it wrote: "aa==a" turns "aaaaa" into "a" + "a" + the "a" left over, not
// into a single "a". Only blanks are trimmed, tabs stay, and NUL bytes count as text.
INSTANTIATE_TEST_SUITE_P(
    Rules, NormaliseLineTable,
    testing::Values(
        NormaliseCase{"NoRulesTrimsBlanksOnly", {}, "  a;b  ", "a;b"},
        NormaliseCase{"NoRulesTrimsALeadingBlank", {}, " a", "a"},
        NormaliseCase{"NoRulesTrimsATrailingBlank", {}, "a ", "a"},
        NormaliseCase{"NoRulesLeaveNothingOfBlanks", {}, "   ", ""},
        NormaliseCase{"NoRulesKeepAnEmptyLine", {}, "", ""},
        NormaliseCase{"TabsAreNotBlanks", {}, "\ta \t", "\ta \t"},
        NormaliseCase{"MarkerOnlyCuts", {";"}, "x;1", "x"},
        NormaliseCase{"FirstLineIsMarkerEvenWhenARule", {"a==b"}, "xa==by", "x"},
        NormaliseCase{"FirstLineIsNotApplied", {"a==b"}, "a", "a"},
        NormaliseCase{"ReplacementAtMostFourBytes", {";", "a==bcdef"}, "a", "bcde"},
        NormaliseCase{"EmptyReplacementDeletes", {";", "abc=="}, "xabcyabc", "xy"},
        NormaliseCase{"SplitAtFirstSeparator", {";", "a==b==c"}, "a", "b==c"},
        NormaliseCase{"BlanksAroundSeparatorBelongToRule", {";", "a == b"}, "xa y", "x by"},
        NormaliseCase{"BlanksAroundSeparatorMustMatch", {";", "a == b"}, "xay", "xay"},
        NormaliseCase{"NoSeparatorChangesNothing", {";", "a = b"}, "a = b", "a = b"},
        NormaliseCase{"EmptySearchChangesNothing", {";", "==x"}, "==x", "==x"},
        NormaliseCase{"RulesApplyInOrder", {";", "a==b", "b==c"}, "a", "c"},
        NormaliseCase{"RulesApplyInOrderReversed", {";", "b==c", "a==b"}, "a", "b"},
        NormaliseCase{"ReplacementIsNotRescanned", {";", "a==aa"}, "aa", "aaaa"},
        NormaliseCase{"ScanGoesOnAfterReplacement", {";", "aa==a"}, "aaaaa", "aaa"},
        NormaliseCase{"OccurrencesDoNotOverlap", {";", "aa==b"}, "aaa", "ba"},
        NormaliseCase{"CutComesAfterRules", {";", ";=="}, "x;1", "x1"},
        NormaliseCase{"TrimComesAfterRules", {";", "x== "}, "xaxbx", "a b"},
        NormaliseCase{"CutComesAfterTrimKeepingBlanksBeforeMarker", {";"}, " x ;1 ", "x "},
        NormaliseCase{"LeadingMarkerGivesEmptyForm", {";"}, ";abc", ""},
        NormaliseCase{"MarkerIsTheWholeFirstLine", {" ;"}, "a ;b;c", "a"},
        NormaliseCase{"CaseCounts", {";"}, "ABC", "ABC"},
        NormaliseCase{"NulBytesAreText", {";"}, "a\0b;c"s, "a\0b"s},
        NormaliseCase{"RuleOnNulByte", {";", "\0==z"s}, "a\0\0"s, "azz"},
        NormaliseCase{"NulMarker", {"\0"s}, "ab\0cd"s, "ab"}),
    test::CaseName());

struct MatchCase {
    const char* name;
    TextArray ruleList;
    std::string newLine;
    std::string keptEntry;
    bool match;
};

class LinesMatchTable : public testing::TestWithParam<MatchCase> {};

// Asked both ways round, since the answer must not depend on which of the two lines was kept.
TEST_P(LinesMatchTable, ComparesForms) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(LinesMatch(c.newLine, c.keptEntry, c.ruleList), c.match);
    EXPECT_EQ(LinesMatch(c.keptEntry, c.newLine, c.ruleList), c.match);
}

// Lines match when their whole forms are equal, so what the cut leaves counts: "x ;1" gives "x "
// and "x;2" gives "x", which differ. Two lines that start with the marker both give the empty form
// and therefore match. The NUL cases would fail with a comparison that stops at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Rules, LinesMatchTable,
    testing::Values(MatchCase{"NoRulesBlanksDoNotCount", {}, "  a b", "a b ", true},
                    MatchCase{"NoRulesNothingIsCut", {}, "x;1", "x;2", false},
                    MatchCase{"TrailingTabCounts", {}, "a", "a\t", false},
                    MatchCase{"CaseCounts", {}, "ABC", "abc", false},
                    MatchCase{
                        "RulesMakeCasesEqual", {";", "A==a", "B==b", "C==c"}, "ABC", "abc", true},
                    MatchCase{"CutAtMarker", {";"}, "x;1", "x;2", true},
                    MatchCase{"BlankBeforeMarkerCounts", {";"}, "x ;1", "x;2", false},
                    MatchCase{"LeadingMarkerLinesAllMatch", {";"}, ";one", ";two", true},
                    MatchCase{"RuleDeletingMarkerStopsCut", {";", ";=="}, "x;1", "x;2", false},
                    MatchCase{"WholeLengthCountsPastNul", {}, "a\0b"s, "a\0c"s, false},
                    MatchCase{"LeadingNulCounts", {}, "\0a"s, "\0b"s, false},
                    MatchCase{"NulIsNotTheEnd", {}, "a\0"s, "a", false}),
    test::CaseName());

// Rules are passed over where a line lacks their search text's first byte, which the first 64
// rules note; the 64th and the rules after it apply all the same, also to what a rule before
// them wrote.
TEST(FilterRulesMany, EveryRuleAppliesWhereverItStands) {
    // The marker takes the first place but is no rule, so the 63 rules of the loop bring "c==d" to
    // the 64th place. The "w" closes each search text, so that the rule for q6 cannot match inside
    // "q62w".
    TextArray ruleList = {";"};
    for (int rule = 0; rule < 63; ++rule) {
        std::string text = "q";
        text += std::to_string(rule);
        text += "w==";
        ruleList.push_back(text);
    }
    ruleList.push_back("c==d");  // the 64th
    ruleList.push_back("a==c");  // the 65th: its output is for none of the rules before it
    ruleList.push_back("c==e");
    // The 64th rule makes d of c, which leaves the last rule nothing to find.
    EXPECT_EQ(NormaliseLine("xcy", ruleList), "xdy");
    // Here c appears only when the 65th rule writes it, after "c==d" has had its turn, so the 66th
    // makes it e. An implementation that noted the line's bytes once, before the rules, would miss
    // this.
    EXPECT_EQ(NormaliseLine("xay", ruleList), "xey");
    EXPECT_EQ(NormaliseLine("q7wq62wz", ruleList), "z");
}

// "\x82\x61" is one Shift_JIS character whose trail byte is the letter a: neither a rule nor the
// cut marker may match inside it.
TEST(FilterRulesShiftJis, RulesAndMarkerMatchOnlyWholeCharacters) {
    SetCodePage(CodePage::ShiftJis);
    EXPECT_EQ(NormaliseLine("\x82\x61-a", {";", "a==b"}), "\x82\x61-b");
    // The marker "a" cuts at the free-standing a and not at the trail byte before the y.
    EXPECT_EQ(NormaliseLine("x\x82\x61yaz", {"a"}), "x\x82\x61y");
    EXPECT_EQ(NormaliseLine("\x82\x61\x82\x61", {";", "\x82\x61==A"}), "AA");
    // If the rule reached the trail byte, 0x61 would become 0x62 and the two different characters
    // would match.
    EXPECT_FALSE(LinesMatch("\x82\x61", "\x82\x62", {";", "a==b"}));
    // With one byte per character the same 0x61 is a letter of its own, so the rule now applies
    // and the lines match. It also undoes the setting for the tests that follow.
    SetCodePage(CodePage::SingleByte);
    EXPECT_EQ(NormaliseLine("\x82\x61-a", {";", "a==b"}), "\x82\x62-b");
    EXPECT_TRUE(LinesMatch("\x82\x61", "\x82\x62", {";", "a==b"}));
}

// The folding comes after the rules, the trimming and the cut, and writes a buffer of its own:
// a form that the trimming left inside a rule's output is read whole while the folding writes,
// also when folded characters are longer (U+023A is two bytes, its folding U+2C65 three).
TEST(RuleSetIgnoringCase, FoldsTheFormThatTheRulesTrimmingAndCutMade) {
    SetCodePage(CodePage::Utf8);
    const RuleSet rules({";", "x==Y"}, Matching::Filtered, LetterCase::Ignored);
    RuleSet::Scratch scratch;
    // The steps: the rule makes Y of x, the trim drops the two leading blanks, the cut drops
    // ";rest" but keeps the blank before it, and the folding lowers Y and Q and lengthens each
    // two-byte character to three.
    EXPECT_EQ(rules.Normalise("  x\xC8\xBA\xC8\xBA\xC8\xBAQ ;rest", scratch),
              "y\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5q ");
    // Exact matching passes over the rules, the trim and the cut: the outer blanks, the marker and
    // the text after it all stay, and only the case is folded.
    const RuleSet exact({";", "x==Y"}, Matching::Exact, LetterCase::Ignored);
    EXPECT_EQ(exact.Normalise(" X;\xC8\xBA ", scratch), " x;\xE2\xB1\xA5 ");
    SetCodePage(CodePage::SingleByte);
}

enum class Files { None, Named, Standard, Both };

// One case: which of named.ini and vesk.ini exist, the path asked for, and the source and rules
// that must come of it.
struct OpenCase {
    const char* name;
    Files files;
    std::string path;
    FilterSource source;
    TextArray ruleList;
};

class OpenFilterFileTable : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenFilterFileTable, OpensNamedElseStandardElseNone) {
    const OpenCase& c = GetParam();
    test::TempDir dir;
    // The rule files are asked for by relative names, so the test has to run inside the directory
    // that holds them. Declared after dir, this object is destroyed before it.
    test::ScopedChdir inside(dir.Path());
    if (c.files == Files::Named || c.files == Files::Both) {
        // The two files differ in line ends, marker and rules, so the list read shows which one
        // was opened and that neither CR nor LF ends up in a rule.
        dir.Write("named.ini", ";\r\n\r\nnamed== \t\r\n");
    }
    if (c.files == Files::Standard || c.files == Files::Both) {
        dir.Write("vesk.ini", "#\nstandard==\n");
    }
    ::mkdir(dir.File("folder.ini").c_str(), 0700);

    CLineReader reader(2048);
    EXPECT_EQ(OpenFilterFile(reader, c.path), c.source);
    TextArray ruleList;
    // Without an opened file there is nothing to read, and the list must equal the case's empty
    // one.
    if (c.source != FilterSource::NoneOpened) {
        ReadRuleList(reader, ruleList);
    }
    EXPECT_EQ(ruleList, c.ruleList);
    EXPECT_FALSE(c.source == FilterSource::NoneOpened && reader.FileSize().has_value())
        << "the reader stays closed";
}

const TextArray kNamedRules{";", "named== \t"};  // nothing trimmed, blank lines take no place
const TextArray kStandardRules{"#", "standard=="};

// The source tells how the file was found, not which it is: vesk.ini asked for by name counts as
// NamedFile. A missing file and a directory both fall back to the standard one; the directory has
// a case of its own because POSIX lets open succeed on it for reading.
INSTANTIATE_TEST_SUITE_P(
    Sources, OpenFilterFileTable,
    testing::Values(
        OpenCase{"Named", Files::Both, "named.ini", FilterSource::NamedFile, kNamedRules},
        OpenCase{"StandardByName", Files::Standard, "vesk.ini", FilterSource::NamedFile,
                 kStandardRules},
        OpenCase{"EmptyPath", Files::Both, "", FilterSource::StandardFile, kStandardRules},
        OpenCase{"MissingNamed", Files::Standard, "named.ini", FilterSource::StandardFile,
                 kStandardRules},
        OpenCase{"DirectoryNamed", Files::Standard, "folder.ini", FilterSource::StandardFile,
                 kStandardRules},
        OpenCase{"Neither", Files::None, "named.ini", FilterSource::NoneOpened, {}},
        OpenCase{"NeitherEmptyPath", Files::None, "", FilterSource::NoneOpened, {}}),
    test::CaseName());

}  // namespace
}  // namespace vesk

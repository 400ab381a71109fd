// The comparison form of lines under every code page, from NormaliseLine, RuleSet::Normalise
// and LinesMatch, against a plain reference that splits texts into characters first and only
// ever looks at whole characters. FindText and TrimBlanks are checked on the way.
//
// Input: byte 0 chooses the code page; the rest, split at line feeds, is two lines and then
// the rule list (cut marker first).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_rules.h"
#include "platform/code_page.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/visible_bytes.h"

namespace vesk {
namespace {

constexpr CodePage kCodePages[] = {CodePage::SingleByte, CodePage::ShiftJis, CodePage::Gbk,
                                   CodePage::Big5, CodePage::Uhc};

// The characters of `text`: a lead byte and the byte after it make one, when there is one.
std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> characters;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t length =
            IsLeadByte(static_cast<unsigned char>(text[position])) && position + 1 < text.size()
                ? 2
                : 1;
        characters.push_back(text.substr(position, length));
        position += length;
    }
    return characters;
}

// The first character of `text` at which `pattern` starts.
std::size_t PlainFind(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) {
        return 0;
    }
    for (std::size_t position = 0; position < text.size();
         position += Characters(text.substr(position, 2)).front().size()) {
        if (text.substr(position).starts_with(pattern)) {
            return position;
        }
    }
    return std::string_view::npos;
}

std::string PlainTrim(std::string_view text) {
    std::vector<std::string_view> characters = Characters(text);
    while (!characters.empty() && characters.back() == " ") {
        characters.pop_back();
    }
    std::string trimmed;
    bool leading = true;
    for (const std::string_view character : characters) {
        leading = leading && character == " ";
        if (!leading) {
            trimmed += character;
        }
    }
    return trimmed;
}

// Every rule replaces each occurrence in turn, the search going on in the text after it as in
// a text of its own; then the blanks go, then the cut marker and what follows it.
std::string PlainNormalise(std::string_view line, const TextArray& ruleList) {
    std::string text(line);
    for (std::size_t index = 1; index < ruleList.size(); ++index) {
        const std::string_view rule = ruleList[index];
        const std::size_t split = PlainFind(rule, "==");
        if (split == std::string_view::npos || split == 0) {
            continue;
        }
        const std::string_view search = rule.substr(0, split);
        const std::string_view replacement = rule.substr(split + 2, 4);
        std::string replaced;
        std::string_view rest = text;
        for (std::size_t hit; (hit = PlainFind(rest, search)) != std::string_view::npos;) {
            replaced.append(rest.substr(0, hit)).append(replacement);
            rest = rest.substr(hit + search.size());
        }
        text = replaced.append(rest);
    }
    text = PlainTrim(text);
    if (!ruleList.empty()) {
        text = text.substr(0, PlainFind(text, ruleList.front()));
    }
    return text;
}

std::string Shown(const TextArray& texts) {
    std::string shown;
    for (const std::string& text : texts) {
        shown.append("[").append(test::Visible(text)).append("]");
    }
    return shown;
}

}  // namespace
}  // namespace vesk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk;
    if (size < 1) {
        return 0;
    }
    const CodePage codePage = kCodePages[data[0] % std::size(kCodePages)];
    SetCodePage(codePage);
    TextArray fields;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
        fields.emplace_back(rest.substr(0, end));
        rest = rest.substr(end + 1);
    }
    fields.emplace_back(rest);
    fields.resize(std::max<std::size_t>(fields.size(), 2));
    const std::string& first = fields[0];
    const std::string& second = fields[1];
    const TextArray ruleList(fields.begin() + 2, fields.end());
    if (static_cast<double>(std::max(first.size(), second.size())) *
            test::FormGrowthBound(ruleList) >
        test::kMaxFormBytes) {
        return 0;
    }
    const auto where = [&] {
        return " under code page " + std::to_string(static_cast<int>(codePage)) + ", lines [" +
               test::Visible(first) + "] [" + test::Visible(second) + "], rules " + Shown(ruleList);
    };

    test::Require(FindText(first, second) == PlainFind(first, second),
                  [&] { return "FindText" + where(); });
    test::Require(TrimBlanks(first) == PlainTrim(first), [&] { return "TrimBlanks" + where(); });

    const std::string firstForm = PlainNormalise(first, ruleList);
    const std::string secondForm = PlainNormalise(second, ruleList);
    test::Require(NormaliseLine(first, ruleList) == firstForm, [&] {
        return "NormaliseLine gives [" + test::Visible(NormaliseLine(first, ruleList)) +
               "], the reference [" + test::Visible(firstForm) + "]" + where();
    });
    const RuleSet rules(ruleList);
    RuleSet::Scratch scratch;
    test::Require(rules.Normalise(first, scratch) == firstForm,
                  [&] { return "RuleSet::Normalise of the first line" + where(); });
    test::Require(rules.Normalise(second, scratch) == secondForm,
                  [&] { return "RuleSet::Normalise of the second line, same scratch" + where(); });
    test::Require(LinesMatch(first, second, ruleList) == (firstForm == secondForm),
                  [&] { return "LinesMatch" + where(); });
    return 0;
}

/*
 * Folds letter case in text for the code page that is active at the time of the call. FoldCase
 * picks the walk: UTF-8 text is decoded character by character, each code point looked up in a
 * sorted table by FoldCodePoint and encoded again if it changed, while the other code pages have
 * only ASCII letters folded. Bytes that do not decode are passed on one at a time.
 */
#include "platform/case_folding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/code_page.h"

namespace vesk {
namespace {

struct Folding {
    char32_t code;
    char32_t folded;
};

// Every code point that folds, in ascending order.
constexpr Folding kFoldings[] = {
#include "platform/case_folding_table.inc"
};

// Compares with the ASCII range itself, so the locale has no say, and bytes from 0x80 up come back
// unchanged.
char FoldAscii(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Length of the valid UTF-8 sequence at the start of `text` and its code point, or 0 when
// none starts there: no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
    // `text` must not be empty. `code` is overwritten even when the result is 0, so callers may
    // use it only after a nonzero length.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and above only values past U+10FFFF,
    // so neither is taken as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[index]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the least 0x800,
    // and F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void FoldUtf8(std::string_view text, std::string& out) {
    for (std::size_t position = 0; position < text.size();) {
        const char byte = text[position];
        char32_t code = 0;
        const std::size_t length =
            static_cast<unsigned char>(byte) < 0x80 ? 0 : DecodeUtf8(text.substr(position), code);
        // Zero stands for an ASCII byte or an invalid one. Advancing by a single byte lets a valid
        // sequence right after a broken one still be recognised.
        if (length == 0) {
            out.push_back(FoldAscii(byte));
            ++position;
            continue;
        }
        const char32_t folded = FoldCodePoint(code);
        if (folded == code) {
            out.append(text.substr(position, length));
        } else {
            AppendUtf8(folded, out);
        }
        position += length;
    }
}

}  // namespace

char32_t FoldCodePoint(char32_t code) {
    // The search gives the first entry not below `code`, which may belong to a larger code point,
    // hence the equality test afterwards.
    const auto found =
        std::lower_bound(std::begin(kFoldings), std::end(kFoldings), code,
                         [](const Folding& entry, char32_t wanted) { return entry.code < wanted; });
    return found != std::end(kFoldings) && found->code == code ? found->folded : code;
}

void FoldCase(std::string_view text, std::string& out) {
    // `text` must not view `out`, which is emptied before `text` is read.
    out.clear();
    // Only a first estimate: a folded UTF-8 character can take more bytes than the original.
    out.reserve(text.size());
    switch (ActiveCodePage()) {
        case CodePage::Utf8:
            FoldUtf8(text, out);
            return;
        case CodePage::SingleByte:
            std::transform(text.begin(), text.end(), std::back_inserter(out), FoldAscii);
            return;
        default:
            // A lead byte takes the byte after it, which may look like a letter.
            for (std::size_t position = 0; position < text.size(); ++position) {
                // In Shift-JIS the pair 83 41 is one character, so its 0x41 must not become 0x61.
                // A lead byte that ends the text has no partner and is copied unchanged by
                // FoldAscii.
                if (IsLeadByte(static_cast<unsigned char>(text[position])) &&
                    position + 1 < text.size()) {
                    out.append(text.substr(position, 2));
                    ++position;
                } else {
                    out.push_back(FoldAscii(text[position]));
                }
            }
    }
}

}  // namespace vesk

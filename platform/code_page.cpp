#include "platform/code_page.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cstring>
#include <string>

namespace vesk {
namespace {

CodePage g_codePage = CodePage::SingleByte;

bool IsLeadByteOf(CodePage codePage, unsigned char byte) {
    switch (codePage) {
        case CodePage::SingleByte:
        case CodePage::Utf8:
            return false;
        case CodePage::ShiftJis:
            return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case CodePage::Gbk:
        case CodePage::Big5:
        case CodePage::Uhc:
            return byte >= 0x81 && byte <= 0xFE;
    }
    return false;
}

// A single-byte set, or UTF-8, whose searches never match inside a character.
bool HasLeadBytes(CodePage codePage) {
    return codePage != CodePage::SingleByte && codePage != CodePage::Utf8;
}

// Length of the character at `position`: a lead byte takes the byte after it, if any.
std::size_t CharLength(std::string_view text, std::size_t position) {
    return IsLeadByteOf(g_codePage, static_cast<unsigned char>(text[position])) &&
                   position + 1 < text.size()
               ? 2
               : 1;
}

// Texts up to this long, a line's, are searched from each place of the pattern's first byte:
// memmem prepares each search for long texts, which for a filter's rules on short lines cost
// more than the search, and a short text bounds the compares of a pattern that keeps almost
// matching.
constexpr std::size_t kShortText = 256;

std::size_t FindBytes(std::string_view text, std::string_view pattern, std::size_t from) {
    if (text.size() - from <= kShortText) {
        if (text.size() - from < pattern.size()) {
            return std::string_view::npos;
        }
        const std::size_t lastStart = text.size() - pattern.size();
        for (std::size_t at = from; at <= lastStart; ++at) {
            const void* first = std::memchr(text.data() + at, pattern[0], lastStart - at + 1);
            if (first == nullptr) {
                return std::string_view::npos;
            }
            at = static_cast<std::size_t>(static_cast<const char*>(first) - text.data());
            if (std::memcmp(text.data() + at + 1, pattern.data() + 1, pattern.size() - 1) == 0) {
                return at;
            }
        }
        return std::string_view::npos;
    }
    const void* hit =
        ::memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

}  // namespace

CodePage CodePageOfCodeset(std::string_view codeset) {
    std::string name;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    static constexpr std::array<std::pair<std::string_view, CodePage>, 15> kNames{{
        {"UTF8", CodePage::Utf8},
        {"SHIFTJIS", CodePage::ShiftJis},
        {"SJIS", CodePage::ShiftJis},
        {"CP932", CodePage::ShiftJis},
        {"WINDOWS31J", CodePage::ShiftJis},
        {"GBK", CodePage::Gbk},
        {"CP936", CodePage::Gbk},
        {"GB2312", CodePage::Gbk},
        {"GB18030", CodePage::Gbk},
        {"BIG5", CodePage::Big5},
        {"BIG5HKSCS", CodePage::Big5},
        {"CP950", CodePage::Big5},
        {"CP949", CodePage::Uhc},
        {"UHC", CodePage::Uhc},
        {"EUCKR", CodePage::Uhc},
    }};
    for (const auto& [known, codePage] : kNames) {
        if (name == known) {
            return codePage;
        }
    }
    return CodePage::SingleByte;
}

void SetCodePageFromLocale() {
    std::setlocale(LC_CTYPE, "");
    g_codePage = CodePageOfCodeset(::nl_langinfo(CODESET));
}

void SetCodePage(CodePage codePage) {
    g_codePage = codePage;
}

CodePage ActiveCodePage() {
    return g_codePage;
}

bool IsLeadByte(unsigned char byte) {
    return IsLeadByteOf(g_codePage, byte);
}

std::size_t FindText(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) {
        return 0;
    }
    if (pattern.size() > text.size()) {
        return std::string_view::npos;
    }
    if (!HasLeadBytes(g_codePage)) {
        return FindBytes(text, pattern, 0);
    }
    // Byte matches are candidates; a candidate counts only when the walk over whole
    // characters lands on it.
    std::size_t boundary = 0;
    std::size_t candidate = FindBytes(text, pattern, 0);
    while (candidate != std::string_view::npos) {
        while (boundary < candidate) {
            boundary += CharLength(text, boundary);
        }
        if (boundary == candidate) {
            return candidate;
        }
        candidate = FindBytes(text, pattern, boundary);
    }
    return std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text) {
    std::size_t end = text.size();
    if (!HasLeadBytes(g_codePage)) {
        while (end > 0 && text[end - 1] == ' ') {
            --end;
        }
        text = text.substr(0, end);
    } else if (end > 0 && text[end - 1] == ' ') {
        // A blank may be the second byte of a character, so walk from the start.
        std::size_t lastKept = 0;
        for (std::size_t position = 0; position < text.size();) {
            const std::size_t length = CharLength(text, position);
            position += length;
            if (length == 2 || text[position - 1] != ' ') {
                lastKept = position;
            }
        }
        text = text.substr(0, lastKept);
    }
    const std::size_t begin = std::min(text.find_first_not_of(' '), text.size());
    return text.substr(begin);
}

}  // namespace vesk

#pragma once

#include <cstddef>
#include <string_view>

namespace vesk {

/// The multibyte code page of text lines. In a single-byte set and in UTF-8 every byte starts
/// a character for searching (UTF-8 never matches inside another character); the double-byte
/// sets pair a lead byte with the byte after it.
enum class CodePage { SingleByte, Utf8, ShiftJis, Gbk, Big5, Uhc };

/// The code page of a codeset name as nl_langinfo(CODESET) gives it ("UTF-8", "SHIFT_JIS",
/// "GBK", "BIG5", "CP949", ...). Unknown names are single-byte.
CodePage CodePageOfCodeset(std::string_view codeset);

/// Takes the code page from the process locale; called once at start-up.
void SetCodePageFromLocale();

/// Sets the code page directly (tests).
void SetCodePage(CodePage codePage);

CodePage ActiveCodePage();

/// True when `byte` starts a two-byte character in the active code page.
bool IsLeadByte(unsigned char byte);

/// Position of the first occurrence of `pattern` in `text` that starts at a character
/// boundary, or npos. An empty pattern is found at 0.
std::size_t FindText(std::string_view text, std::string_view pattern);

/// `text` without its trailing, then its leading blanks (0x20 only), stepping over whole
/// characters.
std::string_view TrimBlanks(std::string_view text);

}  // namespace vesk

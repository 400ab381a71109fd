#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// `text` with letter case folded in the active code page, into `out`: the ASCII letters in
/// every code page (in a double-byte set only those that stand as characters of their own,
/// never the second byte of a pair), and in UTF-8 also every character that Unicode's simple
/// case folding changes. Bytes that are not a valid UTF-8 sequence stay as they are.
void FoldCase(std::string_view text, std::string& out);

/// The simple case folding of one code point; the code point itself when it does not fold.
char32_t FoldCodePoint(char32_t code);

}  // namespace vesk

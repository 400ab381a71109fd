#pragma once

#include <string>
#include <vector>

namespace vesk {

/// A text line: bytes in the active code page, any byte value allowed.
using Text = std::string;

/// An ordered list of texts.
using TextArray = std::vector<Text>;

}  // namespace vesk

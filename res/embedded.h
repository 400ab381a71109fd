#pragma once

// The bytes of the resource files, compiled into the program.

#include <cstdint>
#include <span>

namespace vesk::embedded {

extern const std::span<const std::uint8_t> kSkinBmp;
extern const std::span<const std::uint8_t> kVeskIco;

}  // namespace vesk::embedded

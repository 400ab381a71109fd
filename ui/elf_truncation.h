#pragma once

#include <optional>
#include <string>

namespace vesk {

/// Tells whether the ELF file at `path` is cut short: the loader maps the bytes that its
/// program headers name and reads its section header table, and a file that ends before them
/// kills the process that maps it with SIGBUS. Gives "the file is cut short (N of its M
/// bytes)" when the file ends before the ELF header, the program header table, a segment's
/// bytes or the section header table ends; nothing for a whole file, for a file that is no ELF
/// file of this machine's byte order, and for a file that cannot be read (the loader then
/// says why).
std::optional<std::string> FindElfTruncation(const std::string& path);

}  // namespace vesk

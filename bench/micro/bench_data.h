#pragma once

#include <string>
#include <vector>

#include "platform/text.h"

namespace vesk::bench {

/// `count` lines of the generated ban-list mix with `repeatPercent` % exact repeats, made once
/// per process and kept.
const std::vector<std::string>& SampleLines(std::size_t count, int repeatPercent);

/// A generated list of `lines` lines with 2% repeats in a temporary file, removed when the
/// process ends; `crlf` chooses CR LF line breaks. Made once per argument pair.
const std::string& SampleListFile(std::size_t lines, bool crlf);

/// The benchmarks' filter file of ten replacement rules and a cut marker, read as a run reads
/// it. Throws std::runtime_error when the file cannot be opened.
const TextArray& TenRules();

}  // namespace vesk::bench

#pragma once

#include <string>
#include <string_view>

#include "ui/command_line.h"

namespace vesk {

/// The line that an interactive start without a display says before it exits with status 2,
/// with why there is none, when known ("xcb: DISPLAY is not set").
std::string NoDisplayMessage(std::string_view why = {});

/// Answers a command line that asks for no run: the usage or the version on standard output,
/// or what is wrong with it and kTryHelp on standard error. Returns the exit status: 0, or 2
/// when it failed.
int AnswerCommandLine(const CommandLine& line);

/// The usage that --help prints, with one line for every option.
std::string UsageText();

}  // namespace vesk

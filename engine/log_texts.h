#pragma once

// The run log's fixed texts and the filter warning. They are part of the log format that
// users' scripts read: they stand verbatim, misspellings included, and must never be corrected.

namespace vesk::log_text {

inline constexpr const char* kSettings = "settings:\nsource file:\t\t";
inline constexpr const char* kSettingsDestination = "\ndestination file:\t";
inline constexpr const char* kSettingsIgnore = "\nignoring string:\t";
inline constexpr const char* kReplaceFirst = "Option ReplaceFirst : ENABLED";
inline constexpr const char* kReplaceLast = "Option ReplaceLast : ENABLED";

inline constexpr const char* kReadingFilterFile = "Reading filter file (";
inline constexpr const char* kReadingFilterFileEnd = ").";
inline constexpr const char* kFilterFileOk = "Read filter`s file: OK";
inline constexpr const char* kReadingStandardFilterFile = "Reading standart filter file.";
inline constexpr const char* kFilterFileError = "Read filter`s file: ERROR";
inline constexpr const char* kFilterWarningCaption = "Aghtung! Alarma!";
inline constexpr const char* kFilterWarningText =
    "Can not read filter`s file.\nProccess will be running without filters.";

inline constexpr const char* kSourceNotOpened =
    "Could not open Source file! Check file name or file atribute files.";
inline constexpr const char* kStarting = "Starting parsing proccess...";
inline constexpr const char* kIgnoringLine = "Ignoring line ";
inline constexpr const char* kSkippingDuplicate = "Skiping dublicate line ";
inline constexpr const char* kLineSeparator = " : ";
inline constexpr const char* kArrow = " -> ";
inline constexpr const char* kFinish = "Finish parsing proccess: OK";

// The entries of the command line's options, the program's own.

/// In the filter entries' place under --exact.
inline constexpr const char* kExactNoFilterFile = "Exact lines: no filter file read.";
/// Before the lines of a list that --remove names are read: this, the path, kReadingFilterFileEnd.
inline constexpr const char* kReadingRemoveList = "Reading remove list (";
/// A source line whose form is on a removal list: this, the line number, kLineSeparator, the line.
inline constexpr const char* kRemovedLine = "Removed line ";

}  // namespace vesk::log_text

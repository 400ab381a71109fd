#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/mapped_append_file.h"

namespace vesk {

/// The run log of the latest run: "logs/<stamp>.log" below the current directory, where the
/// stamp is the run's start minute in local time ("%m-%d-%Y %H-%M"). The host keeps it from
/// run to run; a run closes its log when it ends.
class CRunLog {
  public:
    using Clock = std::function<std::int64_t()>;

    /// `clock` gives the current time in seconds since 1970 (the system clock by default).
    explicit CRunLog(Clock clock = {});

    /// What to tell the user while the run waits: the text of a notice.
    using Notice = std::function<void(const std::string& text)>;

    /// Takes the start time, makes the stamp and opens the run's log at its end, creating it
    /// when missing. A log left open by an earlier run is closed first, so two runs in one
    /// minute share that minute's file. The log is held by one run at a time: while another
    /// run, of this program or another, has it open, this waits for it, and after a second
    /// of it gives `onNotice` "waiting for another run writing logs/<stamp>.log", once. Where
    /// the file system has no file locks, it gives `onNotice` "logs/<stamp>.log: the file
    /// system has no file locks: runs that write this log at the same time interleave their
    /// entries", once in the program's life. A failed open is not reported here: the first
    /// WriteLog then throws FileError with the path and the reason, and where "logs/" is
    /// missing, with what to do about it.
    void OpenRunLog(const Notice& onNotice = {});

    /// As OpenRunLog, with the log in `path` instead, unless it is empty: a file of the user's,
    /// appended to under the same lock.
    void OpenRunLogAt(const std::string& path, const Notice& onNotice = {});

    /// As OpenRunLog, but no file is opened: the run's entries go nowhere.
    void OpenNoRunLog();

    /// Appends the entry "<stamp> <message>\n". It is in the file at once, whole, and stays
    /// there if the program is killed. Throws FileError, also when the disk is full. Nothing
    /// after OpenNoRunLog.
    void WriteLog(std::string_view message);

    /// As WriteLog, for an entry made whole already: the stamp, a blank, the message and its
    /// line feed (see LogEntryText).
    void WriteEntry(std::string_view entry);

    /// False after OpenNoRunLog: entries go nowhere, so there is no need to make them.
    bool Writes() const noexcept { return !m_bNoLog; }

    /// True when entries of `bytes` bytes in all cannot fail to be written from now on: the
    /// log holds room for them, or writes nowhere. False where each entry is a write, or where
    /// the room cannot be had: writing the entries then fails with the reason.
    bool HoldsRoomFor(std::size_t bytes);

    /// Makes room in the log for an entry of `message`, so that writing it later cannot fail
    /// for want of space where the log allocates ahead. Throws FileError.
    void ReserveFor(std::string_view message);

    /// Closes the log file, if it is open, so that the file holds exactly its entries and
    /// another run may write it. Throws FileError.
    void Close();

    const std::string& TimeStamp() const noexcept { return m_strTimeStamp; }
    std::int64_t StartTime() const noexcept { return m_timeStart; }

    /// The time stamp of `time`: "%m-%d-%Y %H-%M" in local time, empty when it cannot be made.
    static std::string MakeTimeStamp(std::int64_t time);

  private:
    Clock m_clock;
    MappedAppendFile m_logFile;
    std::string m_strTimeStamp;
    std::int64_t m_timeStart = 0;
    bool m_bNoLog = false;
    std::string m_entry;             // reused, so that an entry costs no allocation
    bool m_noLogsDirectory = false;  // the last open failed for want of "logs/"
};

}  // namespace vesk

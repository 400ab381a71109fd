#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/banner.h"
#include "platform/message_box.h"
#include "tests/engine/fake_run_host.h"
#include "tests/support/temp_dir.h"

namespace vesk::test {

using Texts = std::vector<std::string>;

/// The run log that the messages make, in the fake host's minute.
inline std::string Log(const Texts& messages) {
    std::string log;
    for (const std::string& message : messages) {
        log.append(kRunStamp).append(" ").append(message).append("\n");
    }
    return log;
}

/// The run log as far as a run under way has written it: the room that the log allocates ahead
/// of its entries reads as NUL bytes until the run closes it.
inline std::string LogSoFar() {
    std::string log = ReadFile(kRunLogPath);
    log.erase(log.find_last_not_of('\0') + 1);
    return log;
}

/// The run's first entry.
inline std::string Settings(const std::string& source, const std::string& destination,
                            const std::string& ignore) {
    return "settings:\nsource file:\t\t" + source + "\ndestination file:\t" + destination +
           "\nignoring string:\t" + ignore;
}

/// A destination: the banner lines, then `kept`, each line ended by a line feed.
inline std::string Destination(const Texts& kept) {
    std::string content = std::string(kBannerLine1) + "\n" + kBannerLine2 + "\n";
    for (const std::string& line : kept) {
        content += line + "\n";
    }
    return content;
}

/// Runs each test in a fresh current directory that has "logs/", in UTC, with the readers'
/// overflow warnings collected.
class RunTest : public testing::Test {
  protected:
    RunTest() : m_inside(m_dir.Path()) {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        ::mkdir("logs", 0700);
        SetOwnerlessWarningHandler([this](const std::string&, const std::string& text) {
            m_readerWarnings.push_back(text);
            m_logSizeAtWarning.push_back(LogSoFar().size());
            m_warningOffThread |= std::this_thread::get_id() != m_thread;
        });
    }
    ~RunTest() override { SetOwnerlessWarningHandler({}); }

    TempDir m_dir;
    FakeRunHost m_host;
    Texts m_readerWarnings;
    std::vector<std::uintmax_t> m_logSizeAtWarning;  // how much of the log each warning followed
    bool m_warningOffThread = false;                 // a warning came from another thread

  private:
    std::thread::id m_thread = std::this_thread::get_id();
    ScopedChdir m_inside;
};

}  // namespace vesk::test

#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/banner.h"
#include "tests/engine/fake_host.h"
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

/// Runs each test in a fresh current directory that has "logs/", in UTC.
class RunTest : public testing::Test {
  protected:
    RunTest() : m_inside(m_dir.Path()) {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        ::mkdir("logs", 0700);
    }

    TempDir m_dir;
    FakeHost m_host;

  private:
    ScopedChdir m_inside;
};

/// RunTest once for each of the run tunings, with m_host set to the test's; a host of the
/// test's own takes it from Tuning().
class RunTestOverTunings : public RunTest, public testing::WithParamInterface<NamedTuning> {
  protected:
    RunTestOverTunings() { m_host.tuning = Tuning(); }

    static const RunTuning& Tuning() { return GetParam().tuning; }
};

}  // namespace vesk::test

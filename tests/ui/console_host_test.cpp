/*
 * Runs batches through RunBatchInConsole in a temporary directory and checks the status, standard
 * error and the output file.
 */
#include "ui/console_host.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/banner.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

class ConsoleHost : public testing::Test {
  protected:
    // The path of logs is relative, so it can be made only after m_inside has entered the
    // temporary directory.
    ConsoleHost() : m_inside(m_dir.Path()) { ::mkdir("logs", 0700); }

    // Runs with emptied fields but the source, and gives the status and standard error.
    std::pair<int, std::string> Run(const std::string& source) {
        CommandLine line;
        RunSettings& settings = line.settings;
        settings.source = source;
        settings.destination = settings.ignore = settings.filterFile = "";
        settings.batchMode = true;
        testing::internal::CaptureStderr();
        const int status = RunBatchInConsole(line);
        return {status, testing::internal::GetCapturedStderr()};
    }

    // Declared before m_inside, so it exists when that enters it and is destroyed after it.
    test::TempDir m_dir;

  private:
    test::ScopedChdir m_inside;
};

TEST_F(ConsoleHost, RunTakesRunTimeDefaultsAndWarnsOnStandardErrorWithoutWaiting) {
    m_dir.Write("list.acl", std::string(3000, 'x') + "\n#a\n#a\n");
    const auto [status, errors] = Run("list.acl");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "Warning !: m_pBuffer overflow in line 1 (line length over 2048 chars)\n");
    // The 3000 x come out as two lines, 2047 and 953 long. Both #a stay, because the empty ignore
    // field turns into # and lines that begin with it are not dropped as duplicates.
    EXPECT_EQ(test::ReadFile("tamenka-vulotra.acl"),
              std::string(kBannerLine1) + "\n" + kBannerLine2 + "\n" + std::string(2047, 'x') +
                  "\n" + std::string(953, 'x') + "\n#a\n#a\n")
        << "the ignore prefix is #";
}

TEST_F(ConsoleHost, FailedRunNamesThePathAndTheReasonWithStatus1) {
    const auto [status, errors] = Run("typo.acl");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "vesk: typo.acl: No such file or directory\n");
}

}  // namespace
}  // namespace vesk

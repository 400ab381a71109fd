#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "engine/run.h"
#include "platform/spill_file.h"
#include "tests/engine/run_fixture.h"

namespace vesk {
namespace {

using namespace std::string_literals;
using test::Destination;
using test::Log;
using test::Settings;
using test::Texts;

// The names in a directory, so that a test sees any temporary file left behind.
std::set<std::string> Names(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Every case goes through each of the run's pipelines.
class RunFailureTest : public test::RunTestOverTunings {};
using test::PrintTo;

// Runs and returns the path of the FileError that ends the run, or "no error".
std::string FailingRun(test::FakeHost& host, const std::string& source,
                       const std::string& destination) {
    try {
        host.Run(source, destination, "#");
    } catch (const FileError& error) {
        return error.Path();
    }
    return "no error";
}

// A source that cannot be opened ends the run as a failure with the open's reason, after its
// log entry; the destination keeps what it held, also when it names that source.
TEST_P(RunFailureTest, SourceThatCannotBeOpenedFailsAfterItsEntryAndLeavesDestination) {
    struct Case {
        const char* source;
        const char* destination;
        int reason;
    };
    ::mkdir("folder.acl", 0700);
    m_dir.Write("locked.acl", "a\n");
    ASSERT_EQ(::chmod("locked.acl", 0), 0);
    std::vector<Case> cases{{"missing.acl", "out.acl", ENOENT}, {"folder.acl", "out.acl", EISDIR}};
    if (::geteuid() != 0) {  // root reads any file
        cases.push_back({"locked.acl", "out.acl", EACCES});
        cases.push_back({"locked.acl", "locked.acl", EACCES});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ::unlink(test::kRunLogPath);
        if (std::string(c.destination) == "out.acl") {
            m_dir.Write("out.acl", "precious\n");
        }
        test::FakeHost host;
        host.tuning = Tuning();
        host.settings.batchMode = true;
        try {
            host.Run(c.source, c.destination, "#");
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.Path(), c.source);
            EXPECT_EQ(error.code(), std::error_code(c.reason, std::generic_category()));
        }
        ::chmod("locked.acl", 0600);
        EXPECT_EQ(test::ReadFile(c.destination),
                  std::string(c.destination) == "out.acl" ? "precious\n" : "a\n");
        ::chmod("locked.acl", 0);
        EXPECT_EQ(Names("."),
                  (std::set<std::string>{"folder.acl", "locked.acl", "logs", "out.acl"}))
            << "no temporary file";
        EXPECT_EQ(test::ReadFile(test::kRunLogPath),
                  Log({Settings(c.source, c.destination, "#"), "Option ReplaceFirst : ENABLED",
                       "Read filter`s file: ERROR",
                       "Could not open Source file! Check file name or file atribute files."}));
    }
}

TEST_P(RunFailureTest, DestinationEqualToSourceIsReplacedInPlace) {
    m_dir.Write("list.acl", "a\nb\na\n");
    m_host.Run("list.acl", "list.acl", "#");
    EXPECT_EQ(test::ReadFile("list.acl"), Destination({"a", "b"}));
    EXPECT_EQ(Names("."), (std::set<std::string>{"list.acl", "logs"}));
}

TEST_P(RunFailureTest, DestinationEqualToFilterFileIsReplacedAfterRulesAreRead) {
    m_dir.Write("rules.ini", ";\n");
    m_dir.Write("list.acl", "x;1\nx;2\n");
    m_host.settings.filterFile = "rules.ini";
    m_host.Run("list.acl", "rules.ini", "#");
    EXPECT_EQ(test::ReadFile("rules.ini"), Destination({"x;1"}));
}

TEST_P(RunFailureTest, FailedSourceReadLeavesDestinationAsItWas) {
    const std::string old = "old destination\r\n\0"s;
    m_dir.Write("out.acl", old);
    m_host.settings.batchMode = true;
    EXPECT_EQ(FailingRun(m_host, "/proc/self/mem", "out.acl"), "/proc/self/mem");
    EXPECT_EQ(test::ReadFile("out.acl"), old);
    EXPECT_EQ(Names("."), (std::set<std::string>{"out.acl", "logs"})) << "no temporary file";
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              Log({Settings("/proc/self/mem", "out.acl", "#"), "Option ReplaceFirst : ENABLED",
                   "Read filter`s file: ERROR", "Starting parsing proccess..."}));
}

TEST_P(RunFailureTest, FailedFilterReadEndsRunWithThePath) {
    m_dir.Write("list.acl", "a\n");
    m_host.settings.filterFile = "/proc/self/mem";
    m_host.settings.batchMode = true;
    EXPECT_EQ(FailingRun(m_host, "list.acl", "out.acl"), "/proc/self/mem");
    EXPECT_EQ(Names("."), (std::set<std::string>{"list.acl", "logs"}));
}

TEST_P(RunFailureTest, DestinationThatCannotBeMadeFailsBeforeSourceIsRead) {
    m_dir.Write("list.acl", "a\n");
    ::mkdir("folder.acl", 0700);
    for (const std::string destination : {"missing/out.acl", "folder.acl"}) {
        test::FakeHost host;
        host.tuning = Tuning();
        EXPECT_EQ(FailingRun(host, "list.acl", destination), destination);
        EXPECT_EQ(host.observer.filterWarnings, Texts{}) << "no filter step";
        ::unlink(test::kRunLogPath);
    }
    EXPECT_EQ(Names("."), (std::set<std::string>{"folder.acl", "list.acl", "logs"}));
    EXPECT_TRUE(std::filesystem::is_empty("folder.acl"));
}

TEST_P(RunFailureTest, DestinationFailureIsLoggedAfterSettingsOnly) {
    m_dir.Write("list.acl", "a\n");
    EXPECT_EQ(FailingRun(m_host, "list.acl", "missing/out.acl"), "missing/out.acl");
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              Log({Settings("list.acl", "missing/out.acl", "#"), "Option ReplaceFirst : ENABLED"}));
}

// Files may grow to `bytes` only while it lives, as on a full disk: writes beyond fail.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

  private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// A log write that fails in the middle of the source ends the run there, with small sources
// and with those large enough to be read ahead, in the first batch or a later one: the log
// holds the whole entries that fit, as the run without the limit wrote them.
TEST_P(RunFailureTest, FailedLogWriteMidRunLeavesDestinationAsItWas) {
    if (Tuning().partitionBits) {
        GTEST_SKIP() << "the file size limit stops the partitions' spill before the log";
    }
    struct Case {
        int lines;
        rlim_t limit;
    };
    for (const Case c : {Case{5'000, 20'000}, Case{200'000, 20'000}, Case{200'000, 3'000'000}}) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.limit) + " bytes");
        std::string list;
        for (int line = 0; line < c.lines; ++line) {
            list += "entry " + std::to_string(line % 1000) + "\n";
        }
        m_dir.Write("list.acl", list);
        ::unlink(test::kRunLogPath);
        test::FakeHost host;
        host.tuning = Tuning();
        host.settings.batchMode = true;
        host.Run("list.acl", "out.acl", "#");
        const std::string full = test::ReadFile(test::kRunLogPath);
        ASSERT_GT(full.size(), c.limit);
        m_dir.Write("out.acl", "old\n");
        ::unlink(test::kRunLogPath);
        try {
            FileSizeLimit limit(c.limit);
            host.Run("list.acl", "out.acl", "#");
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.Path(), test::kRunLogPath);
            EXPECT_EQ(error.code(), std::error_code(EFBIG, std::generic_category()));
        }
        EXPECT_EQ(test::ReadFile("out.acl"), "old\n");
        EXPECT_EQ(Names("."), (std::set<std::string>{"list.acl", "logs", "out.acl"}));
        const std::string log = test::ReadFile(test::kRunLogPath);
        EXPECT_EQ(log, full.substr(0, log.size()));
        EXPECT_GT(log.size() + 200, c.limit) << "as many entries as fit";
        EXPECT_EQ(full.compare(log.size(), std::string(test::kRunStamp).size() + 1,
                               std::string(test::kRunStamp) + " "),
                  0)
            << "whole entries";
    }
}

// A dropped line that cannot be written ends the run where it stands: the log holds the
// entries of the lines before it, however the run groups its writes.
TEST_P(RunFailureTest, FailedDuplicatesWriteMidRunLogsTheLinesBeforeIt) {
    if (Tuning().partitionBits) {
        GTEST_SKIP() << "a partitioned run writes its dropped lines in its last pass";
    }
    // Each dropped line takes 100 bytes of the duplicates file's buffer of 1 MiB: the write of
    // the 10,486th overflows it, and the full device refuses it.
    std::string list;
    for (int line = 0; line < 30'000; ++line) {
        std::string text = "line " + std::to_string(line % 100);
        list += text + std::string(99 - text.size(), '.') + "\n";
    }
    m_dir.Write("list.acl", list);
    m_host.settings.batchMode = true;
    m_host.settings.duplicatesPath = "/dev/full";
    try {
        m_host.Run("list.acl", "out.acl", "#");
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), "/dev/full");
        EXPECT_EQ(error.code(), std::error_code(ENOSPC, std::generic_category()));
    }
    const std::string log = test::ReadFile(test::kRunLogPath);
    // The 10,485th dropped line, the last before the failing one, is the source's 10,585th.
    const std::string last = "Skiping dublicate line 10586 : line 84.";
    EXPECT_NE(log.find(last), std::string::npos);
    EXPECT_EQ(log.substr(log.rfind(test::kRunStamp)).find(last),
              std::string(test::kRunStamp).size() + 1)
        << "the last entry is the dropped line's before the one that failed";
}

TEST_P(RunFailureTest, ExistingDestinationKeepsItsPermissionBits) {
    m_dir.Write("list.acl", "a\n");
    m_dir.Write("out.acl", "old\n");
    ASSERT_EQ(::chmod("out.acl", 0640), 0);
    m_host.Run("list.acl", "out.acl", "#");
    EXPECT_EQ(ModeOf("out.acl"), 0640u);
    EXPECT_EQ(test::ReadFile("out.acl"), Destination({"a"}));

    const mode_t previous = ::umask(027);
    m_host.Run("list.acl", "new.acl", "#");
    ::umask(previous);
    EXPECT_EQ(ModeOf("new.acl"), 0640u) << "a new file as the process creates files";
}

TEST_P(RunFailureTest, SymbolicLinkDestinationReplacesItsTarget) {
    m_dir.Write("list.acl", "a\n");
    ::mkdir("lists", 0700);
    m_dir.Write("lists/target.acl", "old\n");
    ASSERT_EQ(::symlink("lists/target.acl", "out.acl"), 0);
    ASSERT_EQ(::symlink("../out.acl", "lists/chain.acl"), 0);
    m_host.Run("list.acl", "lists/chain.acl", "#");
    EXPECT_TRUE(std::filesystem::is_symlink("out.acl"));
    EXPECT_TRUE(std::filesystem::is_symlink("lists/chain.acl"));
    EXPECT_EQ(test::ReadFile("lists/target.acl"), Destination({"a"}));
    EXPECT_EQ(Names("lists"), (std::set<std::string>{"chain.acl", "target.acl"}));
}

TEST_P(RunFailureTest, WithoutLogsDirectoryRunEndsAtFirstEntryAndLeavesDestination) {
    ::rmdir("logs");
    m_dir.Write("list.acl", "a\n");
    m_dir.Write("old.acl", "old\n");
    for (const std::string destination : {"new.acl", "old.acl"}) {
        test::FakeHost host;
        host.tuning = Tuning();
        EXPECT_EQ(FailingRun(host, "list.acl", destination), test::kRunLogPath);
    }
    EXPECT_EQ(Names("."), (std::set<std::string>{"list.acl", "old.acl"}));
    EXPECT_EQ(test::ReadFile("old.acl"), "old\n");
}

// The kept lines of a long list go out while the run goes on; a write that fails there is
// reported only where the whole list would be written, after every line has been handled and
// logged, and the destination stays as it was.
TEST_P(RunFailureTest, FailedDestinationWriteMidRunIsReportedAfterTheLastLine) {
    if (Tuning().partitionBits) {
        GTEST_SKIP() << "the file size limit stops the partitions' spill before the destination";
    }
    std::string list;
    for (int line = 0; line < 1'200'000; ++line) {
        list += "unique entry " + std::to_string(line) + "\n";  // about 24 MB
    }
    list += "unique entry 7\n";
    m_dir.Write("list.acl", list);
    m_dir.Write("out.acl", "old\n");
    m_host.settings.batchMode = true;
    try {
        FileSizeLimit limit(12 << 20);  // the first pieces fit, a later one does not
        m_host.Run("list.acl", "out.acl", "#");
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), "out.acl");
        EXPECT_EQ(error.code(), std::error_code(EFBIG, std::generic_category()));
    }
    EXPECT_EQ(test::ReadFile("out.acl"), "old\n");
    EXPECT_EQ(Names("."), (std::set<std::string>{"list.acl", "logs", "out.acl"}));
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              Log({Settings("list.acl", "out.acl", "#"), "Option ReplaceFirst : ENABLED",
                   "Read filter`s file: ERROR", "Starting parsing proccess...",
                   "Skiping dublicate line 1200002 : unique entry 7 -> unique entry 7"}));
}

TEST_P(RunFailureTest, FailedSpillNamesTheTemporaryDirectoryAndLeavesDestinationAsItWas) {
    if (!Tuning().partitionBits) {
        GTEST_SKIP() << "a run in memory spills nothing";
    }
    std::string list;
    for (int line = 0; line < 200'000; ++line) {
        list += "entry " + std::to_string(line) + "\n";
    }
    m_dir.Write("list.acl", list);
    m_dir.Write("out.acl", "old\n");
    m_host.settings.batchMode = true;
    try {
        FileSizeLimit limit(16 << 10);  // below every partition's share
        m_host.Run("list.acl", "out.acl", "#");
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), TemporaryDirectory("", std::getenv("TMPDIR")));
        EXPECT_EQ(error.code(), std::error_code(EFBIG, std::generic_category()));
    }
    EXPECT_EQ(test::ReadFile("out.acl"), "old\n");
    EXPECT_EQ(Names("."), (std::set<std::string>{"list.acl", "logs", "out.acl"}));
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              Log({Settings("list.acl", "out.acl", "#"), "Option ReplaceFirst : ENABLED",
                   "Read filter`s file: ERROR", "Starting parsing proccess..."}));
}

INSTANTIATE_TEST_SUITE_P(Tunings, RunFailureTest, test::EveryTuning(), test::CaseName());

}  // namespace
}  // namespace vesk

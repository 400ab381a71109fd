/*
 * Runs the program once on a generated input and checks the outcome against LinearWalk, which
 * works out the expected result from the same input. The input is first laid out as files in the
 * current directory, or as a FIFO fed by a thread when the source is streamed, and the settings
 * are copied into a FakeHost. After the run, the files it left and what the host's observer
 * recorded are compared with the walk. Agreement gives an empty string; otherwise the input and
 * the differences are put into a report.
 */
#include "tests/engine/run_against_walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "platform/file_error.h"
#include "tests/engine/fake_host.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/visible_bytes.h"

namespace vesk::test {
namespace {

// Where two texts part, with some bytes of each from there on.
std::string Difference(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return "equal";
    }
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const std::size_t at = static_cast<std::size_t>(a - actual.begin());
    // Starts up to 60 bytes before the difference to show some context: a difference at byte 200
    // shows bytes 140 to 299, one at byte 59 starts at 0. When one text is the beginning of the
    // other, `at` is the shorter one's size, which substr still accepts.
    const std::size_t from = at < 60 ? 0 : at - 60;
    return "differ at byte " + std::to_string(at) + "\n  actual:   ..." +
           Visible(std::string_view(actual).substr(from, 160)) + "\n  expected: ..." +
           Visible(std::string_view(expected).substr(from, 160));
}

// Writes `content` into the FIFO at `path` on a thread of its own, as a program on the other
// end of a pipe would, until the run has read it all or closed its end.
class FifoWriter {
  public:
    FifoWriter(const std::string& path, const std::string& content) : m_path(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) {
            throw FileError(path, errno);
        }
        // Started after mkfifo, so the FIFO exists before the run looks for its source, and a
        // failure to make it throws with no thread to join. `content` is captured by reference and
        // must outlive the writer.
        m_thread = std::thread([this, &content] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // a closed reader gives EPIPE instead
            // Opened only once the run has opened its end, so that a run that never does (it
            // failed first) leaves no writer waiting for a reader.
            int fd = -1;
            // With O_NONBLOCK, opening a FIFO for writing fails while no one has it open for
            // reading, so the open is tried again each millisecond until it succeeds or the
            // destructor sets m_done.
            while (fd < 0 && !m_done.load()) {
                fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            // Blocking mode is restored for the writes: a full pipe then makes write wait for the
            // run to read on, where it would otherwise fail and end the content early.
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            }
            for (std::size_t done = 0; fd >= 0 && done < content.size();) {
                const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
                if (written <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(written);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    // The run has closed its end by now, so that a writer still writing gets EPIPE.
    ~FifoWriter() {
        // Set before the join: if the run never opened the FIFO, the thread is still in its
        // opening loop and ends through this flag alone.
        m_done.store(true);
        m_thread.join();
    }
    // The thread works through `this`, so the object must stay where it was built; RunAgainstWalk
    // therefore makes it in place with emplace.
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

  private:
    std::string m_path;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

}  // namespace

std::string RunAgainstWalk(const WalkInput& input, bool batch, bool indexed,
                           const RunTuning& tuning) {
    // Leftovers of an earlier call would be read as input or taken for this run's output, and
    // mkfifo fails on a path that exists.
    for (const char* path : {input.sourcePath.c_str(), input.destinationPath.c_str(), "rules.ini",
                             "vesk.ini", "dropped.lst", kRunLogPath}) {
        ::unlink(path);
    }
    FakeHost host;
    for (std::size_t list = 0; list < input.removeLists.size(); ++list) {
        host.settings.removeLists.push_back("remove" + std::to_string(list) + ".lst");
        WriteFile(host.settings.removeLists.back(), input.removeLists[list]);
    }
    host.settings.exact = input.exact;
    host.settings.ignoreGiven = input.ignoreGiven;
    host.settings.ignoreCase = input.ignoreCase;
    if (input.duplicates) {
        host.settings.duplicatesPath = "dropped.lst";
    }
    // Stays empty unless the source is streamed. An input without a source gets neither file nor
    // FIFO, which tests a run whose source is missing.
    std::optional<FifoWriter> writer;
    if (input.source && input.streamed) {
        writer.emplace(input.sourcePath, *input.source);
    } else if (input.source) {
        WriteFile(input.sourcePath, *input.source);
    }
    // With NoneOpened no filter file is written. With StandardFile just "vesk.ini" is, while the
    // settings below still name filterPath.
    if (input.filterSource == FilterSource::NamedFile) {
        WriteFile(input.filterPath, input.filter);
    } else if (input.filterSource == FilterSource::StandardFile) {
        WriteFile("vesk.ini", input.filter);
    }
    host.tuning = tuning;
    host.settings.filterFile = input.filterPath;
    host.settings.policy =
        input.replaceFirst ? DuplicatePolicy::ReplaceFirst : DuplicatePolicy::ReplaceLast;
    host.settings.batchMode = batch;
    bool failed = false;
    try {
        host.Run(input.sourcePath, input.destinationPath, input.ignore);
    } catch (const FileError& error) {
        // Only an error that names the source counts as the failure the walk can expect; a
        // FileError for another path leaves `failed` false.
        failed = error.Path() == input.sourcePath;
    }
    writer.reset();

    // `indexed` goes to the walk alone and has no effect on the run.
    const WalkResult expected = LinearWalk(input, indexed);
    Texts calls;
    // The filter warning is expected only when no filter file could be opened and the run is
    // neither in batch mode nor exact.
    if (input.filterSource == FilterSource::NoneOpened && !batch && !input.exact) {
        calls.push_back(
            "ShowFilterWarning Aghtung! Alarma!|Can not read filter`s file.\nProccess will be "
            "running without filters.");
    }
    // The log's size after the messages before each warning, which come in order.
    std::vector<std::uintmax_t> logSizeAtWarning;
    std::uintmax_t logSize = 0;
    std::size_t counted = 0;
    for (const std::size_t messages : expected.warningPlaces) {
        // `counted` carries on from one warning to the next, so each message is measured once.
        // With places 2, 2 and 5, messages 0 and 1 are added first, then none, then 2 to 4, and
        // the first two warnings get the same log size.
        for (; counted < messages; ++counted) {
            logSize += Log({expected.messages[counted]}).size();
        }
        logSizeAtWarning.push_back(logSize);
    }
    // A failed run leaves no destination behind.
    const std::string destination = failed ? "" : ReadFile(input.destinationPath);
    const std::string log = ReadFile(kRunLogPath);
    const std::string duplicates = failed || !input.duplicates ? "" : ReadFile("dropped.lst");
    const std::string expectedDuplicates = input.duplicates ? expected.duplicates : "";
    const RecordingObserver& seen = host.observer;
    if (failed == expected.failed && destination == expected.destination &&
        duplicates == expectedDuplicates && log == Log(expected.messages) &&
        seen.overflowWarnings == expected.warnings && seen.logSizeAtWarning == logSizeAtWarning &&
        !seen.warningOffThread && seen.filterWarnings == calls) {
        return "";
    }
    std::ostringstream report;
    report << "policy " << (input.replaceFirst ? "ReplaceFirst" : "ReplaceLast") << ", ignore \""
           << Visible(input.ignore) << "\"" << (input.exact ? ", exact" : "")
           << (input.ignoreGiven ? ", ignore given" : "")
           << (input.ignoreCase ? ", ignore case" : "") << ", " << input.removeLists.size()
           << " removal lists" << (input.duplicates ? ", duplicates" : "") << "\nfilter:\n"
           << Visible(input.filter) << "\n";
    // A large source is left out so that it doesn't bury the differences.
    if (input.source && input.source->size() < 20000) {
        report << "source:\n" << Visible(*input.source) << "\n";
    }
    for (const std::string& list : input.removeLists) {
        report << "removal list:\n" << Visible(list) << "\n";
    }
    // The warnings are given by count and not by text, so a report whose texts and counts all
    // agree points to a warning with the wrong words or, by the flags beside them, the wrong place
    // or thread.
    report << "destination: " << Difference(destination, expected.destination)
           << "\nduplicates: " << Difference(duplicates, expectedDuplicates)
           << "\nlog: " << Difference(log, Log(expected.messages)) << "\nfailed: " << failed
           << " (expected " << expected.failed << ")"
           << "\nreader warnings: " << seen.overflowWarnings.size() << " (expected "
           << expected.warnings.size()
           << "), in their places: " << (seen.logSizeAtWarning == logSizeAtWarning)
           << ", on the run's thread: " << !seen.warningOffThread
           << "\ncalls: " << seen.filterWarnings.size() << " (expected " << calls.size() << ")";
    return report.str();
}

}  // namespace vesk::test

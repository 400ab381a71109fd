#include "tests/engine/run_against_walk.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/run.h"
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
    const std::size_t from = at < 60 ? 0 : at - 60;
    return "differ at byte " + std::to_string(at) + "\n  actual:   ..." +
           Visible(std::string_view(actual).substr(from, 160)) + "\n  expected: ..." +
           Visible(std::string_view(expected).substr(from, 160));
}

// Notes each overflow warning, how much of the log came before it and whether it came from
// the run's own thread.
class WarningHost : public FakeRunHost {
  public:
    void ShowOverflowWarning(const std::string&, const std::string& text) override {
        warnings.push_back(text);
        logSizeAtWarning.push_back(LogSoFar().size());
        warningOffThread |= std::this_thread::get_id() != m_thread;
    }

    Texts warnings;
    std::vector<std::uintmax_t> logSizeAtWarning;
    bool warningOffThread = false;

  private:
    std::thread::id m_thread = std::this_thread::get_id();
};

}  // namespace

std::string RunAgainstWalk(const WalkInput& input, bool batch, bool indexed) {
    for (const char* path : {input.sourcePath.c_str(), input.destinationPath.c_str(), "rules.ini",
                             "vesk.ini", kRunLogPath}) {
        ::unlink(path);
    }
    if (input.source) {
        WriteFile(input.sourcePath, *input.source);
    }
    if (input.filterSource == FilterSource::NamedFile) {
        WriteFile(input.filterPath, input.filter);
    } else if (input.filterSource == FilterSource::StandardFile) {
        WriteFile("vesk.ini", input.filter);
    }
    WarningHost host;
    host.filterField = input.filterPath;
    host.replaceFirst = input.replaceFirst;
    host.batch = batch;
    RunDedup(host, input.sourcePath, input.destinationPath, input.ignore);

    const WalkResult expected = LinearWalk(input, indexed);
    Texts calls{"BeginWaitCursor", "FilterFileField"};
    if (input.filterSource == FilterSource::NoneOpened && !batch) {
        calls.push_back(
            "ShowFilterWarning Aghtung! Alarma!|Can not read filter`s file.\nProccess will be "
            "running without filters.");
    }
    calls.push_back("EndWaitCursor");
    if (batch) {
        calls.push_back("OnOK");
    }
    std::vector<std::uintmax_t> logSizeAtWarning;
    for (const std::size_t messages : expected.warningPlaces) {
        logSizeAtWarning.push_back(
            Log(Texts(expected.messages.begin(), expected.messages.begin() + messages)).size());
    }
    const std::string destination = ReadFile(input.destinationPath);
    const std::string log = ReadFile(kRunLogPath);
    if (destination == expected.destination && log == Log(expected.messages) &&
        host.warnings == expected.warnings && host.logSizeAtWarning == logSizeAtWarning &&
        !host.warningOffThread && host.calls == calls) {
        return "";
    }
    std::ostringstream report;
    report << "policy " << (input.replaceFirst ? "ReplaceFirst" : "ReplaceLast") << ", ignore \""
           << Visible(input.ignore) << "\"\nfilter:\n"
           << Visible(input.filter) << "\n";
    if (input.source && input.source->size() < 20000) {
        report << "source:\n" << Visible(*input.source) << "\n";
    }
    report << "destination: " << Difference(destination, expected.destination)
           << "\nlog: " << Difference(log, Log(expected.messages))
           << "\nreader warnings: " << host.warnings.size() << " (expected "
           << expected.warnings.size()
           << "), in their places: " << (host.logSizeAtWarning == logSizeAtWarning)
           << ", on the run's thread: " << !host.warningOffThread
           << "\ncalls: " << host.calls.size() << " (expected " << calls.size() << ")";
    return report.str();
}

}  // namespace vesk::test

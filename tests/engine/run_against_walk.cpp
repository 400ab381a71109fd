#include "tests/engine/run_against_walk.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>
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
    const std::size_t from = at < 60 ? 0 : at - 60;
    return "differ at byte " + std::to_string(at) + "\n  actual:   ..." +
           Visible(std::string_view(actual).substr(from, 160)) + "\n  expected: ..." +
           Visible(std::string_view(expected).substr(from, 160));
}

}  // namespace

std::string RunAgainstWalk(const WalkInput& input, bool batch, bool indexed,
                           const RunTuning& tuning) {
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
    FakeHost host;
    host.tuning = tuning;
    host.settings.filterFile = input.filterPath;
    host.settings.policy =
        input.replaceFirst ? DuplicatePolicy::ReplaceFirst : DuplicatePolicy::ReplaceLast;
    host.settings.batchMode = batch;
    bool failed = false;
    try {
        host.Run(input.sourcePath, input.destinationPath, input.ignore);
    } catch (const FileError& error) {
        failed = error.Path() == input.sourcePath;
    }

    const WalkResult expected = LinearWalk(input, indexed);
    Texts calls;
    if (input.filterSource == FilterSource::NoneOpened && !batch) {
        calls.push_back(
            "ShowFilterWarning Aghtung! Alarma!|Can not read filter`s file.\nProccess will be "
            "running without filters.");
    }
    std::vector<std::uintmax_t> logSizeAtWarning;
    for (const std::size_t messages : expected.warningPlaces) {
        logSizeAtWarning.push_back(
            Log(Texts(expected.messages.data(), expected.messages.data() + messages)).size());
    }
    // A failed run leaves no destination behind.
    const std::string destination = failed ? "" : ReadFile(input.destinationPath);
    const std::string log = ReadFile(kRunLogPath);
    const RecordingObserver& seen = host.observer;
    if (failed == expected.failed && destination == expected.destination &&
        log == Log(expected.messages) && seen.overflowWarnings == expected.warnings &&
        seen.logSizeAtWarning == logSizeAtWarning && !seen.warningOffThread &&
        seen.filterWarnings == calls) {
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

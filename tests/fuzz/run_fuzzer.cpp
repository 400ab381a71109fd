// A whole run against the linear walk: destination, run log, the readers' warnings and what
// the run asks of its host.
//
// Input: byte 0 holds the settings (bit 0 ReplaceLast, bits 1-2 which filter file opens, bit 3
// batch mode, bit 4 no source, bit 5 the destination names the source, bit 6 the field names
// a missing file where it names none that opens, bit 7 an options byte follows); byte 1 the code
// page (bits 0-2) and the length of the ignore prefix (bits 3-7); then, with bit 7, the command
// line's options (bit 0 --exact, bit 1 I: given, bit 2 --ignore-case, bit 3 --duplicates, bit 4
// the filter file's bytes are a --remove list as well). Then the ignore prefix, the filter file
// up to the first 0xFF byte, and the source.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run.h"
#include "platform/code_page.h"
#include "platform/interrupt_cleanup.h"
#include "tests/engine/run_against_walk.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

constexpr CodePage kCodePages[] = {CodePage::SingleByte, CodePage::ShiftJis, CodePage::Gbk,
                                   CodePage::Big5,       CodePage::Uhc,      CodePage::Utf8};

// A fresh current directory with "logs/", in UTC, for the whole process.
struct RunDirectory {
    RunDirectory() : inside(dir.Path()) {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        ::mkdir("logs", 0700);
    }
    test::TempDir dir;
    test::ScopedChdir inside;
};

test::WalkInput Decode(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t settings = data[0];
    SetCodePage(kCodePages[(data[1] & 7) % std::size(kCodePages)]);
    const std::size_t head = settings & 128 ? 3 : 2;
    const std::uint8_t options = settings & 128 ? data[2] : 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + head, size - head);

    test::WalkInput input;
    input.exact = (options & 1) != 0;
    input.ignoreGiven = (options & 2) != 0;
    input.ignoreCase = (options & 4) != 0;
    input.duplicates = (options & 8) != 0;
    input.sourcePath = "list.acl";
    input.destinationPath = settings & 32 ? input.sourcePath : "out.acl";
    input.replaceFirst = (settings & 1) == 0;
    const std::size_t ignoreLength = std::min<std::size_t>(data[1] >> 3, rest.size());
    input.ignore = rest.substr(0, ignoreLength);
    rest = rest.substr(ignoreLength);
    const std::size_t filterEnd = rest.find('\xff');
    if (filterEnd != std::string_view::npos) {
        input.filter = rest.substr(0, filterEnd);
        rest = rest.substr(filterEnd + 1);
    }
    if ((settings & 16) == 0) {
        input.source = rest;
    }
    if ((options & 16) != 0) {
        input.removeLists.push_back(input.filter);
    }
    const std::string unopened = settings & 64 ? "missing.ini" : "";
    switch ((settings >> 1) & 3) {
        case 0:
            input.filterSource = FilterSource::NoneOpened;
            input.filterPath = unopened;
            input.filter.clear();
            break;
        case 1:
            input.filterSource = FilterSource::NamedFile;
            input.filterPath = "rules.ini";
            break;
        case 2:
            input.filterSource = FilterSource::StandardFile;
            input.filterPath = unopened;
            break;
        default:
            input.filterSource = FilterSource::NamedFile;
            input.filterPath = "vesk.ini";
    }
    return input;
}

}  // namespace
}  // namespace vesk

// A run installs the interrupt handlers once, and libFuzzer sets no handler of its own where
// one is set: installed here and put back to the default, they leave libFuzzer its alarm (the
// per-input timeout) and its handling of Ctrl-C.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    vesk::InterruptCleanup::InstallHandlers();
    for (const int signal : {SIGALRM, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ}) {
        std::signal(signal, SIG_DFL);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk;
    static const RunDirectory directory;
    if (size < 2 || (size < 3 && (data[0] & 128) != 0)) {
        return 0;
    }
    const test::WalkInput input = Decode(data, size);
    TextArray ruleList;
    test::ReferenceReader filterReader(input.filter, kReaderBufferSize);
    std::vector<std::string> warnings;
    for (std::string line; filterReader.ReadLine(line, warnings) != 0;) {
        ruleList.push_back(line);
    }
    if (kReaderBufferSize * test::FormGrowthBound(ruleList) > test::kMaxFormBytes) {
        return 0;
    }
    const std::string report = test::RunAgainstWalk(input, (data[0] & 8) != 0, false);
    test::Require(report.empty(), [&] { return report; });
    return 0;
}

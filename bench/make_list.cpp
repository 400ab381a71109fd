// vesk_make_list: writes a seeded list of ban-list entries for the benchmarks.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "bench/list_generator.h"

namespace {

// The defaults are typed out here, so they have to change together with the initialisers of
// ListOptions and the "-" in main.
constexpr const char* kUsage =
    "usage: vesk_make_list [--lines N] [--repeats SHARE] [--near SHARE] [--comments SHARE]\n"
    "                      [--seed N] [--eol lf|crlf] [--output FILE]\n"
    "  --lines N         number of lines (default 1000000)\n"
    "  --repeats SHARE   share of lines that repeat an earlier line exactly (default 0.02)\n"
    "  --near SHARE      share of lines that repeat an earlier line with trailing blanks\n"
    "                    (default 0.002)\n"
    "  --comments SHARE  share of lines that begin with \"#\" (default 0.005)\n"
    "  --seed N          seed; the same options give the same bytes (default 1)\n"
    "  --eol lf|crlf     line break (default lf)\n"
    "  --output FILE     file to write, \"-\" for standard output (default -)\n";

// Does not derive from std::exception, so main can tell a wrong command line (exit code 2, with
// the usage text) from a failed run (exit code 1).
struct UsageError {
    std::string message;
};

// from_chars skips no blanks and takes no sign for an unsigned type, and the end check refuses
// leftovers: "-1", "" and "12k" all throw, as does a number that does not fit in 64 bits.
std::uint64_t ParseCount(std::string_view name, std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw UsageError{std::string(name) + " wants a whole number, not \"" + std::string(text) +
                         "\""};
    }
    return value;
}

double ParseShare(std::string_view name, std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "nan" and "inf". NaN fails both comparisons, so the range test is
    // written as a negation, which refuses it too.
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1)) {
        throw UsageError{std::string(name) + " wants a share from 0 to 1, not \"" +
                         std::string(text) + "\""};
    }
    return value;
}

// Walks the arguments as pairs of name and value; a name given twice keeps its last value, and
// `output` is left alone unless its option appears. Only the help option stands without a value,
// and it ends the process at once, before anything later on the line is looked at.
vesk::bench::ListOptions ParseOptions(int argc, char** argv, std::string& output) {
    vesk::bench::ListOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 == argc) {
            throw UsageError{std::string(name) + " wants a value"};
        }
        const std::string_view value = argv[++i];
        if (name == "--lines") {
            options.lines = ParseCount(name, value);
        } else if (name == "--repeats") {
            options.repeatShare = ParseShare(name, value);
        } else if (name == "--near") {
            options.nearShare = ParseShare(name, value);
        } else if (name == "--comments") {
            options.commentShare = ParseShare(name, value);
        } else if (name == "--seed") {
            options.seed = ParseCount(name, value);
        } else if (name == "--eol") {
            if (value != "lf" && value != "crlf") {
                throw UsageError{"--eol wants lf or crlf, not \"" + std::string(value) + "\""};
            }
            options.crlf = value == "crlf";
        } else if (name == "--output" || name == "-o") {
            output = value;
        } else {
            throw UsageError{"unknown option " + std::string(name)};
        }
    }
    // Each share passed its own check, yet 0.6 of comments and 0.6 of repeats would leave the
    // repeats just 0.4, because ListGenerator stacks the shares and caps the sum at 1.
    if (options.repeatShare + options.nearShare + options.commentShare > 1) {
        throw UsageError{"the shares of repeats, near repeats and comments add up to more than 1"};
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output = "-";
    try {
        // The whole command line is checked before WriteList opens the output, so a mistyped
        // option leaves an existing file as it was.
        const vesk::bench::ListOptions options = ParseOptions(argc, argv, output);
        vesk::bench::WriteList(options, output);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "vesk_make_list: %s\n%s", error.message.c_str(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vesk_make_list: %s\n", error.what());
        return 1;
    }
    return 0;
}

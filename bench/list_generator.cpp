/*
 * Produces a repeatable stream of text lines and writes it out in large chunks. Two sources of
 * pseudo-randomness are kept apart: m_state advances with every draw and decides what kind of line
 * comes next, while the text of a fresh line follows from its index and m_seed. That split lets
 * NextLine repeat an earlier line by its index, with no store of past lines. The Append helpers
 * add to the end of the string they are given, so NextLine clears it first.
 */
#include "bench/list_generator.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace vesk::bench {
namespace {

// This table and kNouns need 32 entries, because AppendNick picks from them with five bits of the
// index.
constexpr std::array<std::string_view, 32> kAdjectives = {
    "Dark",  "Silent", "Red",   "Blue",  "Mad",  "Lucky", "Crazy", "Evil",
    "Happy", "Fast",   "Cold",  "Iron",  "Wild", "Lone",  "Black", "Golden",
    "Grey",  "Storm",  "Night", "Frost", "Fire", "Steel", "Ghost", "Cyber",
    "Toxic", "Brave",  "Sly",   "Grim",  "Neon", "Lazy",  "Royal", "Rusty"};
constexpr std::array<std::string_view, 32> kNouns = {
    "Wolf",   "Fox",    "Hawk",   "Bear",   "Tiger", "Sniper", "Killer", "Ninja",
    "Rider",  "Hunter", "Dragon", "Knight", "Pilot", "Gamer",  "Lord",   "King",
    "Queen",  "Angel",  "Demon",  "Viper",  "Raven", "Cobra",  "Panda",  "Monk",
    "Wizard", "Pirate", "Ranger", "Blade",  "Spark", "Rebel",  "Joker",  "Cat"};
constexpr std::array<std::string_view, 6> kClanTags = {"[RK]",    "[TYV]", "[Z]",
                                                       "[-=X=-]", "[NoX]", "[PRO]"};
constexpr std::string_view kConsonants = "bdfgklmnprstvz";
constexpr std::string_view kVowels = "aeiou";
constexpr std::array<std::string_view, 5> kComments = {"# merged from server ", "# added by admin ",
                                                       "# spam bots, wave ", "# --- section ",
                                                       "# imported list part "};

// Adding a constant, multiplying by an odd number and xoring with a right shift can each be
// undone, so different inputs give different, well scattered results.
constexpr std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// Each step of these mixers can be undone, so distinct indices give distinct addresses.
std::uint32_t Permute32(std::uint64_t index, std::uint64_t key) {
    std::uint32_t x = static_cast<std::uint32_t>(index ^ key);
    x *= 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return x;
}

// The mask after each multiplication keeps the arithmetic modulo 2^24. Without it, higher bits
// would be shifted down into the result and two indices could meet. Results are distinct for up to
// 16,777,216 indices in a row.
std::uint32_t Permute24(std::uint64_t index, std::uint64_t key) {
    constexpr std::uint32_t kMask = 0xFFFFFF;
    std::uint32_t x = static_cast<std::uint32_t>(index ^ key) & kMask;
    x = (x * 0x9E3779u) & kMask;
    x ^= x >> 12;
    x = (x * 0x85EBCBu) & kMask;
    x ^= x >> 11;
    return x;
}

void AppendNumber(std::string& line, std::uint64_t number) {
    char digits[24];
    // The largest 64-bit value has 20 digits, so the conversion fits and its error code needs no
    // check.
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    line.append(digits, result.ptr);
}

void AppendOctets(std::string& line, std::uint32_t value, int count) {
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) {
        AppendNumber(line, (value >> shift) & 0xFF);
        if (shift > 0) {
            line += '.';
        }
    }
}

void AppendLowered(std::string& line, std::string_view word) {
    for (const char c : word) {
        line += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
}

// Adjective and noun are unique per 1024 indices, the number tells the groups apart.
void AppendNick(std::string& line, std::uint64_t index, std::uint64_t hash) {
    // Index 1057 gives adjective 1, noun 1 and group number 1, so the plain form is SilentFox1.
    // The hash chooses only the decoration around the pair.
    const std::string_view adjective = kAdjectives[index & 31];
    const std::string_view noun = kNouns[(index >> 5) & 31];
    switch ((hash >> 16) % 8) {
        case 0:
        case 1:
        case 2:
            line.append(adjective).append(noun);
            break;
        case 3:
        case 4:
            AppendLowered(line, adjective);
            line += '_';
            AppendLowered(line, noun);
            break;
        case 5:
        case 6:
            line.append(kClanTags[(hash >> 24) % kClanTags.size()]).append(adjective).append(noun);
            break;
        default:
            line.append("xX").append(adjective).append(noun).append("Xx");
            break;
    }
    if (index >= 1024) {
        AppendNumber(line, index >> 10);
    }
}

// Syllables as the digits of a bijective base-70 numeral: every index its own word.
void AppendWord(std::string& line, std::uint64_t index, std::uint64_t hash) {
    const std::uint64_t base = kConsonants.size() * kVowels.size();
    // The lowest digit is written first: index 0 is "ba", 69 is "zu", 70 is "baba" and 71 is
    // "beba". Taking 1 from n in each step leaves no zero digit, which is why "ba" and "baba" can
    // be different words.
    for (std::uint64_t n = index + 1; n > 0; n = (n - 1) / base) {
        const std::uint64_t digit = (n - 1) % base;
        line += kConsonants[digit / kVowels.size()];
        line += kVowels[digit % kVowels.size()];
    }
    if ((hash >> 20) % 4 == 0) {
        AppendNumber(line, (hash >> 32) % 100);
    }
}

// Turns a share into a bound for a uniform 64-bit draw: 0.5 becomes 2^63, and about half of the
// draws fall below it. Negative shares and NaN give 0. From 1 upwards the product would not fit in
// 64 bits, so the largest value is used instead.
std::uint64_t ShareLimit(double share) {
    if (!(share > 0)) {
        return 0;
    }
    if (share >= 1) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(share * 18446744073709551616.0);
}

}  // namespace

// The limits are running sums, so one draw can be compared with them in turn: the default shares
// put them at 0.005, 0.025 and 0.027 of the 64-bit range. m_state is initialised from m_seed,
// which therefore has to stay declared before it in the class.
ListGenerator::ListGenerator(const ListOptions& options)
    : m_seed(Mix(options.seed)),
      m_state(m_seed),
      m_commentLimit(ShareLimit(options.commentShare)),
      m_repeatLimit(ShareLimit(options.commentShare + options.repeatShare)),
      m_nearLimit(ShareLimit(options.commentShare + options.repeatShare + options.nearShare)) {}

std::uint64_t ListGenerator::NextRandom() {
    m_state += 0x9E3779B97F4A7C15u;
    return Mix(m_state);
}

void ListGenerator::NextLine(std::string& line) {
    line.clear();
    const std::uint64_t choice = NextRandom();
    if (choice < m_commentLimit) {
        AppendComment(line);
    } else if (choice < m_nearLimit && m_freshCount > 0) {
        // Needs a fresh line to exist, since the modulo would otherwise divide by zero; until then
        // a draw in this range makes a fresh line instead. Exact and near repeats share this call,
        // and near ones get their blanks afterwards.
        AppendFresh(NextRandom() % m_freshCount, line);
        if (choice >= m_repeatLimit) {
            line.append(1 + NextRandom() % 3, ' ');
        }
    } else {
        AppendFresh(m_freshCount++, line);
    }
}

void ListGenerator::AppendComment(std::string& line) {
    const std::uint64_t random = NextRandom();
    line.append(kComments[random % kComments.size()]);
    AppendNumber(line, (random >> 8) % 1000);
}

// A fresh line is a function of its index alone, so a repeat regenerates it.
void ListGenerator::AppendFresh(std::uint64_t index, std::string& line) const {
    const std::uint64_t hash = Mix(index ^ m_seed);
    const std::uint64_t kind = hash % 100;
    const std::uint64_t variant = (hash >> 8) % 10;
    if (kind < 40) {
        AppendOctets(line, Permute32(index, m_seed), 4);
    } else if (kind < 48) {
        if (variant < 6) {
            AppendOctets(line, Permute24(index, m_seed), 3);
            line.append(".0/24");
        } else if (variant < 8) {
            AppendOctets(line, Permute32(index, m_seed), 4);
            line.append("/32");
        } else {
            const std::uint32_t network = Permute24(index, m_seed);
            // At most 127, and the end lies 1 to 128 above it, so the range ascends and stays
            // within one octet: the extreme is 127 to 255.
            const std::uint64_t first = (hash >> 32) & 0x7F;
            AppendOctets(line, network, 3);
            line += '.';
            AppendNumber(line, first);
            line += '-';
            AppendOctets(line, network, 3);
            line += '.';
            AppendNumber(line, first + 1 + ((hash >> 40) & 0x7F));
        }
    } else if (kind < 63) {
        AppendNick(line, index, hash);
    } else if (kind < 73) {
        if (variant < 5) {
            line.append("*!*@");
            AppendOctets(line, Permute24(index, m_seed), 3);
            line.append(".*");
        } else if (variant < 8) {
            AppendNick(line, index, hash);
            line.append("!*@*");
        } else {
            line.append("*!~");
            AppendWord(line, index, hash);
            line += '@';
            AppendOctets(line, Permute32(index, m_seed), 4);
        }
    } else {
        AppendWord(line, index, hash);
    }
}

void WriteList(const ListOptions& options, const std::string& path) {
    const bool toStdout = path == "-";
    std::FILE* file = toStdout ? stdout : std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    const auto check = [&](bool ok) {
        if (!ok) {
            // fclose may change errno, so the cause of the failed write is saved first.
            const int error = errno;
            if (!toStdout) {
                std::fclose(file);
            }
            throw std::system_error(error, std::generic_category(), path);
        }
    };
    const std::string_view lineBreak = options.crlf ? "\r\n" : "\n";
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    ListGenerator generator(options);
    std::string line;
    std::string chunk;
    chunk.reserve(kChunk + 4096);
    for (std::uint64_t n = 0; n < options.lines; ++n) {
        generator.NextLine(line);
        chunk.append(line).append(lineBreak);
        // The last line forces out a chunk that is not full yet. With zero lines the loop does not
        // run and the file stays empty.
        if (chunk.size() >= kChunk || n + 1 == options.lines) {
            check(std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size());
            chunk.clear();
        }
    }
    check(std::fflush(file) == 0);
    if (!toStdout) {
        const int result = std::fclose(file);
        if (result != 0) {
            throw std::system_error(errno, std::generic_category(), path);
        }
    }
}

}  // namespace vesk::bench

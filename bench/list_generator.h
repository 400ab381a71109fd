#pragma once

#include <cstdint>
#include <string>

namespace vesk::bench {

/// What a generated list holds. Shares are fractions of all lines, from 0 to 1.
struct ListOptions {
    std::uint64_t lines = 1'000'000;
    double repeatShare = 0.02;    // exact repeats of an earlier line
    double nearShare = 0.002;     // an earlier line with one to three trailing blanks
    double commentShare = 0.005;  // lines that begin with "#"
    std::uint64_t seed = 1;
    bool crlf = false;  // CR LF after each line, else LF
};

/// Makes a list of ban-list entries, line by line: IPv4 addresses and ranges, nick names, host
/// masks and words. The same options give the same lines on every machine: the generator uses
/// its own integer arithmetic only. Lines that are neither repeats nor comments are distinct
/// from one another (up to 16 million of them), so the shares are the true shares of
/// duplicates.
class ListGenerator {
  public:
    explicit ListGenerator(const ListOptions& options);

    /// Replaces `line` with the next line, without its line break.
    void NextLine(std::string& line);

  private:
    void AppendFresh(std::uint64_t index, std::string& line) const;
    void AppendComment(std::string& line);
    std::uint64_t NextRandom();

    std::uint64_t m_seed;
    std::uint64_t m_state;
    std::uint64_t m_commentLimit;
    std::uint64_t m_repeatLimit;
    std::uint64_t m_nearLimit;
    std::uint64_t m_freshCount = 0;
};

/// Writes `options.lines` lines of a ListGenerator to `path`, each followed by the chosen line
/// break. Throws std::system_error naming the path when the file cannot be written.
void WriteList(const ListOptions& options, const std::string& path);

}  // namespace vesk::bench

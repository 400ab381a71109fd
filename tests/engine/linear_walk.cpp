/*
 * Works out in memory what a run should give: log messages, overflow warnings, destination text
 * and dropped lines. LinearWalk reads the filter rules first, then the remove lists, then the
 * source, because the comparison forms of the later lines depend on the rules. Unless `exact` is
 * set, content passes through a ReferenceReader, whose chunk position and line number carry over
 * between calls. A source line is checked against the ignore prefix, the removed forms and the
 * kept entries, in that order. The output texts are built after the last line, since a later line
 * can still replace a kept one.
 */
#include "tests/engine/linear_walk.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/banner.h"
#include "platform/case_folding.h"

namespace vesk::test {
namespace {

bool IsBreak(char byte) {
    return byte == '\r' || byte == '\n';
}

// The lines of `content` as --exact reads them: the bytes before each LF, then what follows
// the last one.
std::vector<std::string> ExactLines(std::string_view content) {
    std::vector<std::string> lines;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        lines.emplace_back(content.substr(0, end));
        // "a\n\nb" gives "a", "" and "b", while "a\n" gives "a" alone. The test for npos is needed
        // because npos + 1 wraps to 0, and the loop would then never end on a text without a final
        // LF.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    }
    return lines;
}

}  // namespace

std::uint32_t ReferenceReader::ReadLine(std::string& line, std::vector<std::string>& warnings) {
    line.clear();
    bool lastChunk = false;
    if (m_line == 0 || m_pos == m_bytes) {
        if (!Fill(lastChunk)) {
            return End(line);
        }
    }
    for (;;) {
        for (; m_pos < m_bytes; ++m_pos) {
            const char byte = m_chunk[m_pos];
            if (!IsBreak(byte)) {
                // With m_size 8 a line holds at most 7 bytes: "abcdefgh" gives "abcdefg" with a
                // warning, and as m_pos has not moved, "h" opens the next line. m_size must be
                // above 1, or no byte would ever be taken.
                if (line.size() == m_size - 1) {
                    ++m_line;
                    warnings.push_back("m_pBuffer overflow in line " + std::to_string(m_line) +
                                       " (line length over " + std::to_string(m_size) + " chars)");
                    return m_line;
                }
                line.push_back(byte);
                continue;
            }
            // Two break bytes in a row form a pair, whichever they are, but only within one chunk.
            // A pair that the chunk's end splits is read as two single breaks, and a single break
            // on an empty line adds no number.
            if (m_pos + 1 < m_bytes && IsBreak(m_chunk[m_pos + 1])) {
                if (line.empty()) {
                    ++m_line;
                }
                ++m_pos;
            }
            if (!line.empty()) {
                return ++m_line;
            }
        }
        if (lastChunk || !Fill(lastChunk)) {
            return End(line);
        }
    }
}

// A chunk shorter than m_size marks the end. If the content's length is a multiple of m_size, the
// last full chunk does not show this, and one more Fill finds no bytes. m_filePos grows only by
// what was taken, so substr stays in range.
bool ReferenceReader::Fill(bool& lastChunk) {
    m_chunk = m_content.substr(m_filePos, m_size);
    m_filePos += m_chunk.size();
    m_bytes = static_cast<std::uint32_t>(m_chunk.size());
    m_pos = 0;
    lastChunk = m_bytes < m_size;
    return m_bytes > 0;
}

// Bytes without a break after them still make a numbered line, and the call after that returns 0.
// m_filePos stays at the end, so further calls return 0 too.
std::uint32_t ReferenceReader::End(const std::string& line) {
    if (!line.empty()) {
        return ++m_line;
    }
    m_line = 0;
    return 0;
}

WalkResult LinearWalk(const WalkInput& input, bool indexed) {
    WalkResult result;
    std::vector<std::string>& log = result.messages;
    log.push_back("settings:\nsource file:\t\t" + input.sourcePath + "\ndestination file:\t" +
                  input.destinationPath + "\nignoring string:\t" +
                  (input.exact && !input.ignoreGiven ? "" : input.ignore));
    log.push_back(input.replaceFirst ? "Option ReplaceFirst : ENABLED"
                                     : "Option ReplaceLast : ENABLED");

    std::vector<std::string> kept{kBannerLine1, kBannerLine2};
    // Reads all lines of `content`, noting for each warning how many entries came before it.
    auto readLines = [&result, &input](std::string_view content, auto&& handle) {
        if (input.exact) {
            for (const std::string& line : ExactLines(content)) {
                handle(line);
            }
            return;
        }
        ReferenceReader reader(content, 2048);
        std::string line;
        for (;;) {
            const bool delivered = reader.ReadLine(line, result.warnings) != 0;
            // ReadLine may have added a warning. resize fills only the new places, so this must
            // run before handle logs anything about the line.
            result.warningPlaces.resize(result.warnings.size(), result.messages.size());
            if (!delivered) {
                return;
            }
            handle(line);
        }
    };

    TextArray ruleList;
    const auto readRules = [&] {
        readLines(input.filter, [&](const std::string& line) { ruleList.push_back(line); });
    };
    switch (input.exact ? FilterSource::NoneOpened : input.filterSource) {
        case FilterSource::NamedFile:
            log.push_back("Reading filter file (" + input.filterPath + ").");
            readRules();
            log.push_back("Read filter`s file: OK");
            break;
        case FilterSource::StandardFile:
            log.push_back("Reading standart filter file.");
            readRules();
            break;
        case FilterSource::NoneOpened:
            log.push_back(input.exact ? "Exact lines: no filter file read."
                                      : "Read filter`s file: ERROR");
            break;
    }
    // As NormaliseLine, with the rules made ready once: the walk asks for a form per line.
    const RuleSet rules(ruleList);
    RuleSet::Scratch scratch;
    const auto formOf = [&](const std::string& line) {
        std::string form = input.exact ? line : std::string(rules.Normalise(line, scratch));
        if (input.ignoreCase) {
            std::string folded;
            FoldCase(form, folded);
            form = folded;
        }
        return form;
    };
    std::unordered_set<std::string> removedForms;
    for (std::size_t list = 0; list < input.removeLists.size(); ++list) {
        log.push_back("Reading remove list (remove" + std::to_string(list) + ".lst).");
        readLines(input.removeLists[list],
                  [&](const std::string& line) { removedForms.insert(formOf(line)); });
    }
    const bool hasIgnore = !input.exact || input.ignoreGiven;

    // The dropped lines, each with the number of its place in the source (the banner lines 0
    // and 1), which is their order in the duplicates file; and the number of each kept line.
    std::vector<std::pair<std::int64_t, std::string>> dropped;
    std::vector<std::int64_t> keptNumbers{0, 1};
    std::int64_t lineNumber = 2;
    std::unordered_map<std::string, std::size_t> lowestOfForm;
    auto keep = [&](const std::string& line) {
        if (indexed) {
            // emplace leaves an existing entry alone, so the map holds the lowest position of each
            // form, the one the scan from the front would find. An ignored line can bring a form
            // that is already there.
            lowestOfForm.emplace(formOf(line), kept.size());
        }
        kept.push_back(line);
        keptNumbers.push_back(lineNumber - 1);
    };
    if (indexed) {
        lowestOfForm.emplace(formOf(kept[0]), 0);
        lowestOfForm.emplace(formOf(kept[1]), 1);
    }

    // The filter and the remove lists have been read by now, so their messages and warnings are in
    // the failed result.
    if (!input.source) {
        log.push_back("Could not open Source file! Check file name or file atribute files.");
        result.failed = true;
        return result;
    }
    log.push_back("Starting parsing proccess...");
    readLines(*input.source, [&](const std::string& line) {
        const std::string number = std::to_string(lineNumber++);
        // A line with this prefix is kept even when its form is on a remove list or already kept.
        // A later line can still match it as a kept entry.
        if (hasIgnore && line.substr(0, input.ignore.size()) == input.ignore) {
            log.push_back("Ignoring line " + number + " : " + line);
            keep(line);
            return;
        }
        const std::string form = formOf(line);
        if (removedForms.contains(form)) {
            log.push_back("Removed line " + number + " : " + line);
            dropped.emplace_back(lineNumber - 1, line);
            return;
        }
        std::size_t match = kept.size();
        if (indexed) {
            const auto found = lowestOfForm.find(form);
            match = found == lowestOfForm.end() ? kept.size() : found->second;
        } else {
            for (std::size_t position = 0; position < kept.size(); ++position) {
                if (formOf(kept[position]) == form) {
                    match = position;
                    break;
                }
            }
        }
        if (match == kept.size()) {
            keep(line);
        } else if (input.replaceFirst) {
            log.push_back("Skiping dublicate line " + number + " : " + line + " -> " + kept[match]);
            dropped.emplace_back(lineNumber - 1, line);
        } else {
            log.push_back("Skiping dublicate line " + number + " : " + kept[match] + " -> " + line);
            // The old line is dropped under its own number before both are overwritten. The new
            // line takes over the old position, and as its form is the same, the map needs no
            // change.
            dropped.emplace_back(keptNumbers[match], kept[match]);
            kept[match] = line;
            keptNumbers[match] = lineNumber - 1;
        }
    });
    std::sort(dropped.begin(), dropped.end());
    for (const auto& [place, line] : dropped) {
        result.duplicates += line + "\n";
    }
    log.push_back("Finish parsing proccess: OK");
    for (const std::string& line : kept) {
        result.destination += line + "\n";
    }
    return result;
}

}  // namespace vesk::test

/*
 * Gives tests a directory of their own, a temporary change of the current directory, and
 * whole-file reads and writes. Both classes undo their effect in the destructor and ignore errors
 * there, while the constructors and the file functions throw std::runtime_error or a filesystem
 * error.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vesk::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer, and `pattern`
    // holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::File(std::string_view name) const {
    return m_path + "/" + std::string(name);
}

std::string TempDir::Write(std::string_view name, std::string_view content) const {
    const std::string path = File(name);
    WriteFile(path, content);
    return path;
}

// The old directory is recorded in the initialiser, before the body changes it.
ScopedChdir::ScopedChdir(const std::string& directory)
    : m_previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(directory);
}

ScopedChdir::~ScopedChdir() {
    // The overload with an error code does not throw on a failed change, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}

void WriteFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open also leaves the stream in a failed state, so this check covers it.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream content;
    // For an empty file this sets the failbit of `content`, yet str() still returns an empty
    // string.
    content << in.rdbuf();
    return content.str();
}

}  // namespace vesk::test

#pragma once

#include <string>
#include <string_view>

namespace vesk::test {

/// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const noexcept { return m_path; }

    /// The path of `name` inside the directory.
    std::string File(std::string_view name) const;

    /// Writes `content` to `name` and returns its path.
    std::string Write(std::string_view name, std::string_view content) const;

  private:
    std::string m_path;
};

/// Makes `directory` the current directory until destruction.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::string& directory);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

  private:
    std::string m_previous;
};

/// Writes `content` to `path`, replacing what it held; throws std::runtime_error on failure.
void WriteFile(const std::string& path, std::string_view content);

/// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace vesk::test

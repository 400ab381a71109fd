#pragma once

#include <string>
#include <system_error>

namespace vesk {

/// A failed file operation: carries the path and the operating system's reason.
/// what() reads "<path>: <reason>".
class FileError : public std::system_error {
  public:
    FileError(const std::string& path, std::error_code reason);
    FileError(const std::string& path, int errnoValue);

    const std::string& Path() const noexcept { return m_path; }

  private:
    std::string m_path;
};

}  // namespace vesk

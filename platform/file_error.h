#pragma once

#include <string>
#include <system_error>

namespace vesk {

/// A failed file operation: carries the path and the operating system's reason.
/// what() reads "<path>: <reason>", or "<path>: <reason> (<note>)" with a note that tells the
/// user what to do or what the failure left.
class FileError : public std::system_error {
  public:
    FileError(const std::string& path, std::error_code reason);
    FileError(const std::string& path, int errnoValue);
    FileError(const std::string& path, std::error_code reason, const std::string& note);

    const std::string& Path() const noexcept { return m_path; }
    const char* what() const noexcept override;

  private:
    std::string m_path;
    std::string m_message;  // with the note; empty without one
};

}  // namespace vesk

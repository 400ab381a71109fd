#pragma once

#include <string>

namespace vesk::test {

/// Whether another opener could take the lock of the file at `path` now (flock, exclusive);
/// throws std::runtime_error when the file cannot be opened.
bool LockIsFree(const std::string& path);

}  // namespace vesk::test

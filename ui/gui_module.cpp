#include "ui/gui_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "ui/elf_truncation.h"
#include "ui/gui_entry.h"
#include "ui/gui_start.h"

namespace vesk {
namespace {

// The directory of the running program, without a trailing slash; empty when unknown.
std::string ProgramDirectory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
        return {};
    }
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

int CannotLoad(const std::string& reason) {
    std::fprintf(stderr, "vesk: cannot load the window module %s: %s\n", kGuiModuleName,
                 reason.c_str());
    return 2;
}

bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

std::optional<int> RunWithWindow(const RunSettings& settings, const char* programPath) {
    const std::string directory = ProgramDirectory();
    if (directory.empty()) {
        return CannotLoad("the program's own path is unknown");
    }
    // The installed place is the one to name when neither holds the module.
    std::string path = directory + "/" + kGuiModuleName;
    if (::access(path.c_str(), F_OK) != 0) {
        path = directory + "/../lib/vesk/" + kGuiModuleName;
        if (::access(path.c_str(), F_OK) != 0) {
            const int error = errno;
            if (IsMissing(error) && settings.batchMode) {
                return std::nullopt;  // the batch run needs no window
            }
            if (IsMissing(error)) {
                std::fprintf(stderr, "vesk: the dialog needs the window module %s: %s\n",
                             kGuiModuleName, std::strerror(error));
                return 2;
            }
            return CannotLoad(std::strerror(error));
        }
    }
    // A module cut short would kill the program inside dlopen.
    if (const std::optional<std::string> truncation = FindElfTruncation(path)) {
        return CannotLoad(*truncation);
    }
    // The module stays loaded to the end: the window system keeps state of its own in it.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return CannotLoad(::dlerror());
    }
    const auto version = reinterpret_cast<VeskGuiVersionFunction>(::dlsym(module, kGuiVersionName));
    if (version == nullptr) {
        return CannotLoad(::dlerror());
    }
    if (const std::uint32_t its = version(); its != kGuiStartVersion) {
        return CannotLoad("it is of version " + std::to_string(its) + ", the program of version " +
                          std::to_string(kGuiStartVersion));
    }
    const auto run = reinterpret_cast<VeskGuiRunFunction>(::dlsym(module, kGuiRunName));
    if (run == nullptr) {
        return CannotLoad(::dlerror());
    }
    const GuiSettings crossing(settings);
    const VeskGuiStart start{programPath, static_cast<std::int32_t>(ActiveCodePage()),
                             crossing.Get()};
    const int status = run(&start);
    if (status == kNoDisplayForBatchRun) {
        return std::nullopt;
    }
    return status;
}

}  // namespace vesk

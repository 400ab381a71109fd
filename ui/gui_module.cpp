#include "ui/gui_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "ui/gui_entry.h"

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

int CannotLoad(const char* reason) {
    std::fprintf(stderr, "vesk: cannot load the window module %s: %s\n", kGuiModuleName, reason);
    return 2;
}

}  // namespace

int RunWithWindow(const RunSettings& settings, const char* programPath) {
    const std::string directory = ProgramDirectory();
    if (directory.empty()) {
        return CannotLoad("the program's own path is unknown");
    }
    // The installed place is the one to name when neither holds the module.
    std::string path = directory + "/" + kGuiModuleName;
    if (::access(path.c_str(), F_OK) != 0) {
        path = directory + "/../lib/vesk/" + kGuiModuleName;
    }
    // The module stays loaded to the end: the window system keeps state of its own in it.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return CannotLoad(::dlerror());
    }
    const auto entry = reinterpret_cast<GuiEntry>(::dlsym(module, kGuiEntryName));
    if (entry == nullptr) {
        return CannotLoad(::dlerror());
    }
    return entry(&settings, programPath);
}

}  // namespace vesk

/*
 * Checks the functions that explain why a GUI platform cannot start: each returns nothing when it
 * can, or the text to show when it cannot. The tests give them real surroundings:
 * ScopedEnvironment puts variables into the process environment for one case, and Listener opens a
 * real socket that stands in for a display server. The listener is opened before the cases and
 * outlives them, since the expected success depends on its socket still being open. The table of
 * cases then pairs an environment with the exact text expected.
 */
#include "platform/gui/platform_check.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace vesk::gui {
namespace {

// Sets (or, for nothing, unsets) environment variables until destruction.
class ScopedEnvironment {
  public:
    // The old value is copied into a string before Set runs, because setenv may invalidate the
    // pointer that getenv returned. A variable that was not set is kept as nullopt, which differs
    // from an empty string: the destructor unsets the first and sets the second back to "".
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_old[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            Set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_old) {
            Set(name, value);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    // The last argument of setenv is 1 so that an existing value is replaced; with 0 a variable
    // inherited from the caller's shell would stay and the case would test the wrong value.
    static void Set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> m_old;
};

// A listening socket: a Unix one at a path, or a TCP one on the loopback address.
class Listener {
  public:
    static Listener Unix(const std::string& path) {
        Listener listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and the copy stops one byte short of its end, so the path
        // stays null-terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listener.m_listening =
            ::bind(listener.m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener.m_fd, 1) == 0;
        return listener;
    }
    // On the first free port from `port` on.
    static Listener Tcp(int& port) {
        // A port that cannot be bound or listened on costs one turn: that turn's Listener closes
        // its socket as it leaves the scope, and the caller's variable moves on by one. On return
        // `port` holds the number in use, from which the caller must derive the display number. If
        // 6150 is taken and 6151 is free, it ends as 6151.
        for (;; ++port) {
            Listener listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(listener.m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener.m_fd, 1) == 0) {
                listener.m_listening = true;
                return listener;
            }
        }
    }
    // The source gives up its descriptor, so that only the new object closes it. Without the -1
    // the socket returned by Unix or Tcp could be closed as the local object dies.
    Listener(Listener&& other) noexcept : m_fd(other.m_fd), m_listening(other.m_listening) {
        other.m_fd = -1;
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    Listener& operator=(Listener&&) = delete;
    ~Listener() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool IsListening() const noexcept { return m_listening; }

  private:
    explicit Listener(int fd) : m_fd(fd) {}
    int m_fd;
    bool m_listening = false;
};

// An X display number that nothing serves here.
int UnusedDisplayNumber() {
    int number = 90;
    // An X server's local socket for display N is /tmp/.X11-unix/XN. The search goes up from 90
    // until no such file is found, so the connection attempt below fails with "No such file or
    // directory" and not with some other error.
    while (::access(std::string("/tmp/.X11-unix/X").append(std::to_string(number)).c_str(), F_OK) ==
           0) {
        ++number;
    }
    return number;
}

TEST(PlatformCheck, WindowlessPlatformsAlwaysStartAndOthersNeedTheirPlugin) {
    struct Case {
        const char* platform;
        std::optional<std::string> why;
    };
    // What follows the colon is the plugin's arguments, which the message leaves out:
    // "nonesuch:with=arguments" is reported as 'nonesuch'.
    const Case cases[] = {
        {"offscreen", std::nullopt},
        {"offscreen:configfile=/nowhere.json", std::nullopt},
        {"minimal", std::nullopt},
        {"nonesuch", "Qt has no platform plugin 'nonesuch'"},
        {"nonesuch:with=arguments", "Qt has no platform plugin 'nonesuch'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhyPlatformCannotStart(c.platform), c.why) << c.platform;
    }
}

TEST(PlatformCheck, TheX11DisplayMustAcceptAConnection) {
    int port = 6000 + 150;
    const Listener tcp = Listener::Tcp(port);
    ASSERT_TRUE(tcp.IsListening());
    const std::string unused = std::string(":").append(std::to_string(UnusedDisplayNumber()));
    struct Case {
        std::optional<std::string> display;
        std::optional<std::string> why;  // nothing when it can be reached
    };
    // An unset and an empty DISPLAY share one message. A name without a colon, or with anything
    // but a number after it, is refused as a name; a well-formed one gets as far as a connection,
    // whose system error ends the message. The message repeats DISPLAY as given, with its "unix"
    // prefix and ".0" screen.
    const Case cases[] = {
        {std::nullopt, "DISPLAY is not set"},
        {"", "DISPLAY is not set"},
        {"nocolon", "DISPLAY 'nocolon' names no X display"},
        {":x", "DISPLAY ':x' names no X display"},
        {":0x", "DISPLAY ':0x' names no X display"},
        {unused, std::string("cannot connect to the X display ")
                     .append(unused)
                     .append(" (No such file or directory)")},
        {std::string("unix").append(unused).append(".0"),
         std::string("cannot connect to the X display unix")
             .append(unused)
             .append(".0 (No such file or directory)")},
        {std::string("127.0.0.1:").append(std::to_string(port - 6000)).append(".0"), std::nullopt},
        {std::string("tcp/127.0.0.1:").append(std::to_string(port - 6000)), std::nullopt},
    };
    for (const Case& c : cases) {
        // Lives for one turn of the loop, so DISPLAY is back to its former value before the next
        // case sets it.
        const ScopedEnvironment environment({{"DISPLAY", c.display}});
        EXPECT_EQ(WhyX11DisplayIsOutOfReach(), c.why) << c.display.value_or("(unset)");
    }
}

TEST(PlatformCheck, TheWaylandCompositorMustAcceptAConnection) {
    test::TempDir runtime;
    const std::string socket = runtime.File("wayland-1");
    const Listener compositor = Listener::Unix(socket);
    ASSERT_TRUE(compositor.IsListening());
    using Env = std::map<std::string, std::optional<std::string>>;
    struct Case {
        const char* what;
        Env environment;
        std::optional<std::string> why;
    };
    // The name is looked up in the runtime directory, unless it is a full path, which needs no
    // such directory. Without a name the default is wayland-0, which is missing here because the
    // listener sits at wayland-1. A WAYLAND_SOCKET is accepted without either variable being
    // checked.
    const Case cases[] = {
        {"a compositor",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", runtime.Path()}},
         std::nullopt},
        {"a compositor by path",
         {{"WAYLAND_DISPLAY", socket}, {"XDG_RUNTIME_DIR", std::nullopt}},
         std::nullopt},
        {"no compositor at the default name",
         {{"WAYLAND_DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", runtime.Path()}},
         std::string("cannot connect to the Wayland compositor at ")
             .append(runtime.File("wayland-0"))
             .append(" (No such file or directory)")},
        {"no runtime directory",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", std::nullopt}},
         "XDG_RUNTIME_DIR is not set"},
        {"a socket handed over",
         {{"WAYLAND_SOCKET", "3"}, {"XDG_RUNTIME_DIR", std::nullopt}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // WAYLAND_SOCKET is unset first and the case's own values are laid over that, so a socket
        // number inherited from the surrounding session cannot decide the cases that do not
        // mention it.
        Env environment{{"WAYLAND_SOCKET", std::nullopt}};
        for (const auto& [name, value] : c.environment) {
            environment[name] = value;
        }
        const ScopedEnvironment scoped(environment);
        EXPECT_EQ(WhyWaylandCompositorIsOutOfReach(), c.why) << c.what;
    }
}

}  // namespace
}  // namespace vesk::gui

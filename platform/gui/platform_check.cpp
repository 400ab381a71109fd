/*
 * Probes the plugins and the display before Qt starts, and words the first obstacle found.
 * WhyPlatformCannotStart cuts the arguments off the platform name, lets offscreen and minimal
 * through, looks for the plugin, and for xcb and Wayland goes on to the display checks. Those
 * build socket addresses from environment variables and open short-lived connections through
 * ConnectUnix and ConnectTcp, which return 0 or an errno value. CannotConnect turns such a value
 * into the message.
 */
#include "platform/gui/platform_check.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vesk::gui {
namespace {

// An unset variable and one set to nothing both come back empty, so the callers treat them alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A socket, closed on destruction.
class Socket {
  public:
    explicit Socket(int domain) : m_fd(::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // 0 once connected, else the reason.
    int Connect(const sockaddr* address, socklen_t length) const {
        if (m_fd < 0) {
            // This is still the errno of ::socket, because both callers connect in the same
            // expression that constructs the Socket.
            return errno;
        }
        while (::connect(m_fd, address, length) != 0) {
            if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

  private:
    int m_fd;
};

// Connects to the Unix socket at `path`, in the abstract namespace when `abstract`; 0 or the
// reason.
int ConnectUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the zeroed address already holds, so the
    // name is copied in after it.
    const std::size_t offset = abstract ? 1 : 0;
    // Keeps at least one byte of sun_path free for the terminator of a path.
    if (path.size() + offset >= sizeof address.sun_path) {
        return ENAMETOOLONG;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // The length counts a path's terminator but none for an abstract name, where every byte
    // counted is part of the name. For the 17 characters of "/tmp/.X11-unix/X0" both forms come to
    // 18 bytes of sun_path.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    return Socket(AF_UNIX).Connect(reinterpret_cast<const sockaddr*>(&address), length);
}

// Connects to `port` of `host` by any of its addresses; 0 or the last reason.
int ConnectTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
        // getaddrinfo has error codes of its own, so a failed lookup is mapped to an errno value
        // that strerror can describe.
        return EHOSTUNREACH;
    }
    int error = EHOSTUNREACH;
    // Ends at the first address that accepts. Each address gets a new socket, as its family may
    // differ from the last one's.
    for (const addrinfo* at = addresses; at != nullptr && error != 0; at = at->ai_next) {
        error = Socket(at->ai_family).Connect(at->ai_addr, at->ai_addrlen);
    }
    ::freeaddrinfo(addresses);
    return error;
}

std::string CannotConnect(const std::string& what, int error) {
    return "cannot connect to " + what + " (" + std::strerror(error) + ")";
}

// The directories that Qt takes platform plugins from.
QStringList PlatformPluginDirectories() {
    QStringList directories;
    const QString platformPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformPath.isEmpty()) {
        // This variable names the directory of the platform plugins itself, while the other
        // entries are plugin roots that need "/platforms" added.
        directories << platformPath;
    }
    for (const QString& path :
         qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        directories << path + QStringLiteral("/platforms");
    }
    directories << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    return directories;
}

// Whether a platform plugin of that name is there: its metadata names it among its keys, as
// Qt looks for it. The metadata is read from the file; nothing is loaded.
bool HasPlatformPlugin(const QString& name) {
    for (const QString& directory : PlatformPluginDirectories()) {
        const QDir plugins(directory);
        for (const QString& file : plugins.entryList(QDir::Files)) {
            const QPluginLoader plugin(plugins.filePath(file));
            // A missing entry yields an empty value all along this chain, so a file that is no
            // plugin has no keys and is passed over.
            const QJsonArray keys = plugin.metaData()
                                        .value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            for (const auto& key : keys) {
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> WhyX11DisplayIsOutOfReach() {
    const std::string display = Environment("DISPLAY");
    if (display.empty()) {
        return "DISPLAY is not set";
    }
    // [protocol/][host]:number[.screen], where a host that is a path names the socket itself.
    const std::size_t colon = display.rfind(':');
    int number = -1;
    if (colon != std::string::npos) {
        const char* digits = display.data() + colon + 1;
        const char* end = display.data() + display.size();
        // Without digits, or on overflow, from_chars leaves number at -1. "localhost:10.0" gives
        // 10 and stops at the dot; ":0x" stops at the 'x' and is reset to -1.
        const auto [stop, error] = std::from_chars(digits, end, number);
        if (error != std::errc() || stop == digits || (stop != end && *stop != '.')) {
            number = -1;
        }
    }
    if (number < 0) {
        return "DISPLAY '" + display + "' names no X display";
    }
    std::string host = display.substr(0, colon);
    // "tcp/localhost:0" is left with host "localhost"; a host that begins with '/' is a socket
    // path and stays whole.
    if (const std::size_t slash = host.find('/'); slash != std::string::npos && host[0] != '/') {
        host.erase(0, slash + 1);  // the protocol
    }
    const std::string what = "the X display " + display;
    if (!host.empty() && host[0] == '/') {
        const int error = ConnectUnix(host, false);
        return error == 0 ? std::nullopt : std::optional(CannotConnect(what, error));
    }
    int error = 0;
    if (host.empty() || host == "unix") {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // The abstract name is tried first, and its failure is not recorded: `error` keeps the
        // reason of the socket in the file system.
        if (ConnectUnix(socket, true) == 0 || (error = ConnectUnix(socket, false)) == 0) {
            return std::nullopt;
        }
        // The host "unix" asks for the local socket alone, so TCP is not tried for it.
        if (host == "unix") {
            return CannotConnect(what, error);
        }
    }
    // Without a host, X's libraries try the local TCP port after the socket.
    if (ConnectTcp(host.empty() ? "localhost" : host, 6000 + number) == 0) {
        return std::nullopt;
    }
    // With an empty host, the reason given is that of the local socket, not that of the TCP
    // attempt after it.
    return CannotConnect(what, error != 0 ? error : ECONNREFUSED);
}

std::optional<std::string> WhyWaylandCompositorIsOutOfReach() {
    // The variable passes on a descriptor that is already connected, so there is no address to
    // try.
    if (!Environment("WAYLAND_SOCKET").empty()) {
        return std::nullopt;
    }
    std::string socket = Environment("WAYLAND_DISPLAY");
    if (socket.empty()) {
        socket = "wayland-0";
    }
    if (socket[0] != '/') {
        const std::string runtimeDirectory = Environment("XDG_RUNTIME_DIR");
        if (runtimeDirectory.empty()) {
            return "XDG_RUNTIME_DIR is not set";
        }
        // A relative name such as "wayland-0" below "/run/user/1000" becomes
        // "/run/user/1000/wayland-0".
        socket = runtimeDirectory + "/" + socket;
    }
    const int error = ConnectUnix(socket, false);
    if (error == 0) {
        return std::nullopt;
    }
    return CannotConnect("the Wayland compositor at " + socket, error);
}

std::optional<std::string> WhyPlatformCannotStart(std::string_view platform) {
    // Without a colon, find returns npos and substr keeps the whole name.
    const QString name = QString::fromUtf8(platform.substr(0, platform.find(':')));
    if (name.compare(QStringLiteral("offscreen"), Qt::CaseInsensitive) == 0 ||
        name.compare(QStringLiteral("minimal"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    if (!HasPlatformPlugin(name)) {
        return "Qt has no platform plugin '" + name.toStdString() + "'";
    }
    if (name.compare(QStringLiteral("xcb"), Qt::CaseInsensitive) == 0) {
        return WhyX11DisplayIsOutOfReach();
    }
    // The prefix also covers variants such as "wayland-egl".
    if (name.startsWith(QStringLiteral("wayland"), Qt::CaseInsensitive)) {
        return WhyWaylandCompositorIsOutOfReach();
    }
    // For any other platform, having the plugin is all that is tested.
    return std::nullopt;
}

}  // namespace vesk::gui

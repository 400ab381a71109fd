/*
 * Walks a directory of devices, reading the id and then the feature text of each until one
 * matches. An entry with an unreadable file is passed over, and an error in the walk ends it with
 * false.
 */
#include "platform/free_page_reporting.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/control_group.h"

namespace vesk {
namespace {

constexpr long long kBalloonDevice = 5;
constexpr std::size_t kReportingFeature = 5;  // VIRTIO_BALLOON_F_REPORTING

// The id of a device file ("0x0005\n"), or -1 where it holds none.
long long DeviceId(const std::string& text) {
    char* end = nullptr;
    // Base 16 accepts the "0x" and stops at the line end, so "0x0005\n" gives 5.
    const long long id = std::strtoll(text.c_str(), &end, 16);
    return end == text.c_str() ? -1 : id;
}

}  // namespace

bool FreePagesGoToHost(const std::string& virtioDevices) {
    std::error_code error;
    for (std::filesystem::directory_iterator device(virtioDevices, error), end;
         !error && device != end; device.increment(error)) {
        const std::string path = device->path().string();
        const std::optional<std::string> id = ReadWholeFile(path + "/device");
        if (!id || DeviceId(*id) != kBalloonDevice) {
            continue;
        }
        // One character a feature bit, the lowest first.
        const std::optional<std::string> features = ReadWholeFile(path + "/features");
        // The length is checked before the index; the shortest text that can match has six
        // characters, such as "000001".
        if (features && features->size() > kReportingFeature &&
            (*features)[kReportingFeature] == '1') {
            return true;
        }
    }
    return false;
}

}  // namespace vesk

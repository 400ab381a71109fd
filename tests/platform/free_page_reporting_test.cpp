/*
 * Checks FreePagesGoToHost against made-up directories laid out like the system's list of virtio
 * devices. Each device is a subdirectory with a device file holding its id and a features file
 * holding its bits, and the answer is true only when a balloon has bit 5 set.
 */
#include "platform/free_page_reporting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

struct VirtioDevice {
    const char* id;        // the device file, as the system writes it
    const char* features;  // one character a feature bit, the lowest first
};

struct ReportingCase {
    const char* name;
    std::vector<VirtioDevice> devices;
    bool reporting;
};

// A balloon's features as a guest of this kind shows them, with and without bit 5.
constexpr const char* kReporting = "0110010100000000000000000000000010000000";
// Differs from the string above only at index 5, so that bit alone decides the outcome.
constexpr const char* kNoReporting = "0110000100000000000000000000000010000000";

// In the first case the balloon, 0x0005, stands between two other devices, so the search must look
// past those that do not match. The features "0110" end at bit 3, and a missing bit counts as not
// set.
TEST(FreePageReportingTest, TellsABalloonThatReportsFreePages) {
    const std::vector<ReportingCase> cases{
        {"a balloon that reports, among other devices",
         {{"0x0002\n", kReporting}, {"0x0005\n", kReporting}, {"0x0001\n", kNoReporting}},
         true},
        {"a balloon without the feature", {{"0x0005\n", kNoReporting}}, false},
        {"the feature's bit on another device", {{"0x0001\n", kReporting}}, false},
        {"a device file that holds no id", {{"balloon\n", kReporting}}, false},
        {"a features file too short for the bit", {{"0x0005\n", "0110"}}, false},
        {"no devices", {}, false},
    };
    for (const ReportingCase& testCase : cases) {
        // A new directory for each case keeps the devices of one from being seen by the next.
        test::TempDir dir;
        for (std::size_t index = 0; index < testCase.devices.size(); ++index) {
            const std::string device = "virtio" + std::to_string(index);
            std::filesystem::create_directory(dir.File(device));
            dir.Write(device + "/device", testCase.devices[index].id);
            dir.Write(device + "/features", testCase.devices[index].features);
        }
        EXPECT_EQ(FreePagesGoToHost(dir.Path()), testCase.reporting) << testCase.name;
    }
    // A directory that does not exist means no reporting, not an error.
    EXPECT_FALSE(FreePagesGoToHost("/nonexistent/virtio/devices"));
}

}  // namespace
}  // namespace vesk

/*
 * Checks that an ownerless warning goes to standard error as "title: text" unless a handler is
 * set, and that an empty handler brings this default back.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

TEST(OwnerlessWarning, DefaultWritesToStandardErrorAndGoesOn) {
    // The handler outlives a single call, so the test sets the default itself and does not depend
    // on test order.
    SetOwnerlessWarningHandler({});
    testing::internal::CaptureStderr();
    ShowOwnerlessWarning("Warning !", "text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning !: text\n");
}

TEST(OwnerlessWarning, HandlerReplacesTheDefaultUntilReset) {
    std::string shown;
    SetOwnerlessWarningHandler(
        [&](const std::string& title, const std::string& text) { shown += title + "|" + text; });
    testing::internal::CaptureStderr();
    ShowOwnerlessWarning("Warning !", "one");
    // The handler holds a reference to the local `shown`, so it must be gone before the test
    // returns.
    SetOwnerlessWarningHandler({});
    ShowOwnerlessWarning("Warning !", "two");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning !: two\n");
    EXPECT_EQ(shown, "Warning !|one");
}

}  // namespace
}  // namespace vesk

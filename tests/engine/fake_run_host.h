#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/run_log.h"
#include "platform/message_box.h"

namespace vesk::test {

/// The start of every fake run: 2024-03-07 09:05:00 UTC, the stamp when TZ is UTC.
inline constexpr std::int64_t kRunStart = 1709802300;
inline constexpr const char* kRunStamp = "03-07-2024 09-05";
inline constexpr const char* kRunLogPath = "logs/03-07-2024 09-05.log";

/// A host that answers from its fields and records what the run asked of it.
class FakeRunHost : public RunHost {
  public:
    void BeginWaitCursor() override { calls.push_back("BeginWaitCursor"); }
    void EndWaitCursor() override { calls.push_back("EndWaitCursor"); }
    std::string FilterFileField() override {
        calls.push_back("FilterFileField");
        return filterField;
    }
    void ShowFilterWarning(const std::string& caption, const std::string& text) override {
        calls.push_back("ShowFilterWarning " + caption + "|" + text);
        if (onFilterWarning) {
            onFilterWarning();
        }
    }
    // The tests collect overflow warnings through the ownerless warning's handler.
    void ShowOverflowWarning(const std::string& title, const std::string& text) override {
        ShowOwnerlessWarning(title, text);
    }
    void OnOK() override { calls.push_back("OnOK"); }
    bool ReplaceFirst() const override { return replaceFirst; }
    bool IsBatchMode() const override { return batch; }
    CRunLog& RunLog() override { return log; }

    std::string filterField;
    bool replaceFirst = true;
    bool batch = false;
    std::function<void()> onFilterWarning;

    std::vector<std::string> calls;
    CRunLog log{[] { return kRunStart; }};
};

}  // namespace vesk::test

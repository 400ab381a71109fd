#pragma once

// Ids of the program's resources and of the main dialog's controls.

namespace vesk {

inline constexpr int kMainDialogTemplate = 102;
inline constexpr int kMainIcon = 128;
inline constexpr int kSkinBitmap = 1000;

inline constexpr int kRunButton = 1000;
inline constexpr int kSourceField = 1001;
inline constexpr int kDestinationField = 1002;
inline constexpr int kIgnoreField = 1003;
inline constexpr int kFilterField = 1004;

}  // namespace vesk

#pragma once

namespace vesk::gui {

enum SystemMetric {
    SM_CXSCREEN,  // width of the primary screen, in pixels
    SM_CYSCREEN,  // its height
    SM_CXICON,    // width of a large icon
    SM_CYICON,    // its height
};

/// The metric's value; 0 for the screen while there is none.
int GetSystemMetrics(SystemMetric metric);

}  // namespace vesk::gui

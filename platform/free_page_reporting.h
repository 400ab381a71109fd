#pragma once

#include <string>

namespace vesk {

/// True where the system gives the memory it frees back to a host: a virtio memory balloon of
/// `virtioDevices` (device id 5) that took the free page reporting feature (bit 5 of its
/// features). There a block of 2 MiB that has been free a moment costs a fault on the host for
/// all of it when taken again, as a huge page or as the page cache of one large write. False
/// where the directory or its files cannot be read.
bool FreePagesGoToHost(const std::string& virtioDevices = "/sys/bus/virtio/devices");

}  // namespace vesk

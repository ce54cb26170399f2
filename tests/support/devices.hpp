// The devices that some tests write into, where the system has them.
#pragma once

#include <unistd.h>

namespace devices {

// A device that refuses every write for want of room (ENOSPC): Linux and
// some BSDs have it, others do not, and a test that needs it skips there.
inline constexpr const char* full = "/dev/full";

inline bool has_full()
{
    return ::access(full, W_OK) == 0;
}

} // namespace devices

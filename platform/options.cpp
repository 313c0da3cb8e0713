// The launch options record; main fills it before the shell starts.
#include "platform/platform.h"

PlatformOptions platformOptions = { 0, 0, -1, 0, 0, 0, 0, 0, 0, nullptr, nullptr, {}, 0 };

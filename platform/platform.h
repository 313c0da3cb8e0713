// The narrow platform interface: everything the show needs from the operating
// system (window, messages, ticks, display surfaces, keys, sound, message boxes).
#pragma once
#include <cstdint>

uint32_t PlatformTicks();

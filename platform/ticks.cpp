// Placeholder; replaced by the platform layer.
#include "platform/platform.h"
uint32_t PlatformTicks() { return 0; }

// The keyboard as a 256-byte key state indexed by the show's key codes
// (the classic PC scan-code set: Escape 0x01, Return 0x1C, Up 0xC8, ...).
#pragma once
#include <cstdint>

int PlatformOpenKeyboard();                     // 1 when keys can be read
// Fills keyState: 0x80 for every key that is down, 0 otherwise. 0 when the
// state could not be read (no window, no keyboard focus): keyState is kept.
int PlatformReadKeys(uint8_t keyState[256]);
// The key code of an SDL scancode, 0 when the key has none (exposed for tests).
int PlatformKeyCode(int scancode);

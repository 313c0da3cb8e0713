// Rules that the code keeps but that a change elsewhere could break unseen:
// checked in the sanitizer and debug builds, not in the release build.
#pragma once

#if defined(QB_CHECKED) || !defined(NDEBUG)
#define QB_CHECK(rule, what) ((rule) ? (void)0 : CheckFailed(what, __FILE__, __LINE__))
#else
#define QB_CHECK(rule, what) ((void)0)
#endif

// Logs "what" with the place and stops the program.
[[noreturn]] void CheckFailed(const char* what, const char* file, int line);

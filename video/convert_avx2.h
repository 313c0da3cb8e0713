// The AVX2 twins of the row converters, built for AVX2 in their own
// translation unit; called only when simdLevel is SIMD_AVX2. Each converts the
// whole groups it can without writing past the row and returns the pixels
// done; the plain loop does the rest.
#pragma once
#include <cstdint>

int ConvertBgr555Avx2(const uint32_t* source, void* destination, int count);
int ConvertRgb555Avx2(const uint32_t* source, void* destination, int count);
int ConvertBgr565Avx2(const uint32_t* source, void* destination, int count);
int ConvertRgb565Avx2(const uint32_t* source, void* destination, int count);
int ConvertBgr888Avx2(const uint32_t* source, void* destination, int count);
int ConvertRgb888Avx2(const uint32_t* source, void* destination, int count);
int ConvertXbgr8888Avx2(const uint32_t* source, void* destination, int count);

// Row converters from the 32-bit frame buffer (red in bits 16..23) to the
// eight display pixel formats, indexed by converterIndex.
#pragma once
#include <cstdint>

typedef void (*RowConverter)(const uint32_t* source, void* destination, int count);

enum ConverterIndex {
    IndexBgr555 = 0, IndexRgb555, IndexBgr565, IndexRgb565,
    IndexBgr888, IndexRgb888, IndexXbgr8888, IndexXrgb8888,
};

// Each writes exactly count pixels (none past the row) and reads count words.
void ConvertBgr555(const uint32_t* source, void* destination, int count);
void ConvertRgb555(const uint32_t* source, void* destination, int count);
void ConvertBgr565(const uint32_t* source, void* destination, int count);
void ConvertRgb565(const uint32_t* source, void* destination, int count);
void ConvertBgr888(const uint32_t* source, void* destination, int count);
void ConvertRgb888(const uint32_t* source, void* destination, int count);
void ConvertXbgr8888(const uint32_t* source, void* destination, int count);
void ConvertXrgb8888(const uint32_t* source, void* destination, int count);

extern const RowConverter rowConverters[8];
// The plain per-pixel reference of each converter, for tests.
extern const RowConverter rowConvertersScalar[8];

// Index from a pixel format description; -1 for 8 bits or fewer.
int ChooseConverter(int bitCount, uint32_t redMask, uint32_t greenMask);

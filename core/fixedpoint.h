// Float-to-integer conversions that are never undefined: through 64 bits,
// keeping the low 32 bits; a value that is not finite or does not fit in 64
// bits gives 0x80000000.
#pragma once
#include <cmath>
#include <cstdint>

inline int32_t Low32(double value)
{
    if (!(value > -9.2233720368547758e18 && value < 9.2233720368547758e18)) return INT32_MIN;
    return (int32_t)(uint32_t)(uint64_t)(int64_t)value;
}
inline int32_t TruncToInt32(double value) { return Low32(std::trunc(value)); }
inline int32_t RoundToInt32(double value) { return Low32(std::nearbyint(value)); }   // ties to even
inline int32_t CeilToInt32(double value) { return Low32(std::ceil(value)); }

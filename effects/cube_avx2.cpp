// Built with -mavx2 only: no shared inline code here. Texel indices and
// weights are the plain fetchers' integer arithmetic, lane by lane.
#include "effects/cube_avx2.h"

#include "core/simd.h"

#if QB_X86_SIMD
#include <immintrin.h>

namespace {

// The texel index of each lane's coordinates.
template <bool wrap>
inline __m256i Index(__m256i u, __m256i v)
{
    if (wrap) {
        const __m256i low9 = _mm256_set1_epi32(511);
        return _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(u, 16), low9),
                                _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 16), low9), 9));
    }
    // The signed whole part clamped to 0..255.
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    const __m256i cu = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(u, 16), zero), top);
    const __m256i cv = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 16), zero), top);
    return _mm256_add_epi32(cu, _mm256_slli_epi32(cv, 8));
}

// Channel sums of texel pairs a, b with per-pixel weights (low word for a,
// high word for b): s[j] holds pixel j of each half's four.
inline void PairSums(__m256i a, __m256i b, __m256i weights, __m256i s[4])
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
    s[0] = _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), _mm256_shuffle_epi32(weights, 0x00));
    s[1] = _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), _mm256_shuffle_epi32(weights, 0x55));
    s[2] = _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), _mm256_shuffle_epi32(weights, 0xAA));
    s[3] = _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), _mm256_shuffle_epi32(weights, 0xFF));
}

// The bilinear blend of 8 pixels: 15-bit fractions, weights as products kept
// high, byte sums with 14 bits of weight; the fourth byte 0.
template <int width>
inline __m256i Filtered(const int* t, __m256i i, __m256i u, __m256i v)
{
    const __m256i fraction = _mm256_set1_epi32(0xFFFF), most = _mm256_set1_epi32(32767);
    const __m256i fu = _mm256_srli_epi32(_mm256_and_si256(u, fraction), 1);
    const __m256i fv = _mm256_srli_epi32(_mm256_and_si256(v, fraction), 1);
    const __m256i gu = _mm256_sub_epi32(most, fu), gv = _mm256_sub_epi32(most, fv);
    const __m256i w00 = _mm256_srli_epi32(_mm256_mullo_epi32(gv, gu), 16);
    const __m256i w10 = _mm256_srli_epi32(_mm256_mullo_epi32(gv, fu), 16);
    const __m256i w01 = _mm256_srli_epi32(_mm256_mullo_epi32(fv, gu), 16);
    const __m256i w11 = _mm256_srli_epi32(_mm256_mullo_epi32(fv, fu), 16);
    const __m256i t00 = _mm256_i32gather_epi32(t, i, 4);
    const __m256i t10 = _mm256_i32gather_epi32(t + 1, i, 4);
    const __m256i t01 = _mm256_i32gather_epi32(t + width, i, 4);
    const __m256i t11 = _mm256_i32gather_epi32(t + width + 1, i, 4);
    __m256i upper[4], lower[4];
    PairSums(t00, t10, _mm256_or_si256(w00, _mm256_slli_epi32(w10, 16)), upper);
    PairSums(t01, t11, _mm256_or_si256(w01, _mm256_slli_epi32(w11, 16)), lower);
    __m256i s[4];
    for (int j = 0; j < 4; j++) s[j] = _mm256_srli_epi32(_mm256_add_epi32(upper[j], lower[j]), 14);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s[0], s[1]), _mm256_packs_epi32(s[2], s[3]));
    return _mm256_and_si256(bytes, _mm256_set1_epi32(0x00FFFFFF));
}

template <bool filtered, bool wrap>
int Run(const uint32_t* texels, uint32_t* out, int count, int32_t u0, int32_t v0, int32_t du, int32_t dv)
{
    const int* t = (const int*)texels;
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(u0), _mm256_mullo_epi32(_mm256_set1_epi32(du), steps));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(v0), _mm256_mullo_epi32(_mm256_set1_epi32(dv), steps));
    const __m256i du8 = _mm256_set1_epi32((int32_t)((uint32_t)du * 8u));
    const __m256i dv8 = _mm256_set1_epi32((int32_t)((uint32_t)dv * 8u));
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i i = Index<wrap>(u, v);
        const __m256i pixels = filtered ? Filtered<wrap ? 512 : 256>(t, i, u, v) : _mm256_i32gather_epi32(t, i, 4);
        _mm256_storeu_si256((__m256i*)(out + k), pixels);
        u = _mm256_add_epi32(u, du8);
        v = _mm256_add_epi32(v, dv8);
    }
    return k;
}

}  // namespace

int CubeRunAvx2(const uint32_t* texels, bool filtered, bool wrap, uint32_t* out, int count, int32_t u, int32_t v,
                int32_t du, int32_t dv)
{
    if (filtered) return wrap ? Run<true, true>(texels, out, count, u, v, du, dv)
                              : Run<true, false>(texels, out, count, u, v, du, dv);
    // Nearest texels come only from clamped 256 x 256 faces.
    return wrap ? 0 : Run<false, false>(texels, out, count, u, v, du, dv);
}

#endif

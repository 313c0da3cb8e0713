// Raw deflate for test archives, with zlib alone.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <vector>

// Deflate data without a zlib header, as zip members hold it.
inline std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& bytes)
{
    z_stream z = {};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, (uLong)bytes.size()));
    z.next_in = const_cast<uint8_t*>(bytes.data());
    z.avail_in = (uInt)bytes.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

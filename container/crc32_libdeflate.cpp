// The CRC-32 of the builds that are not Windows': libdeflate's, which uses the
// processor's carry-less multiply where there is one.
#include <libdeflate.h>

#include "container/checksum.h"

namespace qef {

uint32_t Crc32(uint32_t crc, const void* data, size_t n) { return libdeflate_crc32(crc, data, n); }

}  // namespace qef

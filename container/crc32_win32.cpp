// The CRC-32 of the Windows builds: the braided table CRC, 5 KiB in all, where
// libdeflate's tables and its carry-less multiply paths would take 13 KiB of the stub's
// image.
#include "container/checksum.h"

namespace qef {

uint32_t Crc32(uint32_t crc, const void* data, size_t n) { return Crc32Braided(crc, data, n); }

}  // namespace qef

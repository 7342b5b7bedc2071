#include "container/checksum.h"

#include "core/endian.h"

namespace qef {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;  // zlib's, bit-reversed

// table[0] is the classic one-byte table; table[k][b] is the CRC of byte b followed by
// k zero bytes, so that eight bytes are folded in with eight independent lookups.
struct SliceTables {
  uint32_t table[8][256];
};

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kPolynomial : 0);
    t.table[0][b] = crc;
  }
  for (uint32_t b = 0; b < 256; ++b) {
    for (int k = 1; k < 8; ++k) t.table[k][b] = (t.table[k - 1][b] >> 8) ^ t.table[0][t.table[k - 1][b] & 0xFF];
  }
  return t;
}

// Computed by the compiler: read-only data, the same bytes in every build.
constexpr SliceTables kSlices = MakeSliceTables();

}  // namespace

uint32_t Crc32Sliced(uint32_t crc, const void* data, size_t n) {
  const auto& t = kSlices.table;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t low = LoadLe32(p) ^ crc, high = LoadLe32(p + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^
          t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; n != 0; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

int32_t ChecksumTap::Read(void* buffer, uint32_t length) {
  if (!BeginRead(buffer, length)) return error_;
  error_ = next_->Read(buffer, length);
  if (error_ == 0 && on_) crc_ = Crc32(crc_, buffer, length);
  return error_;
}

int32_t ChecksumTap::Write(const void* buffer, uint32_t length) {
  if (!BeginWrite(buffer, length)) return error_;
  if (on_) crc_ = Crc32(crc_, buffer, length);
  error_ = next_->Write(buffer, length);
  return error_;
}

}  // namespace qef

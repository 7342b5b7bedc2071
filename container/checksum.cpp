#include "container/checksum.h"

#include <cstring>

#include "core/endian.h"

namespace qef {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;  // zlib's, bit-reversed

// The bytes are taken as kLanes interleaved lanes of 4-byte words (braiding), each lane
// with a CRC of its own that treats the other lanes' bytes as zeros: the lanes do not
// wait on each other, so the processor works on all of them at once. braid[k][b] moves
// byte b, standing at place k of a lane's word, on to where that lane's next word
// starts (kLanes * 4 bytes later). At the end the lanes are folded into one CRC over
// the last block. 5 KiB of tables in all.
constexpr int kLanes = 5;
constexpr size_t kBlock = kLanes * 4;

struct CrcTables {
  uint32_t byte[256];  // the classic one-byte table
  uint32_t braid[4][256];
};

constexpr uint32_t AfterZeros(const uint32_t* byte, uint32_t crc, int zeros) {
  for (int i = 0; i < zeros; ++i) crc = byte[crc & 0xFF] ^ (crc >> 8);
  return crc;
}

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kPolynomial : 0);
    t.byte[b] = crc;
  }
  for (int k = 0; k < 4; ++k) {
    for (uint32_t b = 0; b < 256; ++b) t.braid[k][b] = AfterZeros(t.byte, t.byte[b], static_cast<int>(kBlock) - 1 - k);
  }
  return t;
}

// Computed by the compiler: read-only data, the same bytes in every build.
constexpr CrcTables kTables = MakeCrcTables();

// The CRC of a word's four bytes taken from a CRC of zero.
inline uint32_t WordCrc(uint32_t word) {
  for (int i = 0; i < 4; ++i) word = kTables.byte[word & 0xFF] ^ (word >> 8);
  return word;
}

}  // namespace

uint32_t Crc32Braided(uint32_t crc, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  if (n >= 2 * kBlock) {
    size_t blocks = n / kBlock;
    uint32_t lane[kLanes] = {crc};
    for (size_t b = 1; b < blocks; ++b, p += kBlock) {
      for (int i = 0; i < kLanes; ++i) {
        uint32_t w = lane[i] ^ LoadLe32(p + 4 * i);
        lane[i] = kTables.braid[0][w & 0xFF] ^ kTables.braid[1][(w >> 8) & 0xFF] ^ kTables.braid[2][(w >> 16) & 0xFF] ^
                  kTables.braid[3][w >> 24];
      }
    }
    crc = 0;
    for (int i = 0; i < kLanes; ++i) crc = WordCrc(crc ^ lane[i] ^ LoadLe32(p + 4 * i));
    p += kBlock;
    n -= blocks * kBlock;
  }
  for (; n != 0; --n, ++p) crc = kTables.byte[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

int32_t ChecksumTap::Close() {
  loan_ = nullptr;
  loan_left_ = 0;
  return FilterStream::Close();
}

int32_t ChecksumTap::Read(void* buffer, uint32_t length) {
  if (!BeginRead(buffer, length)) return error_;
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    if (loan_left_ == 0) {
      uint32_t got = 0;
      error_ = next_->ReadInPlace(loan_, 1u << 20, got);
      if (error_ != 0) return error_;
      if (got == 0) {
        // The next stream lends nothing: it copies.
        error_ = next_->Read(out, length);
        if (error_ == 0 && on_) crc_ = Crc32(crc_, out, length);
        return error_;
      }
      loan_left_ = got;
    }
    uint32_t n = loan_left_ < length ? loan_left_ : length;
    std::memcpy(out, loan_, n);
    if (on_) crc_ = Crc32(crc_, out, n);
    loan_ += n;
    loan_left_ -= n;
    out += n;
    length -= n;
  }
  return error_;
}

int32_t ChecksumTap::ReadInPlace(const unsigned char*& data, uint32_t most, uint32_t& got) {
  got = 0;
  if (!BeginReadInPlace(most)) return error_;
  if (loan_left_ == 0) {
    error_ = next_->ReadInPlace(data, most, got);
    if (error_ != 0 || got == 0) return error_;
  } else {
    got = loan_left_ < most ? loan_left_ : most;
    data = loan_;
    loan_ += got;
    loan_left_ -= got;
  }
  total_ += got;
  if (on_) crc_ = Crc32(crc_, data, got);
  return error_;
}

int32_t ChecksumTap::Write(const void* buffer, uint32_t length) {
  if (!BeginWrite(buffer, length)) return error_;
  if (on_) crc_ = Crc32(crc_, buffer, length);
  error_ = next_->Write(buffer, length);
  return error_;
}

}  // namespace qef

#pragma once
// The checksum of a stored item: CRC-32 (the polynomial and conventions of zlib's
// crc32). It detects damage; it proves nothing about who wrote an archive.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"

namespace qef {

// The CRC-32 of `crc` (0 to begin) continued over n more bytes: libdeflate's natively,
// Crc32Braided on Windows, where it must fit the stub.
uint32_t Crc32(uint32_t crc, const void* data, size_t n);

// The same CRC-32 from 5 KiB of tables, five lanes of four bytes at a time (braiding):
// a table CRC as fast as one goes without the processor-specific code paths that
// would take 13 KiB of the stub. Built everywhere, so that it is checked against zlib
// on every build.
uint32_t Crc32Braided(uint32_t crc, const void* data, size_t n);

// Passes every byte through to the stream it is attached to, in either direction, and
// keeps the CRC-32 of the bytes that went through while it was on. Its error is the
// next stream's, or a failure stored on it.
//
// Reading, it borrows what the next stream lends in place (a whole chunk) and serves
// reads from it, so that the many small reads of records do not each go down the
// chain of streams: the next stream is then ahead of the tap by what is left of the
// loan, and whoever reads on reads through the tap.
class ChecksumTap : public FilterStream {
 public:
  int32_t Close() override;
  int32_t Read(void* buffer, uint32_t length) override;
  int32_t ReadInPlace(const unsigned char*& data, uint32_t most, uint32_t& got) override;
  int32_t Write(const void* buffer, uint32_t length) override;

  // Starts a checksum with the CRC-32 so far (of bytes already moved), or stops one.
  void Start(uint32_t crc) {
    crc_ = crc;
    on_ = true;
  }
  void Stop() { on_ = false; }
  uint32_t Value() const { return crc_; }

 private:
  const unsigned char* loan_ = nullptr;  // what is left of the bytes the next stream lent
  uint32_t loan_left_ = 0;
  bool on_ = false;
  uint32_t crc_ = 0;
};

}  // namespace qef

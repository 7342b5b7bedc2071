/*
 * Streams move bytes in one direction each: the base Stream keeps the mode, a sticky error code
 * and a running byte total, and every typed read and write (little-endian) goes through the
 * virtual Read and Write. The base Read and Write only check arguments and count bytes, so a
 * stream opened with OpenCounting measures what would be written without storing it. FilterStream
 * is opened with the mode and parameters of the stream it is attached to and refuses transfers
 * until attached. ProgressStream forwards each transfer to that stream and reports the percentage
 * done through the progress callback. A stream must be opened or attached before use, and Close
 * clears its error.
 */
#include "core/stream.h"

#include <cstring>

#include "core/endian.h"
#include "core/heap.h"
#include "core/result.h"

namespace qef {

// With no callback or no function, this reports 0, which callers treat as "go on".
int32_t SendProgress(const ProgressCallback* callback, int32_t message, int32_t value) {
  if (callback == nullptr || callback->function == nullptr) return 0;
  return callback->function(message, value, callback->user1, callback->user2);
}

// Scales both counts down by 100 when either exceeds 10000, so done * 100 stays within 32 bits:
// done 50000 of 200000 becomes 500 of 2000, giving 25.
uint32_t Percentage(uint32_t done, uint32_t all) {
  if (all == 0) return 0;
  if (done == all) return 100;
  if (all > 10000 || done > 10000) {
    all /= 100;
    done /= 100;
    if (all == 0) return 100;  // only reached when done > all: capped below anyway
  }
  uint32_t p = done * 100 / all;
  return p > 100 ? 100 : p;
}

// ---- Stream ----

int32_t Stream::Close() {
  // The error is cleared here, so callers that need it read GetError before closing.
  mode_ = kModeClosed;
  error_ = 0;
  return 0;
}

int32_t Stream::Transfer(void* buffer, uint32_t length) {
  if (GetMode() == kModeReading) return Read(buffer, length);
  if (GetMode() == kModeWriting) return Write(buffer, length);
  return kNotReady;
}

int32_t Stream::Read(void* buffer, uint32_t length) { return CheckRead(buffer, length); }

int32_t Stream::Write(const void* buffer, uint32_t length) { return CheckWrite(buffer, length); }

int32_t Stream::ReadInPlace(const unsigned char*& data, uint32_t /*most*/, uint32_t& got) {
  data = nullptr;
  got = 0;
  return 0;
}

// Only a wrong direction is stored as the stream's error; a stored error, a null buffer or a zero
// length returns kBadArgument without storing anything or counting bytes.
int32_t Stream::CheckRead(const void* buffer, uint32_t length) {
  if (!IsReading()) {
    error_ = kWrongDirection;
    return kWrongDirection;
  }
  if (error_ != 0 || buffer == nullptr || length == 0) return kBadArgument;
  total_ += length;
  return 0;
}

int32_t Stream::CheckReadInPlace(uint32_t most) {
  if (!IsReading()) {
    error_ = kWrongDirection;
    return kWrongDirection;
  }
  if (error_ != 0 || most == 0) return kBadArgument;
  return 0;
}

int32_t Stream::CheckWrite(const void* buffer, uint32_t length) {
  if (!IsWriting()) {
    error_ = kWrongDirection;
    return kWrongDirection;
  }
  if (error_ != 0 || buffer == nullptr || length == 0) return kBadArgument;
  total_ += length;
  return 0;
}

// Reopening resets the error, the total and counting; any mode other than reading or writing
// leaves the stream closed, and only kModeClosed itself returns 0.
int32_t Stream::Open(int32_t mode, const StreamParams* params) {
  if (mode_ != kModeClosed) Close();
  error_ = 0;
  total_ = 0;
  counting_ = false;
  params_ = params;
  if (mode == kModeWriting || mode == kModeReading) {
    mode_ = mode;
    return 0;
  }
  mode_ = kModeClosed;
  return mode == kModeClosed ? 0 : kWrongDirection;
}

int32_t Stream::OpenCounting() {
  int32_t r = Open(kModeWriting, nullptr);
  // Set after Open, which clears it.
  counting_ = true;
  return r;
}

// The first failure wins; later codes are ignored, and the stored one is returned.
int32_t Stream::Fail(int32_t code) {
  if (error_ == 0) error_ = code;
  return error_;
}

int32_t Stream::ReadU8(uint8_t& v) { return Read(&v, 1); }

int32_t Stream::ReadU16(uint16_t& v) {
  // The buffer starts zeroed, so a failed read that stores nothing yields 0.
  unsigned char b[2] = {0, 0};
  int32_t r = Read(b, 2);
  v = LoadLe16(b);
  return r;
}

int32_t Stream::ReadU32(uint32_t& v) {
  unsigned char b[4] = {0, 0, 0, 0};
  int32_t r = Read(b, 4);
  v = LoadLe32(b);
  return r;
}

int32_t Stream::ReadDouble(double& v) {
  unsigned char b[8] = {0};
  int32_t r = Read(b, 8);
  uint64_t bits = LoadLe64(b);
  std::memcpy(&v, &bits, 8);
  return r;
}

int32_t Stream::WriteU8(uint8_t v) { return Write(&v, 1); }

int32_t Stream::WriteU16(uint16_t v) {
  unsigned char b[2];
  StoreLe16(b, v);
  return Write(b, 2);
}

int32_t Stream::WriteU32(uint32_t v) {
  unsigned char b[4];
  StoreLe32(b, v);
  return Write(b, 4);
}

int32_t Stream::WriteDouble(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  unsigned char b[8];
  StoreLe64(b, bits);
  return Write(b, 8);
}

// A length below 255 takes one byte; 255 or more takes 0xFF then a 32-bit length, so 300
// characters cost 1 + 4 + 300 = 305 bytes.
int32_t Stream::WriteCountedString(const Text& text) {
  uint32_t n = static_cast<uint32_t>(text.GetLength());
  if (n < 255) {
    WriteU8(static_cast<uint8_t>(n));
  } else {
    WriteU8(0xFF);
    WriteU32(n);
  }
  Write(text.Str(), n);
  return error_;
}

int32_t Stream::ReadCountedString(Text& text, uint32_t most) {
  uint8_t b = 0;
  text.Assign("");
  if (ReadU8(b) != 0) return error_;
  int32_t n = b;
  if (b == 0xFF) {
    uint32_t wide = 0;
    if (ReadU32(wide) != 0) return error_;
    n = static_cast<int32_t>(wide);
  }
  if (n <= 0) return error_;
  // `most` caps the length before any memory is taken for it.
  if (static_cast<uint32_t>(n) > most) return Fail(kOutOfMemory);
  // One spare byte gives the block a terminating zero for the Assign below.
  unsigned char* block = ReadBlock(static_cast<uint32_t>(n), 1);
  if (block != nullptr) {
    text.Assign(reinterpret_cast<char*>(block));  // up to the first zero byte
    SecureWipe(block, static_cast<size_t>(n) + 1);
    HeapBlockFree(block);
  }
  return error_;
}

// Memory grows only as data really arrives: the first block holds at most 64 KiB, capacity doubles
// up to n + spare, and each read is at most 1 MiB. For n = 200000 and spare 0: 65536 read, grow to
// 131072, read 65536, grow to 200000, read the last 68928.
unsigned char* Stream::ReadBlock(uint32_t n, uint32_t spare) {
  const uint32_t kPiece = 1u << 20;
  const uint32_t kFirst = 1u << 16;
  uint64_t full = static_cast<uint64_t>(n) + spare;
  // n + spare must fit the 32-bit sizes used below.
  if (full > 0xFFFFFFFFu) {
    Fail(kOutOfMemory);
    return nullptr;
  }
  // Start with what a small record needs; grow by doubling as pieces arrive.
  uint64_t cap = full < kFirst ? full : kFirst;
  auto* block = static_cast<unsigned char*>(HeapBlockAlloc(static_cast<size_t>(cap)));
  if (block == nullptr) {
    Fail(kOutOfMemory);
    return nullptr;
  }
  uint32_t have = 0;
  while (have < n) {
    // Grows only once the data has filled everything but the spare bytes.
    if (have + static_cast<uint64_t>(spare) == cap) {
      uint64_t grown = cap * 2 < full ? cap * 2 : full;
      auto* bigger = static_cast<unsigned char*>(HeapBlockAlloc(static_cast<size_t>(grown)));
      if (bigger == nullptr) {
        Fail(kOutOfMemory);
        break;
      }
      std::memcpy(bigger, block, have);
      SecureWipe(block, static_cast<size_t>(cap));
      HeapBlockFree(block);
      block = bigger;
      cap = grown;
    }
    uint32_t room = static_cast<uint32_t>(cap - spare - have);
    uint32_t step = n - have < room ? n - have : room;
    if (step > kPiece) step = kPiece;
    if (Read(block + have, step) != 0) break;
    have += step;
  }
  // On any failure the partial block is wiped and freed, and a read that stopped without a stored
  // error is recorded as kShortRead.
  if (error_ != 0 || have < n) {
    if (error_ == 0) Fail(kShortRead);
    SecureWipe(block, static_cast<size_t>(cap));
    HeapBlockFree(block);
    return nullptr;
  }
  for (uint32_t i = 0; i < spare; ++i) block[n + i] = 0;
  return block;
}

// ---- FilterStream ----

int32_t FilterStream::Attach(Stream* next) {
  if (next == nullptr) return kBadArgument;
  // The filter takes the mode and parameters of the stream below it.
  if (Open(next->GetMode(), next->GetParams()) != 0) {
    Close();
    return kAttachFailed;
  }
  next_ = next;
  return 0;
}

int32_t FilterStream::Close() {
  next_ = nullptr;
  return Stream::Close();
}

bool FilterStream::BeginRead(const void* buffer, uint32_t length) {
  if (CheckRead(buffer, length) != 0) return false;
  if (next_ == nullptr) {
    error_ = kNotReady;
    return false;
  }
  return true;
}

bool FilterStream::BeginReadInPlace(uint32_t most) {
  if (CheckReadInPlace(most) != 0) return false;
  if (next_ == nullptr) {
    error_ = kNotReady;
    return false;
  }
  return true;
}

bool FilterStream::BeginWrite(const void* buffer, uint32_t length) {
  if (CheckWrite(buffer, length) != 0) return false;
  if (next_ == nullptr) {
    error_ = kNotReady;
    return false;
  }
  return true;
}

// These only check and count; derived filters forward the bytes to next_.
int32_t FilterStream::Read(void* buffer, uint32_t length) {
  BeginRead(buffer, length);
  return error_;
}

int32_t FilterStream::Write(const void* buffer, uint32_t length) {
  BeginWrite(buffer, length);
  return error_;
}

// ---- ProgressStream ----

int32_t ProgressStream::Send(int32_t message, int32_t value) {
  // The callback's return becomes the stream's error, so a nonzero answer makes every later
  // transfer fail its checks.
  error_ = SendProgress(&callback_, message, value);
  return error_;
}

int32_t ProgressStream::Attach(Stream* next) {
  int32_t r = FilterStream::Attach(next);
  if (r != 0) {
    Close();
    return kAttachFailed;
  }
  callback_ = ProgressCallback();
  // The callback is copied from the attached stream's parameters, so they must give one before
  // Attach for anything to be reported.
  if (params_ != nullptr && params_->progress != nullptr) callback_ = *params_->progress;
  Send(100, 100);
  return 0;
}

int32_t ProgressStream::AfterTransfer(int32_t result) {
  error_ = result;
  if (result == 0) {
    // Without a progress total the byte count is measured against 100, and Percentage caps the
    // result at 100.
    uint32_t all = (params_ != nullptr && params_->progress_total != 0) ? params_->progress_total : 100;
    Send(102, static_cast<int32_t>(Percentage(total_, all)));
  }
  return error_;
}

int32_t ProgressStream::Read(void* buffer, uint32_t length) {
  if (!BeginRead(buffer, length)) return error_;
  return AfterTransfer(next_->Read(buffer, length));
}

int32_t ProgressStream::ReadInPlace(const unsigned char*& data, uint32_t most, uint32_t& got) {
  got = 0;
  if (!BeginReadInPlace(most)) return error_;
  int32_t r = next_->ReadInPlace(data, most, got);
  // A failure or an empty result is returned as it is, without counting or reporting.
  if (r != 0 || got == 0) return error_ = r;
  total_ += got;
  return AfterTransfer(0);
}

int32_t ProgressStream::Write(const void* buffer, uint32_t length) {
  if (!BeginWrite(buffer, length)) return error_;
  return AfterTransfer(next_->Write(buffer, length));
}

int32_t ProgressStream::Close() {
  // The closing message goes out only while open; the callback is then cleared so a later Close
  // sends nothing.
  if (mode_ != kModeClosed) Send(105, 0);
  callback_ = ProgressCallback();
  return FilterStream::Close();
}

}  // namespace qef

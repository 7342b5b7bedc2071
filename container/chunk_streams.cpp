/*
 * Stacks the container's content streams: ContentStream::SetUp checks the password check value,
 * keys both cipher chains and puts InflatingStream on top of DecryptingStream. Reading flows from
 * the file through DecryptingStream, which turns each length block and padded data run back into
 * one chunk, up into InflatingStream. Writing takes the reverse path, with DecryptingStream
 * collecting bytes up to its capacity before it encrypts them. Each stream keeps a chunk buffer
 * with a length, a position and a counter, which Attach, SetUpCiphers and Close reset.
 */
#include "container/chunk_streams.h"

#include <cstring>

#include "container/chunk_bytes.h"
#include "core/result.h"
#include "crypto/hash.h"

namespace qef {

using chunk_bytes::CopyFromChunks;
using chunk_bytes::FreeBlock;

// ---- DecryptingStream ----

DecryptingStream::~DecryptingStream() { FreeBlock(chunk_, capacity_); }

int32_t DecryptingStream::Attach(Stream* next, uint8_t cipher_id) {
  int32_t r = FilterStream::Attach(next);
  if (r != 0) return r;
  // Attach may run again, so the old buffer is freed here because its size followed the earlier
  // cipher; EnsureBuffer allocates a new one at the new capacity on first use.
  FreeBlock(chunk_, capacity_);
  cipher_id_ = cipher_id;
  block_size_ = BlockSize(cipher_id);
  capacity_ = block_size_ * 65536;
  chunk_length_ = position_ = counter_ = 0;
  return 0;
}

int32_t DecryptingStream::SetUpCiphers(const Text& password, const Value* vector) {
  int32_t r = data_chain_.Init(cipher_id_, GetMode(), password, vector);
  if (r == 0) r = length_chain_.Init(cipher_id_, GetMode(), password, vector);
  chunk_length_ = position_ = counter_ = 0;
  return r;
}

bool DecryptingStream::EnsureBuffer() {
  if (chunk_ == nullptr && capacity_ > 0) chunk_ = static_cast<unsigned char*>(HeapBlockAlloc(capacity_));
  return chunk_ != nullptr;
}

int32_t DecryptingStream::LoadChunk() {
  unsigned char block[16] = {};
  // The length block is read into a 16-byte array, so a cipher with a larger block, or with block
  // size 0, is refused before anything is read.
  if (block_size_ == 0 || block_size_ > sizeof block) return error_ = kUnsupported;
  int32_t r = next_->Read(block, block_size_);
  if (r == 0) r = length_chain_.Decrypt(block, block_size_);
  if (r != 0) return error_ = r;
  uint32_t n = LoadLe32(block);
  if (n > capacity_) return error_ = kCipherRefused;
  if (!EnsureBuffer()) return error_ = kOutOfMemory;
  // Rounds the data length up to whole blocks: with 8-byte blocks, n = 10 gives padded = 16, and
  // only the first 10 bytes are handed out.
  uint32_t padded = (n + block_size_ - 1) / block_size_ * block_size_;
  if (padded > capacity_) return error_ = kBadChunk;
  if (padded > 0) {
    r = next_->Read(chunk_, padded);
    if (r == 0) r = data_chain_.Decrypt(chunk_, padded);
    if (r != 0) return error_ = r;
  }
  chunk_length_ = n;
  position_ = 0;
  ++counter_;
  return 0;
}

int32_t DecryptingStream::Read(void* buffer, uint32_t length) {
  if (!BeginRead(buffer, length)) return error_;
  CopyFromChunks(static_cast<unsigned char*>(buffer), length, chunk_, position_, chunk_length_,
                 [this] { return LoadChunk(); });
  return error_;
}

int32_t DecryptingStream::Flush() {
  uint32_t p = position_;
  // The tail up to the next block boundary is zeroed: with p = 13 and 16-byte blocks, 3 zero bytes
  // pad the run to 16.
  uint32_t padded = (p + block_size_ - 1) / block_size_ * block_size_;
  std::memset(chunk_ + p, 0, padded - p);
  unsigned char block[16] = {};
  StoreLe32(block, p);
  int32_t r = data_chain_.Encrypt(chunk_, padded);
  if (r == 0) r = length_chain_.Encrypt(block, block_size_);
  if (r == 0) r = next_->Write(block, block_size_);
  if (r == 0 && padded > 0) r = next_->Write(chunk_, padded);
  // The buffer starts over whatever the outcome; a failure stays in error_ and later calls answer
  // it.
  position_ = 0;
  ++counter_;
  if (r != 0) error_ = r;
  return error_;
}

int32_t DecryptingStream::Write(const void* buffer, uint32_t length) {
  if (!BeginWrite(buffer, length)) return error_;
  if (!EnsureBuffer()) return error_ = kOutOfMemory;
  auto* in = static_cast<const unsigned char*>(buffer);
  while (length > 0) {
    uint32_t n = capacity_ - position_ < length ? capacity_ - position_ : length;
    std::memcpy(chunk_ + position_, in, n);
    position_ += n;
    in += n;
    length -= n;
    // A full buffer is flushed at once, so no chunk exceeds capacity, and only the last, partial
    // chunk waits for Close.
    if (position_ == capacity_ && Flush() != 0) return error_;
  }
  return error_;
}

int32_t DecryptingStream::Close() {
  int32_t r = 0;
  // Only a non-empty partial chunk is flushed, and only when no earlier error occurred, so an
  // empty buffer writes no chunk at all.
  if (IsWriting() && error_ == 0 && position_ > 0 && next_ != nullptr) r = Flush();
  chunk_length_ = position_ = 0;
  FilterStream::Close();
  return r;
}

// ---- InflatingStream: what reading and writing share ----

InflatingStream::~InflatingStream() {
  StopAhead();
  FreeRing();
  FreeBlock(raw_, kCompressedBound);
  FreeBlock(plain_, kMaxPlainChunk + 1);
}

int32_t InflatingStream::Attach(Stream* next, uint8_t setting) {
  if (setting > kMaxCompressionSetting) return kUnsupported;
  // Any failure of the base attach is answered as kNotReady, whatever code it gave.
  if (FilterStream::Attach(next) != 0) return kNotReady;
  setting_ = setting;
  chunk_ = nullptr;
  chunk_length_ = position_ = counter_ = 0;
  return 0;
}

int32_t InflatingStream::Close() {
  // Reading ahead stops before the ring is finished and the base stream closes.
  StopAhead();
  int32_t r = 0;
  if (IsWriting() && next_ != nullptr) r = FinishRing();
  chunk_ = nullptr;
  chunk_length_ = position_ = 0;
  FilterStream::Close();
  return r;
}

// ---- ContentStream ----

int32_t ContentStream::SetUp(Stream* file, const Text& password, const Value* vector, uint8_t cipher_id,
                             uint8_t setting) {
  int32_t r = FilterStream::Attach(file);
  if (r == 0 && decrypting_.Attach(file, cipher_id) != 0) r = kAttachFailed;
  if (r == 0 && !IsSupported(cipher_id)) r = kUnsupported;
  uint16_t check = 0;
  if (r == 0) r = PasswordCheckValue(password, check);
  if (r == 0) {
    // The password check value is compared before either cipher chain is keyed, so a
    // wrong password never decrypts anything.
    if (IsWriting()) {
      r = file->WriteU16(check);
    } else {
      uint16_t stored = 0;
      if (file->ReadU16(stored) != 0)
        r = kFailed;
      else if (stored != check)
        r = kWrongPassword;
    }
  }
  if (r == 0) r = decrypting_.SetUpCiphers(password, vector);
  if (r == 0) r = inflating_.Attach(&decrypting_, setting);
  // On failure, Close also releases the decrypting and inflating streams.
  if (r != 0) Close();
  return r;
}

int32_t ContentStream::Read(void* buffer, uint32_t length) {
  if (!BeginRead(buffer, length)) return error_;
  return error_ = inflating_.Read(buffer, length);
}

int32_t ContentStream::ReadInPlace(const unsigned char*& data, uint32_t most, uint32_t& got) {
  got = 0;
  if (!BeginReadInPlace(most)) return error_;
  error_ = inflating_.ReadInPlace(data, most, got);
  total_ += got;
  return error_;
}

int32_t ContentStream::Write(const void* buffer, uint32_t length) {
  if (!BeginWrite(buffer, length)) return error_;
  return error_ = inflating_.Write(buffer, length);
}

int32_t ContentStream::Close() {
  // The inflating stream closes first, so its last chunk reaches the decrypting stream before that
  // stream flushes; the inflating error wins over the decrypting one.
  int32_t r = inflating_.Close();
  int32_t d = decrypting_.Close();
  FilterStream::Close();
  return r != 0 ? r : d;
}

}  // namespace qef

// What is built on SHA-1, the same on every system; the digest itself comes from
// sha1_libcrypto.cpp or sha1_cng.cpp.
#include "crypto/hash.h"

#include <cstring>

#include "core/endian.h"
#include "core/heap.h"
#include "core/result.h"

namespace qef {

namespace {

// Hashed after the password without their terminating zero, which is why their lengths are taken
// as sizeof - 1.
const char kBlowfishLabel[] = "_Tidewell";
const char kAesLabel[] = "_KVN";

}  // namespace

Sha1Digest::~Sha1Digest() { SecureWipe(bytes_, sizeof(bytes_)); }

// A null second run adds nothing, so this gives the digest of the data alone.
int Sha1Digest::Hash(const void* data, uint32_t length) { return Hash(data, length, nullptr, 0); }

int Sha1Digest::Hash(const Text& text) { return Hash(text.Str(), static_cast<uint32_t>(text.GetLength()), nullptr, 0); }

Value Sha1Digest::ToBlob() const {
  Value blob;
  blob.SetBlob(bytes_, kSize);
  return blob;
}

int HashToBlob(const void* data, uint32_t length, Value& blob) {
  Sha1Digest digest;
  int r = digest.Hash(data, length);
  if (r == kOk) blob = digest.ToBlob();
  return r;
}

int PasswordCheckValue(const Text& password, uint16_t& check) {
  Sha1Digest digest;
  int r = digest.Hash(password);
  // Read low byte first: digest bytes 0x34 then 0x12 give a check value of 0x1234.
  if (r == kOk) check = LoadLe16(digest.GetBytes());
  return r;
}

CipherKey::~CipherKey() { SecureWipe(bytes, sizeof(bytes)); }

int DeriveCipherKey(const Text& password, uint32_t cipher_id, CipherKey& key) {
  const char* label = nullptr;
  uint32_t label_length = 0;
  // Only the low byte selects the cipher, so an id of 0x102 gives 2 and the AES label. Id 1 and
  // unknown ids return before hashing, which leaves the key untouched.
  switch (cipher_id & 0xFF) {
    case 0:
      label = kBlowfishLabel;
      label_length = sizeof(kBlowfishLabel) - 1;
      break;
    case 1: return kCipherUnavailable;
    case 2:
      label = kAesLabel;
      label_length = sizeof(kAesLabel) - 1;
      break;
    default: return kUnknownCipher;
  }
  Sha1Digest digest;
  int r = digest.Hash(password.Str(), static_cast<uint32_t>(password.GetLength()), label, label_length);
  // The key takes the first 16 of the 20 digest bytes, and the digest's destructor wipes all 20 on
  // return.
  if (r == kOk) std::memcpy(key.bytes, digest.GetBytes(), kCipherKeySize);
  return r;
}

}  // namespace qef

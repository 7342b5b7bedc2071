// SHA-1 through the system's CNG on Windows: the stub already loads bcrypt.dll for AES,
// so it links no digest code of its own (libcrypto's SHA-1 with its processor probe
// would take about 24 KiB of the stub's image).
//
// The algorithm provider is opened once for the process and kept to its end; each
// digest makes a hash object of its own, whose storage CNG keeps and frees.
#include "core/result.h"
#include "crypto/cng.h"
#include "crypto/hash.h"

namespace qef {

namespace {

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
BCRYPT_ALG_HANDLE g_sha1 = nullptr;

BOOL CALLBACK OpenSha1(PINIT_ONCE, PVOID, PVOID*) {
  const CngCalls* cng = Cng();
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (cng != nullptr && cng->open_algorithm(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) >= 0) g_sha1 = algorithm;
  return TRUE;
}

// Feeds a run of bytes to the hash; a run over 4 GiB cannot reach here (the lengths
// are 32-bit).
bool Feed(const CngCalls* cng, BCRYPT_HASH_HANDLE hash, const void* data, uint32_t length) {
  if (data == nullptr) return true;
  return cng->hash_data(hash, static_cast<PUCHAR>(const_cast<void*>(data)), length, 0) >= 0;
}

}  // namespace

int Sha1Digest::Hash(const void* first, uint32_t first_length, const void* second, uint32_t second_length) {
  InitOnceExecuteOnce(&g_once, OpenSha1, nullptr, nullptr);
  if (g_sha1 == nullptr) return kCipherRefused;
  const CngCalls* cng = Cng();
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (cng->create_hash(g_sha1, &hash, nullptr, 0, nullptr, 0, 0) < 0) return kCipherRefused;
  bool done = Feed(cng, hash, first, first_length) && Feed(cng, hash, second, second_length) &&
              cng->finish_hash(hash, bytes_, kSize, 0) >= 0;
  cng->destroy_hash(hash);
  return done ? kOk : kCipherRefused;
}

}  // namespace qef

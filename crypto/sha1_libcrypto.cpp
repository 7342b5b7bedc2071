// SHA-1 through libcrypto's low-level calls, for the builds that are not Windows'.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "core/heap.h"
#include "core/result.h"
#include "crypto/hash.h"

namespace qef {

int Sha1Digest::Hash(const void* first, uint32_t first_length, const void* second, uint32_t second_length) {
  SHA_CTX context;
  SHA1_Init(&context);
  if (first != nullptr) SHA1_Update(&context, first, first_length);
  if (second != nullptr) SHA1_Update(&context, second, second_length);
  SHA1_Final(bytes_, &context);
  SecureWipe(&context, sizeof(context));
  return kOk;
}

}  // namespace qef

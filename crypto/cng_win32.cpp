// Windows: loads the CNG calls of bcrypt.dll from System32, once per process.
#include "core/system_library.h"
#include "crypto/cng.h"

namespace qef {

namespace {

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
CngCalls g_calls;
bool g_complete = false;

template <typename Fn>
bool Take(HMODULE library, const char* name, Fn& out) {
  out = SystemFunction<Fn>(library, name);
  return out != nullptr;
}

// Answers TRUE even when a lookup fails, so the once-block counts as done and a missing library or
// export is never retried. The && chain stops at the first missing export and leaves the later
// pointers null, which is why g_complete gates every use of g_calls.
BOOL CALLBACK LoadCalls(PINIT_ONCE, PVOID, PVOID*) {
  HMODULE library = LoadSystemLibrary("bcrypt.dll");
  CngCalls& c = g_calls;
  g_complete = library != nullptr && Take(library, "BCryptOpenAlgorithmProvider", c.open_algorithm) &&
               Take(library, "BCryptCloseAlgorithmProvider", c.close_algorithm) &&
               Take(library, "BCryptSetProperty", c.set_property) &&
               Take(library, "BCryptGetProperty", c.get_property) &&
               Take(library, "BCryptGenerateSymmetricKey", c.generate_key) &&
               Take(library, "BCryptDestroyKey", c.destroy_key) && Take(library, "BCryptEncrypt", c.encrypt) &&
               Take(library, "BCryptDecrypt", c.decrypt) && Take(library, "BCryptGenRandom", c.gen_random) &&
               Take(library, "BCryptCreateHash", c.create_hash) && Take(library, "BCryptHashData", c.hash_data) &&
               Take(library, "BCryptFinishHash", c.finish_hash) && Take(library, "BCryptDestroyHash", c.destroy_hash);
  return TRUE;
}

}  // namespace

// Null unless bcrypt.dll and all thirteen exports were found. Concurrent first callers wait in
// InitOnceExecuteOnce until LoadCalls has finished, so g_complete is never read half-set.
const CngCalls* Cng() {
  InitOnceExecuteOnce(&g_once, LoadCalls, nullptr, nullptr);
  return g_complete ? &g_calls : nullptr;
}

}  // namespace qef

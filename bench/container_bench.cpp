// Extracting and writing a generated container of about 64 MiB (a mix of text-like and
// incompressible files in nested folders), for both ciphers and compression settings
// 1 and 0. Rates are of original bytes. QEF_BENCH_MIB=N in the environment makes it N
// MiB instead (the test suite runs it on 1, to see that it runs). Everything lives in
// a scratch folder of the process's own, removed at the end.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "container/engine.h"
#include "container/writer.h"
#include "fs/fs.h"

namespace {

namespace fsys = std::filesystem;

// Read once at start-up: an unset, zero or non-numeric QEF_BENCH_MIB falls back to 64, and the
// shift turns MiB into bytes, so QEF_BENCH_MIB=1 gives 1048576.
const size_t kTotal = [] {
  const char* mib = std::getenv("QEF_BENCH_MIB");
  size_t n = mib != nullptr ? std::strtoul(mib, nullptr, 10) : 64;
  return (n > 0 ? n : 64) << 20;
}();

// Built on the first call only: a leftover folder of the same process id is wiped and made anew,
// and the returned path ends in '/' so callers can append names directly.
std::string Scratch() {
  static std::string dir = [] {
    fsys::path p = fsys::temp_directory_path() / ("qef-container-bench-" + std::to_string(getpid()));
    fsys::remove_all(p);
    fsys::create_directories(p);
    return p.generic_string() + "/";
  }();
  return dir;
}

// kTotal bytes in 256 files: half text-like, half incompressible.
const std::string& Source() {
  // Built once per process: 256 files of kTotal/256 bytes each (262144 at 64 MiB, 4096 at 1 MiB)
  // spread over folders d0 to d7, with even-numbered files drawn from the 44-character phrase and
  // odd ones from the generator's top byte.
  static std::string root = [] {
    std::string r = Scratch() + "src/";
    // A fixed seed makes the content the same on every run.
    uint32_t x = 12345;
    for (int f = 0; f < 256; ++f) {
      std::string folder = r + "d" + std::to_string(f % 8) + "/";
      fsys::create_directories(folder);
      std::string data(kTotal / 256, '\0');
      for (size_t i = 0; i < data.size(); ++i) {
        x = x * 1103515245u + 12345u;
        data[i] =
            f % 2 == 0 ? "the quick brown fox jumps over the lazy dog\n"[(x >> 16) % 44] : static_cast<char>(x >> 24);
      }
      std::ofstream(folder + "f" + std::to_string(f) + ".bin", std::ios::binary) << data;
    }
    return r;
  }();
  return root;
}

// One container per cipher and setting pair, named like c2-1.qef, is written on first request and
// reused by every later extraction run, whatever its thread count.
std::string ContainerFor(uint8_t cipher, uint8_t setting) {
  std::string path = Scratch() + "c" + std::to_string(cipher) + "-" + std::to_string(setting) + ".qef";
  if (!fsys::exists(path)) {
    qef::PropertyList content;
    qef::CollectSources({qef::Text(Source().c_str())}, content, nullptr, nullptr);
    qef::PackOptions options;
    options.cipher_id = cipher;
    options.compression = setting;
    qef::WriteContainer(qef::Text(path.c_str()), qef::Text("bench password"), content, options);
  }
  return path;
}

void BM_Extract(benchmark::State& state) {
  auto cipher = static_cast<uint8_t>(state.range(0));
  auto setting = static_cast<uint8_t>(state.range(1));
  qef::ExtractOptions options;
  options.decode_threads = static_cast<int32_t>(state.range(2));
  std::string container = ContainerFor(cipher, setting);
  std::string target = Scratch() + "out/";
  for (auto _ : state) {
    // Clearing the previous output is left out of the timing, so each timed extraction starts from
    // an empty target.
    state.PauseTiming();
    fsys::remove_all(target);
    state.ResumeTiming();
    qef::ExtractEngine engine;
    int32_t r = qef::ExtractContainer(engine, qef::Text(container.c_str()), qef::Text("bench password"),
                                      qef::Text(target.c_str()), nullptr, &options);
    if (r != 0) state.SkipWithError("extraction failed");
  }
  // The rate counts original bytes, kTotal per iteration, not the container's size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

void BM_Write(benchmark::State& state) {
  qef::PropertyList content;
  // The content list is collected before the loop, so only the writing is timed; each iteration
  // overwrites the same written.qef.
  qef::CollectSources({qef::Text(Source().c_str())}, content, nullptr, nullptr);
  qef::PackOptions options;
  options.cipher_id = static_cast<uint8_t>(state.range(0));
  options.compression = static_cast<uint8_t>(state.range(1));
  std::string out = Scratch() + "written.qef";
  for (auto _ : state) {
    if (qef::WriteContainer(qef::Text(out.c_str()), qef::Text("bench password"), content, options) != 0)
      state.SkipWithError("writing failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

}  // namespace

// Eight runs: cipher 2 or 0, setting 1 or 0, one or two decode threads, timed by wall clock so
// work on other threads counts.
BENCHMARK(BM_Extract)->ArgsProduct({{2, 0}, {1, 0}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write)->ArgsProduct({{2, 0}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The error-code form keeps a failed removal from throwing at exit.
  fsys::remove_all(Scratch(), ignored);
  return 0;
}

// Parity throughput of fec::encode against a plain table-driven GF(2^8) multiply loop doing
// the same parity work, measured in one run. Prints MB/s of frame bytes and the ratio.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fec/coder.h"
#include "fec/cut.h"
#include "fec/gf.h"

namespace {

using raze::fec::BlockShape;

struct Geometry {
  uint32_t n, p, shard_size;
  std::size_t frame_bytes;  // a frame that cuts to exactly one block of this shape at 15 %
};
constexpr Geometry kGeometries[] = {{131, 20, 1146, 150000}, {221, 34, 1150, 221 * 1150}};
constexpr uint32_t kPercent = 15;

std::vector<uint8_t> frame_of(std::size_t size) {
  std::mt19937 rng(1);
  std::vector<uint8_t> f(size);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  return f;
}

// 64 KiB product table: the textbook byte-at-a-time coder.
const std::array<std::array<uint8_t, 256>, 256>& product_table() {
  static const auto table = [] {
    std::array<std::array<uint8_t, 256>, 256> t{};
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned b = 0; b < 256; ++b) {
        t[a][b] = raze::fec::gf::mul(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
      }
    }
    return t;
  }();
  return table;
}

void BM_FrameCut(benchmark::State& state) {
  const Geometry& g = kGeometries[state.range(0)];
  const auto frame = frame_of(g.frame_bytes);
  raze::fec::FrameCut cut;
  if (!raze::fec::encode_into(frame, kPercent, cut) || cut.block_count() != 1 ||
      cut.block(0).data != g.n || cut.block(0).parity != g.p ||
      cut.block(0).shard_size != g.shard_size) {
    state.SkipWithError("unexpected block shape");
    return;
  }
  for (auto _ : state) {
    raze::fec::encode_into(frame, kPercent, cut);
    benchmark::DoNotOptimize(cut.shard(0, g.n).data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

void BM_Encode(benchmark::State& state) {
  const Geometry& g = kGeometries[state.range(0)];
  const auto frame = frame_of(g.frame_bytes);
  for (auto _ : state) {
    auto blocks = raze::fec::encode(frame, kPercent);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

// Same cut (one copy plus padding) and same parity rows, multiplied byte by byte.
void BM_TableLoop(benchmark::State& state) {
  const Geometry& g = kGeometries[state.range(0)];
  const auto frame = frame_of(g.frame_bytes);
  const auto coder = raze::fec::codec(g.n, g.p);
  const auto& mul = product_table();
  const std::size_t z = g.shard_size;
  std::vector<uint8_t> data(std::size_t{g.n} * z);
  std::vector<uint8_t> parity(std::size_t{g.p} * z);
  for (auto _ : state) {
    std::copy(frame.begin(), frame.end(), data.begin());
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(frame.size()), data.end(), 0);
    std::fill(parity.begin(), parity.end(), 0);
    for (uint32_t i = 0; i < g.p; ++i) {
      const auto row = coder->row(g.n + i);
      uint8_t* out = parity.data() + i * z;
      for (uint32_t j = 0; j < g.n; ++j) {
        const auto& t = mul[row[j]];
        const uint8_t* in = data.data() + j * z;
        for (std::size_t b = 0; b < z; ++b) out[b] ^= t[in[b]];
      }
    }
    benchmark::DoNotOptimize(parity.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

// A cache miss: the matrix inversion and table expansion for one geometry.
void BM_BuildCoder(benchmark::State& state) {
  const Geometry& g = kGeometries[state.range(0)];
  for (auto _ : state) {
    auto coder = raze::fec::Coder::make(g.n, g.p);
    benchmark::DoNotOptimize(coder.get());
  }
}

BENCHMARK(BM_BuildCoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameCut)->Arg(0)->Arg(1);
BENCHMARK(BM_Encode)->Arg(0)->Arg(1);
BENCHMARK(BM_TableLoop)->Arg(0)->Arg(1);

// Keeps each run's bytes per second so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration) {
        rates[r.benchmark_name()] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (int g = 0; g < 2; ++g) {
    const std::string arg = "/" + std::to_string(g);
    const double cut = reporter.rates["BM_FrameCut" + arg];
    const double enc = reporter.rates["BM_Encode" + arg];
    const double loop = reporter.rates["BM_TableLoop" + arg];
    if (cut <= 0 || enc <= 0 || loop <= 0) continue;
    std::printf(
        "n=%u p=%u z=%u: encode_into %.0f MB/s, encode %.0f MB/s, table loop %.0f MB/s, "
        "ratio %.1fx (encode_into) %.1fx (encode)\n",
        kGeometries[g].n, kGeometries[g].p, kGeometries[g].shard_size, cut / 1e6, enc / 1e6,
        loop / 1e6, cut / loop, enc / loop);
  }
  return 0;
}

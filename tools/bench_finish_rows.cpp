// Gamma correction and dithering of stored rows: 1024-pixel rows, gamma
// 1.5, random dithering, a 16-bit mode (half noise on green).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/finish_rows.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "platform/pc.h"
#include "platform/settings.h"

namespace {

constexpr int32_t Width = 1024;
constexpr int32_t Height = 768;

void SetUpPicture(int16_t gamma, int16_t dithering) {
  // A quiet machine: extended memory at its default, no screen.
  pc::MachineSettings machine;
  machine.screen = "none";
  pc::Boot(machine);
  ResetModeTable();
  Settings = ViewerSettings{};
  Settings.mode = 8;  // 1024x768x16
  Settings.gamma = gamma;
  Settings.dithering = dithering;
  Geometry.resized_width = Width;
  Geometry.resized_height = Height;
  if (StoreOpen((Height + 1) * Width * 3) == 0) {
    std::fprintf(stderr, "no extended memory for the benchmark\n");
    std::exit(1);
  }
  for (int32_t r = 0; r < Height; ++r) {
    for (int32_t i = 0; i < Width * 3; ++i) RowBuffer[i] = static_cast<uint8_t>(r + i * 7);
    StoreWrite(r * Width * 3, RowBuffer, Width * 3);
  }
}

void Run(benchmark::State& state, int16_t gamma, int16_t dithering) {
  SetUpPicture(gamma, dithering);
  for (auto _ : state) {
    FinishRows(dithering, 0, Height);
    benchmark::ClobberMemory();
  }
  StoreClose();
  const double pixels = static_cast<double>(Width) * Height;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
  // Seconds per pixel, shown with an SI prefix (n = nanoseconds).
  state.counters["per_pixel"] = benchmark::Counter(
      pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FinishRowsGammaDither16(benchmark::State& state) { Run(state, 150, 1); }
void BM_FinishRowsDither16(benchmark::State& state) { Run(state, 100, 1); }
void BM_FinishRowsGammaOnly(benchmark::State& state) { Run(state, 150, 0); }

}  // namespace

BENCHMARK(BM_FinishRowsGammaDither16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishRowsDither16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishRowsGammaOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

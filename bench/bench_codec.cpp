// Codec speed on the 12-megapixel photo: JPEG decode and encode, PNG and WebP encode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_photo.h"
#include "gfx/codec.h"

namespace {

// The file's bytes and the picture decoded from them are each built once, on first use, and shared
// by the benchmarks below. Decoding is timed from the bytes in memory, encoding from the finished
// picture, so neither figure includes disk access.
const char* const kPhoto = bench::kPhotoPath;

// A file that can't be opened yields an empty vector, not an exception.
const std::vector<uint8_t>& photoBytes() {
  static const std::vector<uint8_t> kBytes = [] {
    std::ifstream f(kPhoto, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }();
  return kBytes;
}

const gfx::ImageRef& photo() {
  static const gfx::ImageRef kPicture = gfx::codec::decode(photoBytes(), kPhoto).image;
  return kPicture;
}

void BM_JpegDecode(benchmark::State& state) {
  const auto& bytes = photoBytes();
  for (auto _ : state) {
    auto d = gfx::codec::decode(bytes, "photo");
    if (!d) state.SkipWithError(d.message.c_str());
    benchmark::DoNotOptimize(d.image);
  }
  // Counts compressed input, so the reported rate is JPEG bytes per second, not pixel bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The meaning of `quality` depends on the format: the callers pass 92 for JPEG and 80 for WebP,
// but a compression level, 1 or 6, for PNG.
void encodeBench(benchmark::State& state, gfx::codec::Format f, int quality) {
  const auto& img = photo();
  if (!img) {
    state.SkipWithError("test photo missing");
    return;
  }
  size_t size = 0;
  for (auto _ : state) {
    auto out = gfx::codec::encode(*img, f, quality);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Uses the last run's size in decimal megabytes: 4,200,000 bytes reads "4.20 MB out".
  char label[32];
  std::snprintf(label, sizeof label, "%.2f MB out", double(size) / 1e6);
  state.SetLabel(label);
}

void BM_JpegEncodeQ92(benchmark::State& s) { encodeBench(s, gfx::codec::Format::Jpeg, 92); }
void BM_PngEncodeLevel1(benchmark::State& s) { encodeBench(s, gfx::codec::Format::Png, 1); }
void BM_PngEncodeLevel6(benchmark::State& s) { encodeBench(s, gfx::codec::Format::Png, 6); }
void BM_WebPEncodeQ80(benchmark::State& s) { encodeBench(s, gfx::codec::Format::WebP, 80); }

}  // namespace

BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegEncodeQ92)->Unit(benchmark::kMillisecond)->UseRealTime();
// Iterations(3) fixes the run count, replacing the library's own search for one.
BENCHMARK(BM_PngEncodeLevel1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PngEncodeLevel6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WebPEncodeQ80)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();

// The DIB holder on a 4,000 x 3,000 24-bit image against QImage on the same
// pixels (Format_RGB888): a quarter turn, an enlargement to 8,000 x 6,000 by
// pixel replication, and the .bmp file written and read back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <QTransform>
#include <cstring>
#include <string>

#include "mfc/standard/standard.h"

namespace {

// Three pairs of benchmarks do the same job with CExDIB and with QImage: rotate, double in size,
// and save and reload as .bmp. Source() generates the bitmap once and SourceImage() derives the Qt
// image from it, so both sides start from the same bytes. Rotation and resizing of the CExDIB run
// on copies, because Source() is shared by the whole run.
constexpr int kW = 4000, kH = 3000;

CExDIB& Source() {
  static CExDIB dib = [] {
    CExDIB d;
    d.CreateEmptyDIB(24, kW, kH);
    auto* p = static_cast<BYTE*>(GlobalLock(d.GetHandle()));
    BYTE* bits = CExDIB::FindDIBBits(p);
    // i * 31 alone would repeat every 256 bytes; the shifted term makes the pattern drift, so byte
    // 0 gets 0 but byte 4096 gets 0 + 1 = 1.
    for (size_t i = 0; i < AfxDibRowBytes(kW, 24) * kH; ++i) bits[i] = static_cast<BYTE>(i * 31 + (i >> 12));
    GlobalUnlock(d.GetHandle());
    return d;
  }();
  return dib;
}

QImage& SourceImage() {
  static QImage img = [] {
    QImage q(kW, kH, QImage::Format_RGB888);
    auto* p = static_cast<BYTE*>(GlobalLock(Source().GetHandle()));
    const BYTE* bits = CExDIB::FindDIBBits(p);
    for (int y = 0; y < kH; ++y) memcpy(q.scanLine(kH - 1 - y), bits + static_cast<size_t>(y) * AfxDibRowBytes(kW, 24), kW * 3);
    GlobalUnlock(Source().GetHandle());
    return q;
  }();
  return img;
}

std::string TempPath(const char* name) { return std::string("/tmp/corvane_dib_bench_") + std::to_string(getpid()) + name; }

void BM_ExDibRotate90(benchmark::State& state) {
  CExDIB dib(Source());
  for (auto _ : state) benchmark::DoNotOptimize(dib.Rotate(90, FALSE, FALSE));
}
BENCHMARK(BM_ExDibRotate90)->Unit(benchmark::kMillisecond);

void BM_QImageRotate90(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SourceImage().transformed(QTransform().rotate(90)));
}
BENCHMARK(BM_QImageRotate90)->Unit(benchmark::kMillisecond);

void BM_ExDibResizeDouble(benchmark::State& state) {
  for (auto _ : state) {
    // Each pass must start from a 4,000 x 3,000 bitmap, so a fresh copy is made, and later
    // emptied, with the clock stopped.
    state.PauseTiming();
    CExDIB dib(Source());
    state.ResumeTiming();
    benchmark::DoNotOptimize(dib.ResizeDIB(2 * kW, 2 * kH));
    state.PauseTiming();
    dib.Empty();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExDibResizeDouble)->Unit(benchmark::kMillisecond);

void BM_QImageScaledDouble(benchmark::State& state) {
  // FastTransformation takes the nearest source pixel without smoothing; at a factor of exactly 2
  // that repeats each pixel as a 2 x 2 block.
  for (auto _ : state)
    benchmark::DoNotOptimize(SourceImage().scaled(2 * kW, 2 * kH, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
BENCHMARK(BM_QImageScaledDouble)->Unit(benchmark::kMillisecond);

void BM_ExDibWriteRead(benchmark::State& state) {
  std::string path = TempPath("_ours.bmp");
  for (auto _ : state) {
    Source().Write(path.c_str());
    CExDIB back;
    benchmark::DoNotOptimize(back.Read(path.c_str()));
  }
  unlink(path.c_str());
}
BENCHMARK(BM_ExDibWriteRead)->Unit(benchmark::kMillisecond);

void BM_QImageSaveLoadBmp(benchmark::State& state) {
  std::string path = TempPath("_qt.bmp");
  for (auto _ : state) {
    SourceImage().save(QString::fromStdString(path), "BMP");
    QImage back;
    benchmark::DoNotOptimize(back.load(QString::fromStdString(path), "BMP"));
  }
  unlink(path.c_str());
}
BENCHMARK(BM_QImageSaveLoadBmp)->Unit(benchmark::kMillisecond);

}  // namespace

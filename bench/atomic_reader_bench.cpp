// Reader::ReadLine over 1 MB files against std::getline and the same
// UTF-8 to UTF-16 conversion.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

namespace {

// Times reading a generated text file line by line into UTF-16, with the Atomic reader on UTF-8
// and UTF-16 input and with std::getline plus an explicit conversion. Each benchmark starts the
// library, writes its own file, opens and reads it to the end once per iteration, and removes it
// after the loop. Summing the line lengths keeps the reads from being optimised away.
struct Environment {
  Environment() { Atomic::InitEnvironment(nullptr, Atomic::Environment_Private); }
  ~Environment() { Atomic::TermEnvironment(); }
};

// A 1 MB file of lines of 20 to 80 characters, mixed ASCII and two- and
// three-byte sequences; UTF-8 or UTF-16LE.
std::string MakeFile(bool utf16) {
  // The process id keeps two runs at the same time from overwriting each other's file.
  std::string path = std::string("/tmp/atomic_reader_bench_") + std::to_string(getpid()) + (utf16 ? ".u16" : ".u8");
  std::string text;
  const char* words[] = {"alpha ", "B\xC3\xA9ta ", "gamma ", "\xE2\x82\xAC" "uro ", "delta "};
  for (int line = 0; text.size() < (1u << 20); line++) {
    // Lines hold 3 to 12 words, and starting at a different word each time varies where the
    // multi-byte characters fall.
    for (int w = 0; w < 3 + line % 10; w++) text += words[(line + w) % 5];
    text += "\n";
  }
  std::ofstream out(path, std::ios::binary);
  if (!utf16) {
    out << text;
  } else {
    Atomic::String* s = Atomic::String::FromUTF8(text.c_str());
    // Length counts 16-bit units, hence the doubling. Five words take 31 bytes in UTF-8 but 28
    // units, or 56 bytes, here, so the UTF-16 file is the larger one. No byte order mark is
    // written.
    out.write(reinterpret_cast<const char*>(s->GetChars()), static_cast<std::streamsize>(s->Length()) * 2);
    delete s;
  }
  return path;
}

void ReadLines(benchmark::State& state, bool utf16) {
  Environment env;
  std::string path = MakeFile(utf16);
  Atomic::String* name = Atomic::String::FromUTF8(path.c_str());
  Atomic::IO::File file(name);
  for (auto _ : state) {
    Atomic::IO::Reader* r = Atomic::IO::Reader::ReadFile(&file);
    size_t units = 0;
    // A null line ends the file; each line returned belongs to the caller.
    while (Atomic::String* line = r->ReadLine()) {
      units += line->Length();
      delete line;
    }
    delete r;
    benchmark::DoNotOptimize(units);
  }
  unlink(path.c_str());
}

void BM_ReadLineUtf8(benchmark::State& state) { ReadLines(state, false); }
void BM_ReadLineUtf16(benchmark::State& state) { ReadLines(state, true); }

void BM_ReadLine_getline(benchmark::State& state) {
  Environment env;
  std::string path = MakeFile(false);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t units = 0;
    while (std::getline(in, line)) {
      // The first call only measures, so the string is allocated once at its exact size.
      uint32_t n = Atomic::Utf8ToWideLength(line.data(), static_cast<uint32_t>(line.size()));
      std::u16string wide(n, u'\0');
      if (n > 0) Atomic::Utf8ToWide(line.data(), static_cast<uint32_t>(line.size()), wide.data(), n);
      units += wide.size();
    }
    benchmark::DoNotOptimize(units);
  }
  unlink(path.c_str());
}

}  // namespace

BENCHMARK(BM_ReadLineUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLineUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLine_getline)->Unit(benchmark::kMillisecond);

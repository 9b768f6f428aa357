// The "$N" formatter against snprintf, and StringBuffer against std::u16string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

namespace {

// Times building one short formatted string and joining 10,000 small ones, each with the Atomic
// classes and with a standard counterpart. Every benchmark first creates an Environment, which
// starts the library; as the first local it is destroyed last, after the other locals. Patterns
// and parts are prepared before the loops, so only formatting or appending is measured.
struct Environment {
  Environment() { Atomic::InitEnvironment(nullptr, Atomic::Environment_Private); }
  ~Environment() { Atomic::TermEnvironment(); }
};

void BM_Format(benchmark::State& state) {
  Environment env;
  Atomic::String* pattern = Atomic::String::FromStatic(u"$0 rows in $[8]1 s ($[08x]2)");
  for (auto _ : state) {
    // Each type tag is followed by its value, and FormatArg_End closes the list.
    Atomic::String* s = Atomic::String::Format(pattern, Atomic::FormatArg_Int32, 12345, Atomic::FormatArg_Double,
                                               1.25, Atomic::FormatArg_UInt32, 0xBEEFu, Atomic::FormatArg_End);
    benchmark::DoNotOptimize(s);
    delete s;
  }
}

void BM_Format_snprintf(benchmark::State& state) {
  Environment env;
  for (auto _ : state) {
    char text[80];
    std::snprintf(text, sizeof text, "%d rows in %8f s (%08x)", 12345, 1.25, 0xBEEFu);
    // The result, "12345 rows in 1.250000 s (0000beef)", has 35 characters and fits in text;
    // converting it makes both variants end with an Atomic::String.
    Atomic::String* s = Atomic::String::FromUTF8(text);
    benchmark::DoNotOptimize(s);
    delete s;
  }
}

void BM_StringBufferAppend(benchmark::State& state) {
  Environment env;
  std::vector<Atomic::String*> parts;
  for (int i = 0; i < 10000; i++) parts.push_back(Atomic::String::FromStatic(i % 2 ? u"alpha" : u"be"));
  for (auto _ : state) {
    // A new buffer per iteration keeps its growth in the measurement: 5,000 times 5 plus 5,000
    // times 2 units, 35,000 in all.
    Atomic::StringBuffer b;
    for (Atomic::String* p : parts) b.Append(p);
    benchmark::DoNotOptimize(b.Length());
  }
}

void BM_StringBufferAppend_u16string(benchmark::State& state) {
  Environment env;
  std::vector<Atomic::String*> parts;
  for (int i = 0; i < 10000; i++) parts.push_back(Atomic::String::FromStatic(i % 2 ? u"alpha" : u"be"));
  for (auto _ : state) {
    std::u16string b;
    for (Atomic::String* p : parts) b.append(p->GetChars(), p->Length());
    benchmark::DoNotOptimize(b.data());
  }
}

}  // namespace

BENCHMARK(BM_Format);
BENCHMARK(BM_Format_snprintf);
BENCHMARK(BM_StringBufferAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringBufferAppend_u16string)->Unit(benchmark::kMicrosecond);

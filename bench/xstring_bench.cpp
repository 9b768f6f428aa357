// The explorer string library's two hot calls: the message formatter on a
// typical kernel message against std::format building the same text and
// turning it into UTF-16, and a cached string resource against a lookup in
// an unordered_map of ready strings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "explorer/kernel/xstring/xstring.h"

namespace {

void BM_XStringFormat(benchmark::State& state) {
  IXString* user = NewXStringStatic(u"DBA");
  IXString* db = NewXStringStatic(u"mydb");
  for (auto _ : state) {
    IXString* s = XStringFormat(u"%u %@@%@", 3, user, db);
    LPOLESTR w = nullptr;
    s->GetUnicodeString(&w);
    benchmark::DoNotOptimize(w);
    s->Release();
  }
  user->Release();
  db->Release();
}
BENCHMARK(BM_XStringFormat);

void BM_SnprintfUtf16(benchmark::State& state) {
  std::string user = "DBA", db = "mydb";
  for (auto _ : state) {
    char buf[64];
    int n = snprintf(buf, sizeof buf, "%u %s@%s", 3u, user.c_str(), db.c_str());
    std::u16string w = AfxUtf16FromUtf8(std::string_view(buf, static_cast<size_t>(n)));
    benchmark::DoNotOptimize(w.data());
  }
}
BENCHMARK(BM_SnprintfUtf16);

char g_moduleTag;
HINSTANCE module() { return reinterpret_cast<HINSTANCE>(&g_moduleTag); }
AfxResource g_text(module(), RT_STRING, 124, "Refreshing the tables of %s");

void BM_LoadXStringCached(benchmark::State& state) {
  LoadXString(module(), 124)->Release();
  for (auto _ : state) {
    IXString* s = LoadXString(module(), 124);
    benchmark::DoNotOptimize(s);
    s->Release();
  }
}
BENCHMARK(BM_LoadXStringCached);

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<unsigned, std::u16string> table;
  for (unsigned id = 100; id < 200; ++id) table.emplace(id, u"Refreshing the tables of %s");
  for (auto _ : state) {
    auto it = table.find(124);
    benchmark::DoNotOptimize(it->second.data());
  }
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace

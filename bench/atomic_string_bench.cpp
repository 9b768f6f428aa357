// Atomic::String's conversions, search and comparison against std::u16string
// over the same conversion loop, and the keyed lock against std::mutex.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

namespace {

// Times Atomic::String's conversions, search and case-blind comparison beside std::u16string code
// doing the same work, and a keyed lock beside std::mutex. The inputs come from one generator of
// mixed one-, two- and three-byte UTF-8 and are built before the timed loops. The benchmarks that
// use the library hold an Environment for their whole run, since it starts and stops the library.
struct Environment {
  Environment() { Atomic::InitEnvironment(nullptr, Atomic::Environment_Private); }
  ~Environment() { Atomic::TermEnvironment(); }
};

// Repeats the words past the wanted size, cuts, then drops trailing bytes until the last one is
// ASCII, so no character is left split. Text(8) cuts after the first byte of the accented letter
// and returns the 7 bytes "alpha B". The result may therefore be shorter than asked. bytes must be
// at least 1, as back() needs a character; the leading "a" stops the loop.
std::string Text(size_t bytes) {
  std::string s;
  const char* words[] = {"alpha ", "B\xC3\xA9ta ", "gamma ", "\xE2\x82\xAC" "uro ", "delta "};
  for (size_t i = 0; s.size() < bytes; i++) s += words[i % 5];
  s.resize(bytes);
  while ((static_cast<unsigned char>(s.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(s.back()) >= 0xC0)
    s.pop_back();
  return s;
}

void BM_FromUTF8(benchmark::State& state) {
  Environment env;
  std::string text = Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Atomic::String* s = Atomic::String::FromUTF8(text.c_str());
    benchmark::DoNotOptimize(s);
    delete s;
  }
}

void BM_FromUTF8_u16string(benchmark::State& state) {
  Environment env;
  std::string text = Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Measures first, then converts into a string of that size, so the text is walked twice per
    // iteration.
    uint32_t n = Atomic::Utf8ToWideLength(text.c_str(), Atomic::WholeText);
    std::u16string s(n, u'\0');
    Atomic::Utf8ToWide(text.c_str(), Atomic::WholeText, s.data(), n);
    benchmark::DoNotOptimize(s.data());
  }
}

void BM_ToUTF8(benchmark::State& state) {
  Environment env;
  std::string text = Text(static_cast<size_t>(state.range(0)));
  Atomic::String* s = Atomic::String::FromUTF8(text.c_str());
  for (auto _ : state) {
    char* u8 = s->ToUTF8();
    benchmark::DoNotOptimize(u8);
    // The buffer from ToUTF8 is the caller's and goes back through the library's own Free, not
    // delete.
    Atomic::Free(u8);
  }
}

void BM_ToUTF8_u16string(benchmark::State& state) {
  Environment env;
  std::string text = Text(static_cast<size_t>(state.range(0)));
  Atomic::String* s = Atomic::String::FromUTF8(text.c_str());
  std::u16string w(s->GetChars());
  for (auto _ : state) {
    uint32_t n = Atomic::WideToUtf8Length(w.c_str(), Atomic::WholeText);
    std::string u8(n, '\0');
    Atomic::WideToUtf8(w.c_str(), Atomic::WholeText, u8.data(), n);
    benchmark::DoNotOptimize(u8.data());
  }
}

void BM_IndexOf(benchmark::State& state) {
  Environment env;
  // No word in the text contains an "n", so the only match is at the very end and the whole text
  // is searched.
  Atomic::String* s = Atomic::String::FromUTF8((Text(10000) + "needle").c_str());
  for (auto _ : state) benchmark::DoNotOptimize(s->IndexOf(u"needle"));
}

void BM_IndexOf_u16string(benchmark::State& state) {
  Environment env;
  Atomic::String* s = Atomic::String::FromUTF8((Text(10000) + "needle").c_str());
  std::u16string w(s->GetChars());
  for (auto _ : state) benchmark::DoNotOptimize(w.find(u"needle"));
}

void BM_EqualsIgnoreCase(benchmark::State& state) {
  Environment env;
  std::string text = Text(100);
  Atomic::String* a = Atomic::String::FromUTF8(text.c_str());
  // Only ASCII letters change, 'a' (97) to 'A' (65); bytes of multi-byte characters lie outside
  // the range. The two strings thus differ in case alone, and the comparison must run to the end.
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  Atomic::String* b = Atomic::String::FromUTF8(text.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(a->EqualsIgnoreCase(b));
}

void BM_EqualsIgnoreCase_u16string(benchmark::State& state) {
  Environment env;
  std::string text = Text(100);
  Atomic::String* a = Atomic::String::FromUTF8(text.c_str());
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  Atomic::String* b = Atomic::String::FromUTF8(text.c_str());
  std::u16string x(a->GetChars()), y(b->GetChars());
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (auto _ : state) {
    // Unequal lengths must fail first, because the loop indexes y by x's size.
    bool same = x.size() == y.size();
    for (size_t i = 0; same && i < x.size(); i++) same = fold(x[i]) == fold(y[i]);
    benchmark::DoNotOptimize(same);
  }
}

void BM_LockKey(benchmark::State& state) {
  Environment env;
  int key = 0;
  for (auto _ : state) {
    // The lock is chosen by the address of key. One thread takes and releases it, so this is the
    // cost without contention.
    Atomic::LockKey(&key);
    Atomic::UnlockKey(&key);
  }
}

void BM_LockKey_mutex(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}

}  // namespace

// The arguments are text sizes in bytes, read through state.range(0).
BENCHMARK(BM_FromUTF8)->Arg(100)->Arg(10000);
BENCHMARK(BM_FromUTF8_u16string)->Arg(100)->Arg(10000);
BENCHMARK(BM_ToUTF8)->Arg(100)->Arg(10000);
BENCHMARK(BM_ToUTF8_u16string)->Arg(100)->Arg(10000);
BENCHMARK(BM_IndexOf);
BENCHMARK(BM_IndexOf_u16string);
BENCHMARK(BM_EqualsIgnoreCase);
BENCHMARK(BM_EqualsIgnoreCase_u16string);
BENCHMARK(BM_LockKey);
BENCHMARK(BM_LockKey_mutex);

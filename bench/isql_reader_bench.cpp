// The console's statement reader over a 50 MB script of INSERT statements
// (quoted literals, comments, a few multi-line statements) read from a file,
// against a loop that only cuts the same text at line ends after ';'.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/isql/isql.h"

namespace {

// Both benchmarks read this one script. The static initialiser builds it on the first call, later
// calls return the stored path, and the process id in the name keeps runs at the same time apart.
const std::string& ScriptPath() {
  static std::string path = [] {
    std::string p = "/tmp/isql_reader_bench." + std::to_string(getpid()) + ".sql";
    std::string text;
    // The loop stops after the first round that passes 50 MiB, so the text ends slightly above
    // that. The 2 MiB of headroom takes the overshoot without a reallocation.
    text.reserve(52u << 20);
    for (int i = 0; text.size() < (50u << 20); ++i) {
      if (i % 50 == 0) text += "-- batch " + std::to_string(i) + "\n";
      // Rounds 0, 97, 194 and so on give a statement over three lines. Semicolons inside literals
      // never end a line, so cutting at line ends still finds the true end of each statement.
      if (i % 97 == 0) {
        text += "insert into orders (id, note)\n  /* spread over lines */ values (" + std::to_string(i) +
                ",\n  'multi; line ''quoted''');\n";
      } else {
        text += "insert into orders (id, name, note) values (" + std::to_string(i) +
                ", 'customer name', 'it''s a note; with a semicolon');\n";
      }
    }
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_ReadStatement(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  gConsole.echo = false;
  gConsole.outFd = open("/dev/null", O_WRONLY);
  int64_t statements = 0;
  for (auto _ : state) {
    // A new input for every pass starts at the top of the script with no text left from the pass
    // before.
    auto* in = new ConsoleInput;
    in->fd = open(ScriptPath().c_str(), O_RDONLY);
    while (ReadStatement(nullptr, in)) statements += CurrentStatement().empty() ? 0 : 1;
    close(in->fd);
    delete in;
  }
  // Pending console output has to go out while outFd is still open.
  ConsoleFlush();
  close(gConsole.outFd);
  state.counters["statements"] = static_cast<double>(statements);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(50u << 20));
}
BENCHMARK(BM_ReadStatement)->Unit(benchmark::kMillisecond);

// The anchor: cuts at every line end that follows a ';' (memchr), copying
// each statement out as the reader does.
void BM_CutAtLineEnds(benchmark::State& state) {
  int64_t statements = 0;
  for (auto _ : state) {
    int fd = open(ScriptPath().c_str(), O_RDONLY);
    static char buffer[65536];
    std::string current, statement;
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      const char* p = buffer;
      const char* end = buffer + n;
      while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) {
          // No line end in the rest of the buffer: the partial line waits in current and the next
          // read continues it.
          current.append(p, static_cast<size_t>(end - p));
          break;
        }
        current.append(p, static_cast<size_t>(nl - p));
        if (!current.empty() && current.back() == ';') {
          statement.assign(current);
          ++statements;
          current.clear();
        } else {
          // The line goes on to the next one, so the line end that memchr cut off is put back. A
          // three-line insert thus keeps its two inner line breaks.
          current.push_back('\n');
        }
        p = nl + 1;
      }
    }
    close(fd);
    benchmark::DoNotOptimize(statement);
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(50u << 20));
}
BENCHMARK(BM_CutAtLineEnds)->Unit(benchmark::kMillisecond);

}  // namespace

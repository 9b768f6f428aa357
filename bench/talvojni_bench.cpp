// talvojni: a log line through putToLog (the file opened, written and
// closed per line) against fopen/fputs/fclose of the same line.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "talvo/jni/talvojni.h"

namespace {

struct LogDir {
  std::string dir;
  LogDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvobench.XXXXXX").string();
    dir = mkdtemp(pattern.data());
    mkdir((dir + "/LOG").c_str(), 0700);
  }
  ~LogDir() { std::filesystem::remove_all(dir); }
};

void BM_PutToLog(benchmark::State& state) {
  LogDir d;
  initLog(d.dir.c_str());
  for (auto _ : state) putToLog("JAVASTRING, getBuffer(), No object to get.");
}
BENCHMARK(BM_PutToLog);

void BM_FopenFputsFclose(benchmark::State& state) {
  LogDir d;
  std::string path = d.dir + "/LOG/anchor.log";
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "a");
    std::fputs("ERROR:JAVASTRING, getBuffer(), No object to get.\n", f);
    std::fclose(f);
  }
}
BENCHMARK(BM_FopenFputsFclose);

}  // namespace

// The ini file model: load, change one key and write a 2,000-line
// corvane.ini against a getline loop over pairs; the durable save beside it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

namespace {

struct Environment {
  Environment() { Atomic::InitEnvironment(nullptr, Atomic::Environment_Private); }
  ~Environment() { Atomic::TermEnvironment(); }
};

std::string MakeFile() {
  std::string path = "/tmp/ini_bench_" + std::to_string(getpid()) + ".ini";
  std::ofstream out(path, std::ios::binary);
  for (int s = 0; s < 50; s++) {
    out << "[Connection C" << s << "]\r\n";
    for (int k = 0; k < 38; k++) out << "Key" << k << "=value number " << s * 100 + k << "\r\n";
    out << "; a comment\r\n\r\n";
  }
  return path;
}

void BM_IniLoadChangeWrite(benchmark::State& state) {
  Environment env;
  std::string path = MakeFile();
  Atomic::String* name = Atomic::String::FromUTF8(path.c_str());
  Atomic::IO::File file(name);
  for (auto _ : state) {
    Atomic::Ini::IniFile ini(&file);
    ini.SetString(u"Connection C25", u"Key7", u"changed");
    // The bytes Save writes, written without the new file, flush and rename.
    Atomic::IO::ByteArrayOutputStream text;
    Atomic::IO::Writer* w = Atomic::IO::Writer::WriteStream(&text, ini.GetTextFormat());
    ini.Write(w);
    delete w;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
  }
  unlink(path.c_str());
}

void BM_IniLoadChangeWrite_getline(benchmark::State& state) {
  std::string path = MakeFile();
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::string>> lines;
    {
      std::ifstream in(path, std::ios::binary);
      for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) lines.emplace_back(line, std::string());
        else lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
      }
    }
    for (auto& [k, v] : lines) {
      if (k == "Key7" && v.rfind("value number 2507", 0) == 0) v = "changed";
    }
    std::ofstream out(path, std::ios::binary);
    for (auto& [k, v] : lines) out << k << (v.empty() ? "" : "=") << v << "\n";
  }
  unlink(path.c_str());
}

void BM_IniLoadChangeSave(benchmark::State& state) {
  Environment env;
  std::string path = MakeFile();
  Atomic::String* name = Atomic::String::FromUTF8(path.c_str());
  Atomic::IO::File file(name);
  for (auto _ : state) {
    Atomic::Ini::IniFile ini(&file);
    ini.SetString(u"Connection C25", u"Key7", u"changed");
    ini.Save();
  }
  unlink(path.c_str());
}

}  // namespace

BENCHMARK(BM_IniLoadChangeWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniLoadChangeWrite_getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniLoadChangeSave)->Unit(benchmark::kMillisecond);

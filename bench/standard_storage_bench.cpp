// Storage objects: save and load of a 64 MB document (a byte array and
// 1,000,000 short strings) through CStorageObject (worker thread, waiting GUI
// loop, new file renamed over the target) against the same CArchive work on
// the calling thread into a file in the same folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mfc/standard/standard.h"

namespace {

// Times saving and loading one large in-memory document, once through CStorageObject and once
// through a plain CFile and CArchive pair. Both routes end in IO_Archive, which picks its
// direction from the archive, so they move the same data in the same order. The benchmarks share
// the single document from Doc() and set its dirty flag before calling the storage object: true
// ahead of a save, false ahead of a load. Combined and separate save and load timings are taken,
// and each benchmark unlinks its own temporary file at the end.
struct Document final : CStoragedObjectA {
  std::vector<BYTE> bytes = std::vector<BYTE>(48u << 20, 0x5A);
  std::vector<CString> strings;
  Document() {
    strings.reserve(1000000);
    // From row 100000 on, a string such as "row 123456 text" has 15 characters, so the million
    // strings add roughly 15 MB to the 48 MiB of bytes.
    for (int i = 0; i < 1000000; ++i) strings.emplace_back(("row " + std::to_string(i) + " text").c_str());
  }
  bool IO_Archive(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
      for (const CString& s : strings) ar << s;
    } else {
      // No sizes are stored in the archive. Loading relies on both vectors already having the
      // lengths they had when saved, and on the same order: bytes first, then strings.
      ar.Read(bytes.data(), static_cast<UINT>(bytes.size()));
      for (CString& s : strings) ar >> s;
    }
    return true;
  }
  // Saves write a modified document; loads replace an unmodified one (no
  // save-changes question).
  bool IsModified() override { return dirty; }
  bool dirty = true;
  CString GetDefaultFileName() override { return "doc.prj"; }
  CString GetDefaultFolder() override { return "/tmp"; }
  CString GetSaveChangesQuestion() override { return "?"; }
  CString GetDefaultExt() override { return "prj"; }
  CString GetFileFilter() override { return ""; }
  CString GetSaveErrorTitle() override { return "save"; }
  CString GetLoadErrorTitle() override { return "load"; }
  CString GetDisplayName() override { return "doc"; }
  CWnd* GetParentWnd() override { return nullptr; }
};

// Built on the first call and kept until the process exits, so the strings are made once. Loads
// overwrite it with the values that were saved, which leaves it fit for the next benchmark.
Document& Doc() {
  static Document d;
  return d;
}

// The process id keeps parallel runs apart, and the suffix keeps the benchmarks within one run
// apart.
std::string Path(const char* name) { return "/tmp/corvane_storage_bench_" + std::to_string(getpid()) + name; }

void BM_StorageObjectSaveLoad(benchmark::State& state) {
  AfxWinInit();
  std::string path = Path("_ours.prj");
  CStorageObject storage(&Doc(), path.c_str());
  for (auto _ : state) {
    Doc().dirty = true;
    bool saved = storage.Save();
    Doc().dirty = false;
    if (!saved || !storage.LoadFromFile(path.c_str())) state.SkipWithError("storage failed");
  }
  unlink(path.c_str());
}
// Wall-clock time is what counts here: CPU time of the calling thread would leave out work done on
// the worker thread.
BENCHMARK(BM_StorageObjectSaveLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiveOnTheCallingThread(benchmark::State& state) {
  std::string path = Path("_plain.prj");
  for (auto _ : state) {
    {
      CFile f(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
      CArchive ar(&f, CArchive::store, 4096);
      Doc().IO_Archive(ar);
      // Close empties the archive's 4096-byte buffer into the file, so it has to come before the
      // Flush.
      ar.Close();
      f.Flush();
    }
    CFile f(path.c_str(), CFile::modeRead);
    CArchive ar(&f, CArchive::load, 4096);
    Doc().IO_Archive(ar);
    ar.Close();
  }
  unlink(path.c_str());
}
BENCHMARK(BM_ArchiveOnTheCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves apart.
void BM_StorageObjectSave(benchmark::State& state) {
  AfxWinInit();
  std::string path = Path("_ours_s.prj");
  CStorageObject storage(&Doc(), path.c_str());
  Doc().dirty = true;
  for (auto _ : state)
    if (!storage.Save()) state.SkipWithError("storage failed");
  unlink(path.c_str());
}
BENCHMARK(BM_StorageObjectSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StorageObjectLoad(benchmark::State& state) {
  AfxWinInit();
  std::string path = Path("_ours_l.prj");
  CStorageObject storage(&Doc(), path.c_str());
  Doc().dirty = true;
  // An untimed save provides the file that the timed loads read.
  storage.Save();
  Doc().dirty = false;
  for (auto _ : state)
    if (!storage.LoadFromFile(path.c_str())) state.SkipWithError("storage failed");
  unlink(path.c_str());
}
BENCHMARK(BM_StorageObjectLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiveSave(benchmark::State& state) {
  std::string path = Path("_plain_s.prj");
  for (auto _ : state) {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    CArchive ar(&f, CArchive::store, 4096);
    Doc().IO_Archive(ar);
    ar.Close();
    f.Flush();
  }
  unlink(path.c_str());
}
BENCHMARK(BM_ArchiveSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiveLoad(benchmark::State& state) {
  std::string path = Path("_plain_l.prj");
  {
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    CArchive ar(&f, CArchive::store, 4096);
    Doc().IO_Archive(ar);
    // The archive is closed first, then the end of the block closes the file, before the loop
    // opens it for reading.
    ar.Close();
  }
  for (auto _ : state) {
    CFile f(path.c_str(), CFile::modeRead);
    CArchive ar(&f, CArchive::load, 4096);
    Doc().IO_Archive(ar);
    ar.Close();
  }
  unlink(path.c_str());
}
BENCHMARK(BM_ArchiveLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Import tasks of the tests: a small description, archives at a format
// version, and the registry and boxes of the test's own.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/flatimporttask.h"
#include "tasks/taskcore/tests/taskcore_fixtures.h"

// A delimited flat-file column ending at `end`.
inline CFlatFileColumn DelimitedColumn(const char* name, const char* end) {
  CFlatFileColumn c;
  c.m_nameID.SetName(name);
  c.m_endDelimiter.Set(CString(end));
  return c;
}

// One file, delimited columns Column0 (ends ",") and Column1 (ends CR LF),
// a new table T whose relations map each source column to the destination
// column of the same name.
inline void BuildTwoColumnTask(CFFImportTask& t, const char* path = "/data/in.csv") {
  CFlatFileInfo& info = t.GetFlatFileInfo();
  info.GetFileNames().Add(path);
  info.SetDelimited(1);
  info.m_columns.Add(DelimitedColumn("Column0", ","));
  info.m_columns.Add(DelimitedColumn("Column1", "\r\n"));
  t.GetTableD().SetName("T");
  t.InitColumnRelates();
}

// Stores the task as a project stores it, at a format version.
inline Bytes StoreTask(const CObject* task, int version = 18) {
  CSerializeData data;
  data.m_nVersion = version;
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    ar.m_pDocument = &data;
    ar.WriteObject(task);
  }
  return f.Bytes();
}

// Loads one task at a format version with a load log; the caller owns it.
inline std::unique_ptr<CFFImportTask> LoadImportTask(const Bytes& bytes, int version = 18,
                                                     CTextStreamA* log = nullptr) {
  CSerializeData data;
  data.m_nVersion = version;
  data.m_pLoadLog = log;
  CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&f, CArchive::load);
  ar.m_pDocument = &data;
  CObject* object = ar.ReadObject(RUNTIME_CLASS(CTaskA));
  return std::unique_ptr<CFFImportTask>(DYNAMIC_DOWNCAST(CFFImportTask, object));
}

// The text a log stream collected, line feeds kept.
class CollectingStream final : public CTextStreamA {
 public:
  using CTextStreamA::AddString;
  bool AddString(const CString& s) override {
    text += s.str();
    return true;
  }
  std::string text;
};

// What every test of a task needs: its own registry, boxes recorded.
class FFImportTest : public ::testing::Test {
 protected:
  int Reports() const {
    int n = 0;
    for (const RecordedBox& b : boxes_.boxes) n += b.text == "INTERNAL ERROR";
    return n;
  }
  TempRegistry registry_;
  RecordingBoxes boxes_;
};

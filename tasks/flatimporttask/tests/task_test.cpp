// The import task: what a new task holds, copies and clones, its stored
// form (a round trip, a project of format version 17, a truncated one),
// the append flag a loaded task answers, and the defaults in the registry.
#include <gtest/gtest.h>

#include <string>

#include "tasks/flatimporttask/tests/ffimport_fixtures.h"

namespace {

using ImportTaskTest = FFImportTest;

// A KVF task that loads without a database: its relations are checked and
// its script is made again.
void BuildStoredTask(CFFImportTask& t) {
  t.SetName("a.b.c");
  t.SetTypeID(31);
  t.SetDestination(true);
  BuildTwoColumnTask(t);
  t.SetDFileName("/out/t.kvf");
  t.GetTableD().SetSchemaName("S");
  t.GetFlatFileInfo().m_nIgnoreCount = 1;
  t.SetDestTableExist(false);
  t.SetState(TO_STATE_DESTINATION);
  t.GetErrors().AddError(CString("kept"), TEM_WARNING);
  t.SetColumnMappingWasChanged(true);
  t.GetColumnRelates()[1].m_bWarningAccepted = true;
  t.GetSetup().m_bAppend = false;  // delete the existing rows
  t.GetSetup().m_bRowsToProcess = true;
  t.GetSetup().m_nRowsToProcess = 9;
  t.GetDBConnectInfoD().m_strConnection = "c";
  t.InitTYLDScript(true);
}

TEST_F(ImportTaskTest, ANewTask) {
  CFFImportTask t;
  EXPECT_FALSE(t.IsKVFDestination());
  EXPECT_EQ(t.GetState(), TO_STATE_CHOOSE_DESTINATION);
  EXPECT_TRUE(t.GetTYLDScript().IsEmpty());
  EXPECT_EQ(t.GetSetupDefault(), &FFImportDefaultsDB());
  EXPECT_TRUE(t.GetSetup() == FFImportDefaultsDB());
  EXPECT_EQ(t.GetSetup().m_strAddOptions, "-j 4");
  EXPECT_TRUE(t.IsDestTableAddRows());
  EXPECT_FALSE(t.IsDestDBPresent());
  EXPECT_EQ(t.GetDBManager(), &g_DBManager);
  ASSERT_NE(t.GetRunInterface(), nullptr);
  EXPECT_EQ(t.GetRunInterface()->GetTask(), &t);
  EXPECT_TRUE(t.GetTypeInfosD().IsEmpty());
  CFFImportTask kvf(true);
  EXPECT_EQ(kvf.GetSetupDefault(), &FFImportDefaultsKVF());
  EXPECT_EQ(kvf.GetSetup().m_strAddOptions, "");

  t.SetName("a.b.c");
  EXPECT_EQ(t.GetFileNameFromName(), "a_b_c");
  EXPECT_FALSE(t.SetDestTableExist(true));
  EXPECT_TRUE(t.SetDestTableExist(false));
  t.GetTableD().SetSchemaName("S");
  t.GetTableD().SetName("T");
  EXPECT_EQ(t.GetDestinationName(), "S.T");
  // A KVF destination needs the parallel loader.
  EXPECT_TRUE(t.UpdateSetupOptions());
  EXPECT_FALSE(t.GetSetup().m_bParallelLoader);
  t.SetDestination(true);
  t.UpdateSetupOptions();
  EXPECT_TRUE(t.GetSetup().m_bParallelLoader);
  EXPECT_EQ(t.GetTypeInfosD().GetCount(), 11);
  EXPECT_EQ(Reports(), 0);
  // The wizard is not there yet.
  EXPECT_FALSE(t.Setup(nullptr));
  EXPECT_EQ(Reports(), 1);
}

TEST_F(ImportTaskTest, ACloneOfAKVFTask) {
  CFFImportTask t(true);
  BuildStoredTask(t);
  std::unique_ptr<CTaskA> copy(t.CreateClone());
  auto* c = DYNAMIC_DOWNCAST(CFFImportTask, copy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsKVFDestination());
  EXPECT_EQ(c->GetSetupDefault(), &FFImportDefaultsKVF());
  EXPECT_EQ(c->GetTypeInfosD().GetCount(), 11);
  EXPECT_TRUE(c->GetTYLDScript().IsEmpty());
  EXPECT_EQ(c->GetName(), "a.b.c");
  EXPECT_TRUE(c->GetColumnRelates() == t.GetColumnRelates());
  EXPECT_TRUE(c->GetSetup() == t.GetSetup());
  EXPECT_EQ(c->GetState(), TO_STATE_DESTINATION);
  EXPECT_EQ(c->GetDFileName(), "/out/t.kvf");
  // Its own client, run and settings.
  EXPECT_NE(c->GetDBClientD(), t.GetDBClientD());
  EXPECT_EQ(c->GetRunInterface()->GetTask(), c);
  EXPECT_NE(c->GetTaskSettings(), t.GetTaskSettings());
  // The choice to delete rows travels with the copy.
  EXPECT_FALSE(c->IsDestTableAddRows());
  EXPECT_EQ(Reports(), 0);
}

TEST_F(ImportTaskTest, StoredAndLoadedFieldByField) {
  CFFImportTask t(true);
  BuildStoredTask(t);
  const Bytes bytes = StoreTask(&t);
  CollectingStream log;
  std::unique_ptr<CFFImportTask> u = LoadImportTask(bytes, 18, &log);
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(static_cast<const CSimpleTask&>(*u) == t);
  EXPECT_EQ(u->GetTypeID(), 31u);
  EXPECT_TRUE(u->IsKVFDestination());
  EXPECT_EQ(u->GetDFileName(), "/out/t.kvf");
  EXPECT_EQ(u->GetTableD().GetSchemaName(), "S");
  EXPECT_EQ(u->GetTableD().GetName(), "T");
  EXPECT_FALSE(u->IsDestTableExist());
  EXPECT_EQ(u->GetState(), TO_STATE_DESTINATION);
  EXPECT_TRUE(u->IsColumnMappingWasChanged());
  EXPECT_TRUE(u->GetColumnRelates() == t.GetColumnRelates());
  EXPECT_TRUE(u->GetTableDFullInfo().m_arrColumns.IsEqualODBCInfo(t.GetTableDFullInfo().m_arrColumns));
  EXPECT_EQ(u->GetFlatFileInfo().GetFileNames().GetSize(), 1);
  EXPECT_EQ(u->GetFlatFileInfo().m_nIgnoreCount, 1);
  EXPECT_EQ(u->GetDBConnectInfoD().m_strConnection, "c");
  EXPECT_EQ(u->GetErrors().GetErrorList().GetCount(), 1);
  // The load after: KVF types, the parallel loader, the checks passed, the
  // script made again from the loaded fields.
  EXPECT_EQ(u->GetTypeInfosD().GetCount(), 11);
  EXPECT_TRUE(u->GetSetup().m_bParallelLoader);
  CCORVLOADSettings expected = t.GetSetup();
  expected.m_bParallelLoader = true;
  EXPECT_TRUE(u->GetSetup() == expected);
  EXPECT_EQ(log.text, "Check task...OK\n");
  EXPECT_TRUE(u->IsValid());
  EXPECT_EQ(u->GetTYLDScript(), t.GetTYLDScript());
  EXPECT_NE(u->GetTYLDScript().Find("PROCESS 9\n"), -1);
  // The task deletes rows before any settings dialog has opened.
  EXPECT_FALSE(u->IsDestTableAddRows());
  EXPECT_EQ(Reports(), 0);
}

TEST_F(ImportTaskTest, AProjectOfVersion17HasNeitherKVFFlagNorFileName) {
  CFFImportTask t;
  BuildTwoColumnTask(t);
  t.SetDFileName("");
  // The two fields are found by what differs when each changes alone.
  const Bytes base = StoreTask(&t);
  auto firstDifference = [&](const Bytes& other) {
    size_t i = 0;
    while (i < base.size() && i < other.size() && base[i] == other[i]) ++i;
    return i;
  };
  t.SetDestination(true);
  const size_t kvfAt = firstDifference(StoreTask(&t));
  t.SetDestination(false);
  t.SetDFileName("Z");
  const size_t nameAt = firstDifference(StoreTask(&t));
  t.SetDFileName("");
  // The loader settings of version 17 lack their parallel flag and count.
  t.GetSetup().m_bParallelLoader = !t.GetSetup().m_bParallelLoader;
  const size_t parallelAt = firstDifference(StoreTask(&t));
  t.GetSetup().m_bParallelLoader = !t.GetSetup().m_bParallelLoader;
  ASSERT_LT(kvfAt, nameAt);
  ASSERT_LT(nameAt, parallelAt);
  ASSERT_LT(parallelAt + 5, base.size());
  EXPECT_EQ(base[kvfAt], 0);   // false
  EXPECT_EQ(base[nameAt], 0);  // the empty text
  Bytes v17 = base;
  v17.erase(v17.begin() + static_cast<std::ptrdiff_t>(parallelAt),
            v17.begin() + static_cast<std::ptrdiff_t>(parallelAt + 5));
  v17.erase(v17.begin() + static_cast<std::ptrdiff_t>(nameAt));
  v17.erase(v17.begin() + static_cast<std::ptrdiff_t>(kvfAt));

  std::unique_ptr<CFFImportTask> u = LoadImportTask(v17, 17);
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(u->IsKVFDestination());
  EXPECT_TRUE(u->GetDFileName().IsEmpty());
  EXPECT_TRUE(u->GetColumnRelates() == t.GetColumnRelates());
  EXPECT_TRUE(u->GetSetup() == t.GetSetup());
}

TEST_F(ImportTaskTest, ATruncatedProjectIsTheArchiveException) {
  CFFImportTask t(true);
  BuildStoredTask(t);
  const Bytes bytes = StoreTask(&t);
  for (size_t cut : {bytes.size() - 1, bytes.size() / 2, size_t{40}}) {
    Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    int cause = -1;
    try {
      LoadImportTask(part);
    } catch (CArchiveException* e) {
      cause = e->m_cause;
      e->Delete();
    }
    EXPECT_EQ(cause, CArchiveException::endOfFile) << cut;
  }
}

TEST_F(ImportTaskTest, DefaultsGoThroughTheRegistry) {
  {
    CFFImportTask t;
    ASSERT_TRUE(t.InitTaskSettings());
    auto* settings = static_cast<CFFImportSettings*>(t.GetTaskSettings());
    settings->GetWorkingCopy().m_bRowsToProcess = true;
    settings->GetWorkingCopy().m_nRowsToProcess = 77;
    ASSERT_TRUE(settings->SaveAsDefault());
    EXPECT_EQ(FFImportDefaultsDB().m_nRowsToProcess, 77);
    EXPECT_EQ(FFImportDefaultsDB().AddOptions_GetDefaultValue(), std::string("-j 4"));
  }
  // The last task wrote the value; the module's copy is forgotten here so
  // that the next task reads the registry.
  FFImportDefaultsDB().SetDefault();
  {
    CFFImportTask t;
    EXPECT_TRUE(t.GetSetup().m_bRowsToProcess);
    EXPECT_EQ(t.GetSetup().m_nRowsToProcess, 77);
    CFFImportTask kvf(true);
    EXPECT_FALSE(kvf.GetSetup().m_bRowsToProcess);
    // Restoring takes the default into the working copy, not the task.
    ASSERT_TRUE(kvf.InitTaskSettings());
    auto* settings = static_cast<CFFImportSettings*>(kvf.GetTaskSettings());
    settings->GetWorkingCopy().m_nRowsToSkip = 5;
    ASSERT_TRUE(settings->RestoreDefault());
    EXPECT_TRUE(settings->GetWorkingCopy() == FFImportDefaultsKVF());
  }
  EXPECT_EQ(FFImportDefaultsDB().GetNestingCounter(), 0);
  EXPECT_EQ(FFImportDefaultsKVF().GetNestingCounter(), 0);
  EXPECT_EQ(Reports(), 0);
}

}  // namespace

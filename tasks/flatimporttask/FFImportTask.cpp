/*
 * Manages the life of an import task: building it, cloning it, saving and loading it, and bringing
 * a loaded task back in line with its database. A task owns a database client, a run object and a
 * settings object, while the two sets of defaults are shared by the tasks. Loading goes from
 * Serialize to SetDestination and then InitAfterLoad, which opens the connection, has
 * VerifyAndCorrectStateAfterLoad compare the stored tables and relations with the catalogue, and
 * closes it again. What the checks find ends up in the task's valid state, its step and the load
 * log.
 */
#include "tasks/flatimporttask/FFImportTask.h"

#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/FFImportSettings.h"

namespace {
constexpr const char* kFFImportTaskUnit = "FFImportTask";
// First archive version that holds the KVF flag and file name. Version 17 lacks both, so Serialize
// must not try to read them from it.
constexpr int kVersionWithKVF = 18;
}  // namespace

IMPLEMENT_SERIAL(CFFImportTask, CSimpleTask, VERSIONABLE_SCHEMA | 1)

CFFImportTask::CFFImportTask(bool kvfDefaults) {
  // Must come first: it loads the shared defaults from the registry, and m_Setup is copied from
  // them below.
  Construct();
  m_pSetupDefault = kvfDefaults ? &FFImportDefaultsKVF() : &FFImportDefaultsDB();
  m_Setup = *m_pSetupDefault;
}

CFFImportTask::CFFImportTask(const CFFImportTask& other)
    : CSimpleTask(other),
      m_bKVFDestination(other.m_bKVFDestination),
      m_FlatFileInfo(other.m_FlatFileInfo),
      m_bDestTableExist(other.m_bDestTableExist),
      m_TableD(other.m_TableD),
      m_TableDFullInfo(other.m_TableDFullInfo),
      m_strDFileName(other.m_strDFileName),
      m_arrColumnRelates(other.m_arrColumnRelates),
      m_bColumnMappingWasChanged(other.m_bColumnMappingWasChanged),
      m_nState(other.m_nState),
      m_Errors(other.m_Errors),
      m_Setup(other.m_Setup),
      m_DBConnectInfoD(other.m_DBConnectInfoD) {
  // The client, run object and settings object are not copied but made anew, so the copy does not
  // share the other task's connection.
  Construct();
  m_pSetupDefault = other.m_bKVFDestination ? &FFImportDefaultsKVF() : &FFImportDefaultsDB();
}

// Common part of both constructors. The registry paths are set before the defaults are loaded, as
// the load depends on them, and the KVF defaults have a path of their own.
void CFFImportTask::Construct() {
  g_DBManager.Init();
  const CString path = g_strRegistry + g_strRegistryTasks + "\\FFImport";
  FFImportDefaultsDB().SetRegistryPath(path);
  FFImportDefaultsKVF().SetRegistryPath(path + "KVF");
  FFImportDefaultsDB().IO(ioLoad);
  FFImportDefaultsKVF().IO(ioLoad);
  m_pDBClientD = std::make_unique<CDBClient>(&g_DBManager);
  // The run object receives a plain pointer to the client, so the client has to exist before it
  // and outlive it.
  m_pTaskRun = NewFFImportTaskRun(this, m_pDBClientD.get());
  m_pTaskSettings = std::make_unique<CFFImportSettings>(this);
}

// Both defaults are saved, as both were loaded: the registry is written by
// the save that ends the last user, which a task saving only the kind it
// uses would never reach once tasks of both kinds (or a task that changed
// its kind) had lived.
CFFImportTask::~CFFImportTask() {
  FFImportDefaultsDB().IO(ioSave);
  FFImportDefaultsKVF().IO(ioSave);
  // Released in reverse order of creation, so that the run object is gone before the client it was
  // given.
  m_pTaskSettings.reset();
  m_pTaskRun.reset();
  m_pDBClientD.reset();
}

CTaskA* CFFImportTask::CreateClone() const {
  CFFImportTask* clone = afx_new<CFFImportTask>(*this);
  // The copy constructor does not carry over the type and domain lists; this call fills them again
  // for a KVF destination.
  clone->SetDestination(m_bKVFDestination);
  return clone;
}

// Switches the kind of destination and the defaults that belong to it. The options in m_Setup stay
// as they are.
bool CFFImportTask::SetDestination(bool kvf) {
  m_bKVFDestination = kvf;
  m_pSetupDefault = kvf ? &FFImportDefaultsKVF() : &FFImportDefaultsDB();
  if (kvf) {
    CCorvaneDBHelper::InitTypeInfos(m_TypeInfosD);
    CCorvaneDBHelper::InitDomains(m_DomainsD);
  }
  return true;
}

bool CFFImportTask::UpdateSetupOptions() {
  // A KVF destination forces the parallel loader on, whatever was stored. InitAfterLoad applies
  // this again to a task read from an archive.
  if (m_bKVFDestination) m_Setup.m_bParallelLoader = true;
  return true;
}

bool CFFImportTask::IsDestDBPresent() const {
  // A data source names the database as well as a driver does.
  return m_pDBClientD->IsConnectToDB() || !m_DBConnectInfoD.IsEmpty();
}

// Returns the previous value, so a caller can tell whether it changed or put it back.
bool CFFImportTask::SetDestTableExist(bool exists) {
  const bool previous = m_bDestTableExist;
  m_bDestTableExist = exists;
  return previous;
}

// Looks the destination up in the catalogue and then rebuilds the relations, which discards the
// current mapping. Without a database the table counts as not existing.
bool CFFImportTask::CheckDestinationTable() {
  bool exists = false;
  if (IsDestDBPresent()) {
    const CTables* tables = m_pDBClientD->GetTables();
    if (tables == nullptr) {
      FF_INTERNAL_ERROR(kFFImportTaskUnit);
      return false;
    }
    CTableKey key;
    exists = tables->SearchTableByFullName(m_TableD.GetSchemaName(), m_TableD.GetName(), key);
  }
  // Has to precede InitColumnRelates, which chooses its way of building the relations by this
  // flag.
  SetDestTableExist(exists);
  return InitColumnRelates();
}

bool CFFImportTask::SetColumnMappingWasChanged(bool changed) {
  const bool previous = m_bColumnMappingWasChanged;
  m_bColumnMappingWasChanged = changed;
  return previous;
}

CString CFFImportTask::GetFileNameFromName() const {
  CString name = GetName();
  // Dots are replaced so that no part of the task's name reads as a file extension: load.daily
  // becomes load_daily.
  name.Replace('.', '_');
  return name;
}

CString CFFImportTask::GetLongDescription() const {
  CArrayTextStreamEx stream(50, '#');
  stream.AddString(CString("Tyld script:\n"));
  stream.AddString(m_strTYLDScript);
  CString text;
  stream.GetWholeString(text);
  return text;
}

CTaskRunI* CFFImportTask::GetRunInterface() { return m_pTaskRun.get(); }

bool CFFImportTask::InitTaskSettings() {
  if (m_pTaskSettings == nullptr) {
    FF_INTERNAL_ERROR(kFFImportTaskUnit);
    return false;
  }
  return m_pTaskSettings->InitFromTask(this);
}

CTaskSettingsI* CFFImportTask::GetTaskSettings() const {
  if (m_pTaskSettings == nullptr) {
    FF_INTERNAL_ERROR(kFFImportTaskUnit);
    return nullptr;
  }
  return m_pTaskSettings.get();
}

// One routine reads and writes, so the order of the calls is the archive format. Moving or
// inserting a field breaks existing archives unless it is tied to a version, as the KVF fields
// are.
void CFFImportTask::Serialize(CArchive& ar) {
  CSimpleTask::Serialize(ar);
  CIOStorage io(ar);
  const bool loading = io.IsLoading();
  // Writing includes the KVF fields in all cases; when reading, the archive's version decides.
  const bool withKVF = !loading || io.GetVersion() >= kVersionWithKVF;
  if (withKVF)
    io(m_bKVFDestination, false);
  else
    m_bKVFDestination = false;
  io(m_strTYLDScript, CString(""));
  m_FlatFileInfo.Serialize(ar);
  m_DBConnectInfoD.Serialize(ar);
  io(m_bDestTableExist, false);
  // The enumeration passes through an int, which is what the archive holds.
  int state = m_nState;
  io(state, 0);
  m_nState = static_cast<TO_STATE>(state);
  if (loading) m_Errors.ResetError();
  m_Errors.Serialize(ar);
  m_TableD.Serialize(ar);
  m_TableDFullInfo.Serialize(ar);
  if (withKVF)
    io(m_strDFileName, CString(""));
  else
    m_strDFileName.Empty();
  m_arrColumnRelates.Serialize(ar);
  io(m_bColumnMappingWasChanged, false);
  m_Setup.Serialize(ar);
  if (!loading) return;
  // Gives null when the archive belongs to another kind of document; the checks then run without a
  // log.
  const CSerializeData* data = DYNAMIC_DOWNCAST(CSerializeData, ar.m_pDocument);
  // Fills the KVF type and domain lists that the column checks in InitAfterLoad use when there is
  // no database.
  SetDestination(m_bKVFDestination);
  InitAfterLoad(data != nullptr ? data->m_pLoadLog : nullptr);
}

namespace {

// A table whose columns cannot be read: its catalogue state, or, while the
// catalogue calls it valid, invalid with the client's reason.
CValidState UnreadableTableState(const CTable& table, const CDBClient& client) {
  if (!table.GetValidState().IsValid()) return table.GetValidState();
  CString reason;
  client.GetLastError(reason);
  return CValidState(false, reason);
}

}  // namespace

// Returns false if the connection cannot be opened or the checks fail, with the reason in the
// valid state. After a failed opening the stored relations are left unchecked.
bool CFFImportTask::InitAfterLoad(CTextStreamA* log) {
  const bool present = IsDestDBPresent();
  if (present) {
    if (!m_pDBClientD->Open(m_DBConnectInfoD, true, log)) {
      CString error;
      m_pDBClientD->GetLastError(error);
      SetValidState(CValidState(
          false, StringFormat(GetFFImportMsg(57), m_DBConnectInfoD.GetDBName().GetString(), error.GetString())));
      return false;
    }
    m_DBConnectInfoD = m_pDBClientD->GetConnectInfo();
  }
  bool result = true;
  // The messages are gathered here first, because they serve both as log text and as the reason
  // for an invalid state.
  CArrayTextStreamEx stream(50, '#');
  const bool checked = VerifyAndCorrectStateAfterLoad(&stream);
  CString messages;
  stream.GetWholeString(messages);
  messages = ReplaceNRToN(messages);
  if (log != nullptr) {
    log->AddString(CString("Check task...") + (checked ? "OK" : "FAILED") + "\n");
    // What was corrected or found, so that the load log shows why.
    if (!messages.IsEmpty()) log->AddString(messages);
  }
  if (!checked) {
    SetValidState(CValidState(false, messages));
    result = false;
  }
  if (present) {
    if (log != nullptr) log->AddString(StringFormat(GetFFImportMsg(58), m_DBConnectInfoD.GetDBName().GetString()));
    m_pDBClientD->Close(true);
    if (log != nullptr) log->AddString(CString("OK\n"));
  }
  UpdateSetupOptions();
  return result;
}

// Corrects what it can and reports the rest. A false result does not mean that nothing changed:
// schema, columns, relations and step may already have been updated.
bool CFFImportTask::VerifyAndCorrectStateAfterLoad(CTextStreamA* log) {
  bool result = true;
  CString messages;
  auto say = [&](const CString& text) {
    messages += text;
    if (log != nullptr) log->AddString(text);
  };
  CTableFullInfoWAlias source;
  if (!GetTableSFullInfo(&source)) {
    FF_INTERNAL_ERROR(kFFImportTaskUnit);
    return false;
  }
  bool reinit = m_arrColumnRelates.GetSize() == 0;
  for (INT_PTR i = 0; i < m_arrColumnRelates.GetSize(); ++i) {
    const int s = m_arrColumnRelates[i].m_nSource;
    // An index of -1 means no source and is valid. With 3 fields, 0 to 2 are in range, and an
    // index of 3 causes all the relations to be rebuilt.
    if (s != -1 && (s < 0 || s >= source.m_arrColumns.GetSize())) reinit = true;
  }
  if (reinit &&
      !InitRelateArrColumnsForExistedTable(&m_arrColumnRelates, &source.m_arrColumns, &m_TableDFullInfo.m_arrColumns)) {
    FF_INTERNAL_ERROR(kFFImportTaskUnit);
    return false;
  }
  if (IsDestDBPresent()) {
    const CSchemas* schemas = m_pDBClientD->GetSchemas();
    const CTables* tables = m_pDBClientD->GetTables();
    if (schemas == nullptr || tables == nullptr) {
      FF_INTERNAL_ERROR(kFFImportTaskUnit);
      return false;
    }
    const CString schema = m_TableD.GetSchemaName();
    if (!schemas->IsExistSchema(schema)) {
      const CString fallback = schemas->GetDefaultSchemaNameForUser();
      say(StringFormat(GetFFImportMsg(38), schema.GetString(), schema.GetString(), fallback.GetString()));
      // Replaced before the table search below, so the table is looked for in the user's default
      // schema.
      m_TableD.SetSchemaName(fallback);
    }
    CTableKey key;
    if (!tables->SearchTableByFullName(m_TableD.GetSchemaName(), m_TableD.GetName(), key)) {
      SetDestTableExist(false);
    } else {
      CTableFullInfo read;
      if (!m_pDBClientD->GetTableProperties(key, &read)) {
        const CTable* table = tables->Find(key);
        if (table == nullptr) {
          FF_INTERNAL_ERROR(kFFImportTaskUnit);
          return false;
        }
        const CValidState state = UnreadableTableState(*table, *m_pDBClientD);
        m_TableD.SetValidState(state);
        m_nState = TO_STATE_CHOOSE_DESTINATION;
        SetValidState(CValidState(false, state.GetReason()));
        say(state.GetReason());
        // The task is invalid: the check has failed.
        return false;
      }
      // Compared before the stored columns are overwritten, since afterwards the difference could
      // no longer be seen.
      const bool same = m_TableDFullInfo.m_arrColumns.IsEqualODBCInfo(read.m_arrColumns);
      m_TableDFullInfo = read;
      if (!same) {
        say(StringFormat(GetFFImportMsg(39), m_TableD.GetFullName().GetString()));
        if (!GetTableSFullInfo(&source) || !InitRelateArrColumnsForExistedTable(&m_arrColumnRelates, &source.m_arrColumns,
                                                                                &m_TableDFullInfo.m_arrColumns)) {
          FF_INTERNAL_ERROR(kFFImportTaskUnit);
          return false;
        }
        // The rebuilt relations may not be what the user had set up, so the task is marked invalid
        // even though they are usable.
        result = false;
      }
      SetDestTableExist(true);
    }
  }
  CColumnRelateStatus status;
  if (!CheckColumnRelates(&status)) {
    CString text;
    if (status.m_bSource) {
      m_nState = TO_STATE_SOURCE;
      text = status.m_strExplanation;
    } else {
      m_nState = TO_STATE_DESTINATION;
      text = StringFormat(GetFFImportMsg(62), GetDestinationName().GetString());
    }
    say(text);
    return false;
  }
  // Comes last because the script is made from the relations just checked. A refusal sends the
  // task back to choosing a destination.
  if (!InitTYLDScript(true)) {
    m_nState = TO_STATE_CHOOSE_DESTINATION;
    say(GetFFImportMsg(40));
    result = false;
  }
  if (!result) SetValidState(CValidState(false, messages));
  return result;
}

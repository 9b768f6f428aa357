// The flat-file import task: one or more flat files loaded into one table of
// a database, or into a compressed column (KVF) file. It holds the files'
// description, the destination, the column relations and the loader
// settings; saves itself in the host's project file and, loaded again,
// checks itself against its destination database; generates the loader
// script and the table's DDL (FFImportTYLD.cpp).
//
// Stored form (Serialize, after the CSimpleTask part): KVF flag (byte, read
// only from format version 18), loader script, flat-file description,
// destination connection (no password), destination-table-exists byte,
// definition state (4 bytes), error list, destination table, destination
// table information, KVF file name (read only from version 18), column
// relations, mapping-changed byte, loader settings.
#pragma once

#include <memory>

#include "tasks/flatimporttask/FlatFileInfo.h"
#include "tasks/tablegate/tablegate.h"
#include "tasks/taskcore/taskcore.h"

class CFFImportSettings;

// Which part of a loaded task's definition is to be fixed. Stored as 4
// bytes; 0 and 2 are never set.
enum TO_STATE : int32_t {
  TO_STATE_NONE = 0,
  TO_STATE_SOURCE = 1,       // a relation is invalid on the source side
  TO_STATE_RESERVED = 2,
  TO_STATE_DESTINATION = 3,  // a relation is invalid on the destination side
  TO_STATE_CHOOSE_DESTINATION = 4,
};

class CFFImportTask : public CSimpleTask {
  DECLARE_SERIAL(CFFImportTask)
 public:
  // The finding of one relation check.
  class CColumnRelateStatus {
   public:
    int32_t m_nKind = 0;  // 0 none, 1 error, 2 type warning, 3 type warning with the relation's flag
    bool m_bSource = true;  // an error's fault lies with the source column
    CString m_strExplanation;
  };

  // The argument only chooses which module-wide defaults the task copies.
  explicit CFFImportTask(bool kvfDefaults = false);
  // Copies the definition; the loader script starts empty, the own type
  // information and domains too (CreateClone fills them for KVF).
  CFFImportTask(const CFFImportTask& other);
  CFFImportTask& operator=(const CFFImportTask&) = delete;
  ~CFFImportTask() override;

  void Serialize(CArchive& ar) override;
  CTaskA* CreateClone() const override;
  // "Tyld script:\n" and the stored script.
  CString GetLongDescription() const override;
  bool Setup(const CTaskSetupAddOptions* options) override;
  CTaskRunI* GetRunInterface() override;
  bool InitTaskSettings() override;
  CTaskSettingsI* GetTaskSettings() const override;

  // Destination kind, its defaults and, for KVF, the product's own types
  // and domains. The loader settings stay. True.
  bool SetDestination(bool kvf);
  bool IsKVFDestination() const { return m_bKVFDestination; }
  // KVF: the parallel-load option on (the loader writes KVF files only so).
  bool UpdateSetupOptions();
  TO_STATE GetState() const { return m_nState; }
  bool SetState(TO_STATE state) {
    m_nState = state;
    return true;
  }

  // Destination.
  CDBClient* GetDBClientD() { return m_pDBClientD.get(); }
  const CDBClient* GetDBClientD() const { return m_pDBClientD.get(); }
  CDBConnectInfo& GetDBConnectInfoD() { return m_DBConnectInfoD; }
  const CDBConnectInfo& GetDBConnectInfoD() const { return m_DBConnectInfoD; }
  CTable& GetTableD() { return m_TableD; }
  const CTable& GetTableD() const { return m_TableD; }
  CTableFullInfo& GetTableDFullInfo() { return m_TableDFullInfo; }
  const CTableFullInfo& GetTableDFullInfo() const { return m_TableDFullInfo; }
  CTypeInfos& GetTypeInfosD() { return m_TypeInfosD; }
  const CTypeInfos& GetTypeInfosD() const { return m_TypeInfosD; }
  CDomains& GetDomainsD() { return m_DomainsD; }
  const CDomains& GetDomainsD() const { return m_DomainsD; }
  static CDBManager* GetDBManager() { return &g_DBManager; }
  // Connected, or the connection information names a driver.
  bool IsDestDBPresent() const;
  bool IsDestTableExist() const { return m_bDestTableExist; }
  // The previous value.
  bool SetDestTableExist(bool exists);
  // From the task's own loader settings, which the run builds its options
  // from: a loaded or cloned task answers its stored choice before any
  // settings dialog has opened.
  bool IsDestTableAddRows() const { return m_Setup.m_bAppend; }
  CString GetDestinationName() const { return m_TableD.GetFullNameWODB(); }
  // Whether the destination table exists now, then the relations rebuilt.
  bool CheckDestinationTable();

  // Source.
  CFlatFileInfo& GetFlatFileInfo() { return m_FlatFileInfo; }
  const CFlatFileInfo& GetFlatFileInfo() const { return m_FlatFileInfo; }
  CString GetSourceName() const { return m_FlatFileInfo.GetFirstFileName(); }
  CString GetDFileName() const { return m_strDFileName; }
  bool SetDFileName(const char* name) {
    m_strDFileName = name;
    return true;
  }

  // Relations (FFImportTYLD.cpp).
  CColumnRelateArray& GetColumnRelates() { return m_arrColumnRelates; }
  const CColumnRelateArray& GetColumnRelates() const { return m_arrColumnRelates; }
  // The previous value.
  bool SetColumnMappingWasChanged(bool changed);
  bool IsColumnMappingWasChanged() const { return m_bColumnMappingWasChanged; }
  // The flat-file columns as a table: each CHAR(1024), nullable, no domain.
  bool GetTableSFullInfo(CTableFullInfoWAlias* info) const;
  bool InitRelateArrColumns(CColumnRelateArray* relates, const CColumnArrayWAlias* source);
  bool InitRelateArrColumnsForExistedTable(CColumnRelateArray* relates, const CColumnArrayWAlias* source,
                                           const CColumnArray* destination);
  // Clears the error list, then rebuilds the relations for the existing
  // table (its columns read again) or for a new one (the source columns
  // copied as the destination's).
  bool InitColumnRelates();
  // False for an error, true otherwise (warnings included). A relation
  // without a destination column inside the destination table is an error
  // of the destination side, never an exception.
  bool GetStatusColumnRelate(const CTableFullInfoWAlias& source, const CColumnRelate* relate,
                             CColumnRelateStatus* status) const;
  // Every relation in order; stops at the first error.
  bool CheckColumnRelates(CColumnRelateStatus* status) const;
  // True with the explanation when the relation has an error; else "OK".
  bool GetExplanationAboutColumnRelate(const CColumnRelate* relate, CString& text) const;
  // No other column of the array (the column itself excluded) has the name,
  // compared without regard to case.
  bool IsNotRepeatColumnName(const CColumnInfo* column, const CColumnArray* columns) const;
  bool IsValidTypesToTransfer(const CColumnInfo* source, const CColumnInfo* destination) const;
  // "CHAR(1024)" for a character column; else internal error.
  CString GetSourceStrType(const CColumnInfo* column) const;
  // "name CHAR(1024) NULL".
  CString GetSourceColumnTypeDescription(const CColumnInfo* column) const;
  const CError& GetErrors() const { return m_Errors; }
  CError& GetErrors() { return m_Errors; }

  // Loader script and DDL (FFImportTYLD.cpp). A path, KVF file name or null
  // text holding a double quote or a line break, a record field name that
  // is no column name and an expression the script check refuses make the
  // generation fail with an explanation in the error list naming the item.
  CString GetTYLDScript() const { return m_strTYLDScript; }
  CString GetTYLDScriptForGUI() const { return m_strTYLDScript; }
  bool StoreTYLDScriptToFile(const CString& path) const;
  // The run's script (forImport) or the preview's of all source fields; the
  // stored script changes only when the whole text is made.
  bool InitTYLDScript(bool forImport);
  bool GetTYLDScriptEx(CString& out, bool allSourceFields, bool firstRow);
  bool GetTYLDScriptTableSection(CString& out, bool allSourceFields, bool tabs);
  // A schema name that is no identifier fails with the checker's reason in
  // the error list.
  bool aGetSQLStatementToCreateTableD(CDDLScript& script, const CDomains* domains, const CTypeInfos* types,
                                      bool withDomains, bool formatted);
  bool GetSQLStatementToCreateTableD(CDDLScript& script, bool withDomains, bool formatted);
  // The script's text, or "INTERNAL ERROR".
  CString GetSQLStatementToCreateTableD(bool withDomains, bool formatted);
  CString GetSQLStatementToDeleteAllRowsTableD() const;

  // Settings.
  CCORVLOADSettings& GetSetup() { return m_Setup; }
  const CCORVLOADSettings& GetSetup() const { return m_Setup; }
  CCORVLOADSettingsDefault* GetSetupDefault() const { return m_pSetupDefault; }
  // The task's name with every "." as "_".
  CString GetFileNameFromName() const;

  // After loading: the destination database reopened, the task checked and
  // corrected; a task that fails is marked invalid with the messages.
  bool VerifyAndCorrectStateAfterLoad(CTextStreamA* log);

 protected:
  bool InitAfterLoad(CTextStreamA* log);

 private:
  void Construct();
  // Adds an explanation of a refused input to the error list.
  void Refuse(const CString& text);
  // A path-like text that would change the script: a double quote or a line
  // break.
  static bool IsQuotable(const CString& text);
  bool AppendOptionLines(CGrowString& out, bool firstRow);
  bool AppendRecordSection(CGrowString& out);
  // The table section into `out`; false when it cannot be made. With
  // sourceNamesChecked the record's names passed the column-name check.
  bool AppendTableSection(CGrowString& out, bool allSourceFields, bool tabs, bool sourceNamesChecked);
  CString RelationNumber(const CColumnRelate* relate) const;

  bool m_bKVFDestination = false;
  CString m_strTYLDScript;
  CFlatFileInfo m_FlatFileInfo;
  bool m_bDestTableExist = false;
  CTable m_TableD;
  CTableFullInfo m_TableDFullInfo;
  CString m_strDFileName;
  CColumnRelateArray m_arrColumnRelates;
  bool m_bColumnMappingWasChanged = false;
  TO_STATE m_nState = TO_STATE_CHOOSE_DESTINATION;
  CError m_Errors;
  CCORVLOADSettings m_Setup;
  CCORVLOADSettingsDefault* m_pSetupDefault = nullptr;  // module-wide, not owned
  std::unique_ptr<CFFImportSettings> m_pTaskSettings;
  CDBConnectInfo m_DBConnectInfoD;
  std::unique_ptr<CDBClient> m_pDBClientD;
  CTypeInfos m_TypeInfosD;
  CDomains m_DomainsD;
  std::unique_ptr<CTaskRun> m_pTaskRun;
};

// The module-wide defaults of the two destination kinds.
CCORVLOADSettingsDefault& FFImportDefaultsDB();
CCORVLOADSettingsDefault& FFImportDefaultsKVF();
// The task's run (FFImportTaskRun).
std::unique_ptr<CTaskRun> NewFFImportTaskRun(CFFImportTask* task, CDBClient* client);

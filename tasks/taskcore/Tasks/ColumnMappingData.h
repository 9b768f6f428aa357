// What the column mapping dialog reads and edits of one task, whatever its
// type: a task plug-in derives from it. The base keeps only the cache of
// the relations' check results, one entry per relation in the same order;
// every insertion or removal of a relation goes through it.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/tablegate/catalog.h"
#include "tasks/taskcore/Tasks/ColumnRelate.h"

class CColumnMappingData {
 public:
  enum EColumnRelateStatus : int32_t {
    crsNotComputed = 0,
    crsValid = 1,
    crsInvalid = 2,
    crsWarning = 3,          // the types may not fit
    crsWarningAccepted = 4,  // that warning, accepted by the user
  };
  struct CColumnRelateStatus {
    EColumnRelateStatus m_eStatus = crsNotComputed;
    CString m_strExplanation;  // why invalid or doubtful; empty when valid
    bool m_bUsable = false;    // statuses 1, 3 and 4
    // The cache is never stored; the array template asks for the member.
    void Serialize(CArchive&) {}
  };

  CColumnMappingData() = default;
  virtual ~CColumnMappingData() = default;
  CColumnMappingData(const CColumnMappingData&) = delete;
  CColumnMappingData& operator=(const CColumnMappingData&) = delete;

  virtual bool InitTYLDScript() = 0;
  virtual CString GetTYLDScript() = 0;
  virtual CString GetTYLDScriptForGUI() = 0;
  virtual CString GetSQLStatementToCreateTableD(bool flag) = 0;
  virtual CString GetSourceName() = 0;
  virtual CString GetDestinationName() = 0;
  virtual bool IsDestTableExist() = 0;
  virtual CString GetSQLScript() = 0;
  virtual CColumnRelateArray* GetColumnRelates() = 0;
  virtual CTableFullInfoWAlias* GetTableSFullInfo() = 0;
  virtual CTableFullInfo* GetTableDFullInfo() = 0;
  virtual bool IsSQLScriptSupported() = 0;
  virtual bool IsSelectAllOptionSupported() = 0;
  virtual bool IsSelectAll() = 0;
  virtual void SetSelectAll(bool selectAll) = 0;
  virtual bool IsSelectAllOptionEnabled() = 0;
  virtual CDomains* GetDomains() = 0;
  virtual CTypeInfos* GetTypeInfos() = 0;
  virtual bool CheckTYLDScript(CString* error) = 0;
  // The check result of one relation; the answer is whether it is usable.
  virtual bool GetStatusColumnRelate(int index, EColumnRelateStatus* status, CString* explanation) = 0;
  virtual bool PreviewSQLStatement(const CString& sql, CWnd* parent) = 0;
  virtual bool ShowTYLDResultPreview(CWnd* parent) = 0;
  virtual int GetTYLDPreviewLineMaxCount() = 0;
  virtual CString GetSourceColumnTypeDescription(const CColumnInfoWAlias* column) = 0;

  // A bad index in the operations below throws CInvalidArgException.
  // One not-computed entry per relation of GetColumnRelates(). True.
  bool Init();
  // Appends the relation and a not-computed entry; the relation's index.
  int AddColumnRelate(const CColumnRelate& relate);
  bool DelColumnRelate(int index);
  // The next query computes the entry again. True.
  bool UpdateColumnRelateStatus(int index);
  // Computes the entry when not computed; its status (and explanation when
  // asked); the answer is the usable flag.
  bool GetColumnRelateStatusCached(int index, EColumnRelateStatus* status, CString* explanation);
  // Computes the entries in order and stops at the first unusable one
  // (false); true when all are usable.
  bool CheckColumnRelates();

 private:
  CColumnRelateStatus& Compute(int index);
  CSafeArray<CColumnRelateStatus, const CColumnRelateStatus&> m_arrStatus;
};

// A mapping's data over fixed tables, for the column mapping's tests:
// source columns A CHAR(10), B INTEGER, C CHAR(1024); destination columns
// A CHAR(10), B INTEGER in domain PUBLIC.MONEY, C CHAR(1024); relations
// i -> i; the engine's eleven types; the domains PUBLIC.MONEY
// DECIMAL(12,2) and SYSTEM._STRING. Statuses are scripted per relation
// (default: invalid without source and expression, else valid; a scripted
// warning reads as accepted while the relation says so). Calls are counted.
#pragma once

#include <map>

#include "tasks/taskcore/taskcore.h"

class MappingDataDouble : public CColumnMappingData {
 public:
  MappingDataDouble();

  bool InitTYLDScript() override { return true; }
  CString GetTYLDScript() override { return script; }
  CString GetTYLDScriptForGUI() override { return script; }
  CString GetSQLStatementToCreateTableD(bool) override { return ddl; }
  CString GetSourceName() override { return "orders.txt"; }
  CString GetDestinationName() override { return "PUBLIC.ORDERS"; }
  bool IsDestTableExist() override { return destExists; }
  CString GetSQLScript() override { return sql; }
  CColumnRelateArray* GetColumnRelates() override { return &relates; }
  CTableFullInfoWAlias* GetTableSFullInfo() override { return &source; }
  CTableFullInfo* GetTableDFullInfo() override { return &dest; }
  bool IsSQLScriptSupported() override { return sqlSupported; }
  bool IsSelectAllOptionSupported() override { return sqlSupported; }
  bool IsSelectAll() override { return selectAll; }
  void SetSelectAll(bool v) override { selectAll = v; }
  bool IsSelectAllOptionEnabled() override { return selectAllEnabled; }
  CDomains* GetDomains() override { return hasDomains ? &domains : nullptr; }
  CTypeInfos* GetTypeInfos() override { return &types; }
  bool CheckTYLDScript(CString* error) override;
  bool GetStatusColumnRelate(int index, EColumnRelateStatus* status, CString* explanation) override;
  bool PreviewSQLStatement(const CString& text, CWnd*) override {
    previewed.Add(text);
    return true;
  }
  bool ShowTYLDResultPreview(CWnd*) override { return true; }
  int GetTYLDPreviewLineMaxCount() override { return 10; }
  CString GetSourceColumnTypeDescription(const CColumnInfoWAlias* column) override;

  CColumnRelateArray relates;
  CTableFullInfoWAlias source;
  CTableFullInfo dest;
  CTypeInfos types;
  CDomains domains;
  bool destExists = false;
  bool hasDomains = true;
  bool sqlSupported = false;
  bool selectAll = false;
  bool selectAllEnabled = true;
  CString script = "IMPORT @orders.txt {}\n", ddl = "CREATE TABLE ORDERS (A CHAR(10))\n", sql;
  std::map<int, EColumnRelateStatus> statuses;
  std::map<int, CString> explanations;
  bool scriptValid = true;
  CString scriptError = "Script error";
  int statusCalls = 0;
  int scriptChecks = 0;
  CStringArray previewed;
};

// The engine's SQL type list and the DDL script a task runs before loading.
#include "tasks/tablegate/tablegate.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

namespace {

const char kDDLUnit[] = "DDLScript.cpp";

struct EngineType {
  const char* name;
  short sqlType;
  int columnSize;
  short minScale;
  short maxScale;
};

// DECIMAL is the only type here with a scale range, 0 to 31; the others have 0 for both limits.
constexpr EngineType kEngineTypes[] = {
    {"CHAR", 1, 4056, 0, 0},      {"VARCHAR", 12, 4056, 0, 0},         {"INTEGER", 4, 10, 0, 0},
    {"SMALLINT", 5, 5, 0, 0},     {"UNSIGNED", -5, 19, 0, 0},          {"DOUBLE PRECISION", 8, 14, 0, 0},
    {"REAL", 7, 5, 0, 0},         {"DECIMAL", 3, 31, 0, 31},           {"DATE", 9, 10, 0, 0},
    {"TIME", 10, 8, 0, 0},        {"TIMESTAMP", 11, 26, 0, 0},
};

}  // namespace

// The list is emptied first, so repeated calls do not pile up duplicates. All types are added
// under the same default-constructed key.
bool CCorvaneDBHelper::InitTypeInfos(CTypeInfos& list) {
  list.RemoveAll();
  const CTypeInfoKey key;
  for (const EngineType& t : kEngineTypes)
    list.Add(key, CTypeInfo(t.name, t.sqlType, t.columnSize, t.minScale, t.maxScale));
  return true;
}

// Leaves the list empty and still reports success, so callers must cope with having no domains.
bool CCorvaneDBHelper::InitDomains(CDomains& list) {
  list.RemoveAll();
  return true;
}

bool CDDLScript::SetDDL(const char* text) {
  m_strDDL = text ? text : "";
  return true;
}

bool CDDLScript::AddPrepareSQL(const char* text) {
  m_arrPrepare.Add(CString(text ? text : ""));
  return true;
}

bool CDDLScript::Reset() {
  m_arrPrepare.RemoveAll();
  m_strDDL.Empty();
  return true;
}

// Each statement ends with a line feed, the DDL coming last: prepare statements A and B with DDL C
// give "A\nB\nC\n". An empty script gives a single line feed.
CString CDDLScript::GetAsText() const {
  CGrowString text;
  text.Init(10240, -1);
  for (INT_PTR i = 0; i < m_arrPrepare.GetSize(); ++i) {
    text += m_arrPrepare[i];
    text += "\n";
  }
  text += m_strDDL;
  text += "\n";
  text.Done();
  return text.GetString();
}

bool CDDLScript::Execute(CDBClient* client, CString& error, bool keepError) {
  if (client == nullptr || !client->IsOpen()) {
    ST_INTERNAL_ERROR(kDDLUnit);
    return false;
  }
  // The results of the prepare statements are not looked at, so the answer depends on the DDL
  // statement alone.
  for (INT_PTR i = 0; i < m_arrPrepare.GetSize(); ++i) client->ExecuteSQL(m_arrPrepare[i], &error, false);
  return client->ExecuteSQL(m_strDDL, &error, keepError);
}

/*
 * Builds small fixed tables, domains and relations in memory and answers the mapping's status and
 * script questions from values a test can set. The constructor fills the tables first, derives the
 * relations from the source columns and calls the base's Init last. A test that replaces the
 * relations afterwards calls Init again.
 */
#include "tasks/taskcore/testing/mappingdata.h"

namespace {

CColumnInfo Column(const char* name, short sqlType, int precision, int scale) {
  CColumnInfo c;
  c.m_strName = name;
  c.m_nSQLType = sqlType;
  c.m_nPrecision = precision;
  c.m_nScale = scale;
  return c;
}

}  // namespace

MappingDataDouble::MappingDataDouble() {
  CCorvaneDBHelper::InitTypeInfos(types);
  CDomain money;
  money.m_Link = CDomainLink("PUBLIC", "MONEY");
  money.m_nSQLType = 3;
  money.m_nPrecision = 12;
  money.m_nScale = 2;
  domains.Add(money);
  CDomain system;
  system.m_Link = CDomainLink("SYSTEM", "_STRING");
  system.m_nSQLType = 12;
  system.m_nPrecision = 4056;
  domains.Add(system);

  const CColumnInfo a = Column("A", 1, 10, 0), b = Column("B", 4, 10, 0), c = Column("C", 1, 1024, 0);
  for (const CColumnInfo& col : {a, b, c}) source.m_arrColumns.Add(CColumnInfoWAlias(col));
  CColumnInfo inDomain = b;
  inDomain.m_DomainLink = money.m_Link;
  for (const CColumnInfo& col : {a, inDomain, c}) dest.m_arrColumns.Add(col);
  relates.Init(&source.m_arrColumns);
  Init();
}

bool MappingDataDouble::CheckTYLDScript(CString* error) {
  ++scriptChecks;
  if (!scriptValid && error != nullptr) *error = scriptError;
  return scriptValid;
}

bool MappingDataDouble::GetStatusColumnRelate(int index, EColumnRelateStatus* status, CString* explanation) {
  ++statusCalls;
  const CColumnRelate& r = relates[index];
  EColumnRelateStatus s = r.IsValidS() || r.IsExpressionExist() ? crsValid : crsInvalid;
  // The default text follows the computed status, not the scripted one: a relation with a source
  // that is scripted as crsInvalid has an empty explanation unless explanations holds one for it.
  CString text = s == crsInvalid ? "No source column or expression." : "";
  if (auto it = statuses.find(index); it != statuses.end()) s = it->second;
  if (auto it = explanations.find(index); it != explanations.end()) text = it->second;
  // Runs after the scripted status is applied, so accepting a scripted warning takes effect;
  // crsInvalid is the status that makes the call return false here.
  if (s == crsWarning && r.m_bWarningAccepted) s = crsWarningAccepted;
  if (status != nullptr) *status = s;
  if (explanation != nullptr) *explanation = text;
  return s == crsValid || s == crsWarning || s == crsWarningAccepted;
}

CString MappingDataDouble::GetSourceColumnTypeDescription(const CColumnInfoWAlias* column) {
  return column != nullptr ? StringFormat("%s(%d)", column->m_strName.GetString(), column->m_nPrecision) : CString();
}

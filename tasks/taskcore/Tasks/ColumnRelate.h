// Which source column, or which value expression, feeds each destination
// column of an import, in the order of the destination columns.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/tablegate/catalog.h"

class CColumnRelate {
 public:
  CColumnRelate() = default;
  CColumnRelate(int source, int destination, bool warningAccepted = false, const CString& expression = CString())
      : m_nSource(source), m_nDestination(destination), m_bWarningAccepted(warningAccepted),
        m_strExpression(expression) {}
  CColumnRelate(const CColumnRelate&) = default;
  CColumnRelate& operator=(const CColumnRelate&) = default;
  virtual ~CColumnRelate() = default;

  bool IsValidS() const { return m_nSource != -1; }
  bool IsValidD() const { return m_nDestination != -1; }
  // At least one of the two indexes is set.
  bool IsValid() const { return IsValidS() || IsValidD(); }
  bool IsExpressionExist() const { return !m_strExpression.IsEmpty(); }
  // All four fields; the expression compared case-sensitively.
  bool operator==(const CColumnRelate& o) const {
    return m_nSource == o.m_nSource && m_nDestination == o.m_nDestination &&
           m_bWarningAccepted == o.m_bWarningAccepted && m_strExpression == o.m_strExpression;
  }
  bool operator!=(const CColumnRelate& o) const { return !(*this == o); }

  // Source index (32-bit, default 0), destination index (32-bit, default
  // 0), warning accepted (a byte, default false), expression (default
  // empty). No version of its own. True.
  bool IO_Storage(CIOStorage& io);
  virtual void Serialize(CArchive& ar);

  int m_nSource = -1;       // position in the source description; -1 none
  int m_nDestination = -1;  // position in the destination description; -1 none
  bool m_bWarningAccepted = false;
  CString m_strExpression;  // fills the destination without a source
};

// Stored as a 32-bit count and the relations in order; element access by a
// bad index throws CInvalidArgException.
class CColumnRelateArray : public CSafeArrayIO<CColumnRelate, const CColumnRelate&> {
 public:
  // Relation i is source i to destination i, for each source column. True.
  bool Init(const CColumnArrayWAlias* source);
  // For an existing table, by position: relation i is destination i and
  // source i modulo the source count, for each destination column. A
  // source without columns leaves the array as it is. True.
  bool InitForExistedTable(const CColumnArrayWAlias* source, const CColumnArray* destination);
  bool operator==(const CColumnRelateArray& o) const;
  bool operator!=(const CColumnRelateArray& o) const { return !(*this == o); }
};

// A compressed column file's columns matched onto a target table before an
// import: the maps of the used part of the file, the source description
// built from it, and the structure, type and nullability checks.
//
// Names compare without regard to ASCII letter case. Refusals print
// "ERROR: " and their text on standard error (the texts are the system's,
// "loadeded" included); nothing in the target is changed. A
// failed allocation ends the process through AllocFailure.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "loader/columnload/dclrecords.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

// The rows of a file, in order: First gives row 0 (-1 without rows), Next
// the following row while there is one, then -1.
class CRowsIter {
 public:
  explicit CRowsIter(int64_t rows) : m_nRows(rows) {}
  virtual ~CRowsIter() = default;
  virtual int64_t First() {
    m_nRow = 0;
    return m_nRows > 0 ? 0 : -1;
  }
  virtual int64_t Next() { return m_nRow >= 0 && m_nRow + 1 < m_nRows ? ++m_nRow : -1; }

 private:
  int64_t m_nRows;
  int64_t m_nRow = -1;
};

// Which of a file's domains and columns a target table takes: a map entry
// holds its own number when used, -1 when not.
class CColRef {
 public:
  explicit CColRef(const AbHeader* header) : m_pHeader(header) {}
  virtual ~CColRef() = default;
  // A new iterator over the file's rows.
  virtual std::unique_ptr<CRowsIter> CreateRowsIter();

  // The counts from the file, every map to its own numbers, then each file
  // column not in any target domain unmapped with "Warning: The source
  // column %s is not present in the target table, so it will not be
  // loaded\n" on standard output; a domain left without columns unmapped.
  void MapToTarget(const TABLE_HEADER* target);
  // Every used domain passes AbDomain::Check without its columns and every
  // used column AbColumn::Check with its domain's value count.
  bool CheckUsed() const;

  const AbHeader* Header() const { return m_pHeader; }
  bool DomainUsed(int32_t d) const { return m_DomainMap[static_cast<size_t>(d)] >= 0; }
  bool ColumnUsed(int32_t d, int32_t c) const {
    return m_ColumnMaps[static_cast<size_t>(d)][static_cast<size_t>(c)] >= 0;
  }

  int32_t m_nColumns = -1;
  int64_t m_nRows = -1;
  int32_t m_nDomains = -1;
  int32_t m_nDomainMapSize = -1;
  std::vector<int32_t> m_DomainMap;
  std::vector<std::vector<int32_t>> m_ColumnMaps;

 private:
  const AbHeader* m_pHeader;
};

// The source description of the used part of the file (domains and columns
// in file order, DomIdx 1-based among the used domains, ColIdx the column's
// number in its file domain + 1, TokenSize 4; QBD and Cardinal domains with
// MaxLen 11). `out` is zeroed first; FreeSourceHeader gives it back.
void BuildSourceHeader(TABLE_HEADER* out, const CColRef& ref, const char* tableName);
void FreeSourceHeader(TABLE_HEADER* header);

// 0, or -1 after an ERROR line: the target has at least the source's
// domains and columns, each source domain's columns lie in one target
// domain, and no two source domains share one.
int32_t CheckStructure(const TABLE_HEADER* target, const TABLE_HEADER* source);
// 0, or -1 after an ERROR line: every source column is in the target and
// IsColumnCompatible with it (the file column's NULL kind deciding a
// nullable source for a NOT NULL target).
int32_t CheckColumnTypes(const TABLE_HEADER* target, const TABLE_HEADER* source, const AbHeader* file);
// A source column loads into the target column (file: its NULL kind; NULL
// counts as kind 0). False after an ERROR line.
bool IsColumnCompatible(const COLUMN_HEADER* target, const COLUMN_HEADER* source, const AbColumn* file);
// The domain and column of a name, both -1 when absent.
void FindTableColumn(const char* name, const TABLE_HEADER* table, int32_t* domain, int32_t* column);
int32_t FindDomainColumn(const char* name, const DOMAIN_HEADER* domain);

class IDataPartitioner;
// The import engine over one opened file mapped onto the session's table
// (or destination 0's with a partitioner): readers "LoadKVFE" (1 to 64) and
// one "LoadKVFS", all ended before it returns. 0, or -1 after a failure or
// a cancel (KVFBreakRequested).
int32_t RunKVFLoader(SESSION_PARAMS* session, CCLRF* source, CColRef* ref, const KVF_KEY* key, int32_t readers,
                     IDataPartitioner* partitioner);

}  // namespace loader

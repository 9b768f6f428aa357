// Matching a compressed column file onto a target table: the maps, the
// source description and the checks before an import.
#include "loader/columnload/kvfcompat.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "loader/base/base.h"

namespace loader {

namespace {

constexpr int32_t kSmallint = 1, kInt = 2, kFloat = 3, kDate = 4, kChar = 6, kTime = 7, kDecimal = 8,
                  kVarchar = 9, kReal = 15;

// What a source type loads into: one of the target types, with the
// target's length, precision and scale at least the source's where marked.
struct TypeRule {
  int32_t source;
  int32_t targets[2];
  bool length, precision, scale;
  bool decimalToFloat;  // also a FLOAT target when the precision is 15 or less
};
// A type with a single target repeats it in both slots, so typeFits can compare two entries
// without a count. Only SMALLINT and REAL sources have a real second choice.
constexpr TypeRule kTypeRules[] = {
    {kSmallint, {kSmallint, kInt}, false, false, false, false},
    {kInt, {kInt, kInt}, false, false, false, false},
    {kFloat, {kFloat, kFloat}, false, true, false, false},
    {kDate, {kDate, kDate}, false, false, false, false},
    {kChar, {kChar, kChar}, true, false, false, false},
    {kTime, {kTime, kTime}, false, false, false, false},
    {kDecimal, {kDecimal, kDecimal}, false, true, true, true},
    {kVarchar, {kVarchar, kVarchar}, true, false, false, false},
    {kReal, {kFloat, kReal}, true, true, false, false},
};

// The first row for the source type decides alone. A source type without a row falls through to
// the last test and must match the target in type, length, scale and precision.
bool typeFits(const COLUMN_HEADER* t, const COLUMN_HEADER* s) {
  for (const TypeRule& r : kTypeRules) {
    if (r.source != s->DataType) continue;
    // Tested before the target list, because FLOAT is not in the DECIMAL row: precision 15 into
    // FLOAT is accepted here, while precision 16 goes on and is refused by the next test.
    if (r.decimalToFloat && t->DataType == kFloat && s->Precision <= 15) return true;
    if (t->DataType != r.targets[0] && t->DataType != r.targets[1]) return false;
    // Wider targets pass: a CHAR of length 10 fits one of length 12, but not one of length 8.
    if (r.length && t->DataLen < s->DataLen) return false;
    if (r.precision && t->Precision < s->Precision) return false;
    if (r.scale && t->Scale < s->Scale) return false;
    return true;
  }
  return t->DataType == s->DataType && t->DataLen == s->DataLen && t->Scale == s->Scale &&
         t->Precision == s->Precision;
}

// A count of 0 still asks for one element, so a null result means that memory ran out and not that
// the array is empty. The arrays are released with free.
template <typename T>
T* zeroedArray(size_t n) {
  void* p = calloc(n ? n : 1, sizeof(T));
  if (!p) AllocFailure(__FILE__, __LINE__);
  return static_cast<T*>(p);
}

}  // namespace

// Decides what gets loaded by looking up each file column by name in the target. A column without
// a match is only warned about and left out; a domain is left out when none of its columns match.
void CColRef::MapToTarget(const TABLE_HEADER* target) {
  const AbHeader& h = *m_pHeader;
  m_nColumns = h.GetColumnCount();
  m_nRows = h.rows;
  m_nDomains = m_nDomainMapSize = h.domainCount;
  m_DomainMap.assign(static_cast<size_t>(h.domainCount), 0);
  // Fresh empty lists, so that a repeated call starts over and each push_back below lands at the
  // column's own index.
  m_ColumnMaps.assign(static_cast<size_t>(h.domainCount), {});
  for (int32_t d = 0; d < h.domainCount; d++) {
    const AbDomain& dom = h.domains[static_cast<size_t>(d)];
    m_DomainMap[static_cast<size_t>(d)] = d;
    std::vector<int32_t>& columns = m_ColumnMaps[static_cast<size_t>(d)];
    bool used = false;
    for (int32_t c = 0; c < dom.nCol; c++) {
      int32_t td, tc;
      FindTableColumn(dom.columns[static_cast<size_t>(c)].name, target, &td, &tc);
      // Testing the domain is enough, as FindTableColumn sets both results or neither.
      if (td < 0) {
        printf("Warning: The source column %s is not present in the target table, so it will not be loaded\n",
               dom.columns[static_cast<size_t>(c)].name);
        // The placeholder keeps later columns at their file positions: three columns with the
        // middle one missing give 0, -1, 2.
        columns.push_back(-1);
      } else {
        columns.push_back(c);
        used = true;
      }
    }
    // Also reached by a domain that has no columns.
    if (!used) m_DomainMap[static_cast<size_t>(d)] = -1;
  }
  fflush(stdout);
}

// Covers just the domains and columns in use, so one that is not loaded cannot stop the import. A
// domain's own Check comes before its columns, which are checked against its nVal.
bool CColRef::CheckUsed() const {
  const AbHeader& h = *m_pHeader;
  for (int32_t d = 0; d < m_nDomains; d++) {
    if (!DomainUsed(d)) continue;
    const AbDomain& dom = h.domains[static_cast<size_t>(d)];
    if (!dom.Check(false)) return false;
    for (int32_t c = 0; c < dom.nCol; c++)
      if (ColumnUsed(d, c) && !dom.columns[static_cast<size_t>(c)].Check(static_cast<uint32_t>(dom.nVal)))
        return false;
  }
  return true;
}

// Describes the used part of the file in the same form as a target table, so that the two can be
// compared. The header is zeroed without freeing anything, so one that already holds arrays must
// go through FreeSourceHeader first, as must the result when it is no longer needed.
void BuildSourceHeader(TABLE_HEADER* out, const CColRef& ref, const char* tableName) {
  memset(out, 0, sizeof *out);
  snprintf(out->name, sizeof out->name, "%s", tableName ? tableName : "");
  const AbHeader& h = *ref.Header();
  out->Rows = h.rows;
  // Sized for every domain of the file, although only the used ones are filled, packed at the
  // front and counted by NbDomains.
  out->pDomHdr = zeroedArray<DOMAIN_HEADER>(static_cast<size_t>(h.domainCount));
  for (int32_t d = 0; d < h.domainCount; d++) {
    if (!ref.DomainUsed(d)) continue;
    const AbDomain& fd = h.domains[static_cast<size_t>(d)];
    DOMAIN_HEADER& dh = out->pDomHdr[out->NbDomains++];
    snprintf(dh.DomName, sizeof dh.DomName, "%s", fd.name);
    // Read after the increment, so numbering starts at 1 and follows the packed order: if file
    // domains 0 and 2 are used, they get 1 and 2.
    dh.DomIdx = out->NbDomains;
    dh.DomID = static_cast<int32_t>(fd.DomID);
    dh.DomainType = fd.kind;
    dh.MaxLen = fd.kind == 1 || fd.kind == 2 ? 11 : fd.MaxLen;
    // This pass counts the columns to size the array and the loop below fills it. Both must apply
    // the same ColumnUsed test, or k would run past the end.
    for (int32_t c = 0; c < fd.nCol; c++) dh.NbColumns += ref.ColumnUsed(d, c) ? 1 : 0;
    dh.pColHdr = zeroedArray<COLUMN_HEADER>(static_cast<size_t>(dh.NbColumns));
    int32_t k = 0;
    for (int32_t c = 0; c < fd.nCol; c++) {
      if (!ref.ColumnUsed(d, c)) continue;
      const AbColumn& fc = fd.columns[static_cast<size_t>(c)];
      COLUMN_HEADER& ch = dh.pColHdr[k++];
      snprintf(ch.ColName, sizeof ch.ColName, "%s", fc.name);
      snprintf(ch.DomName, sizeof ch.DomName, "%.130s", dh.DomName);
      ch.DataType = static_cast<int32_t>(fc.type);
      ch.DataLen = static_cast<int32_t>(fc.length);
      ch.Scale = static_cast<int32_t>(fc.scale);
      ch.Precision = static_cast<int32_t>(fc.precision);
      ch.Nulls = static_cast<int32_t>(fc.nullable);
      ch.TokenSize = 4;
      ch.DomIdx = dh.DomIdx;
      // Follows the file position, not the packed slot k: used columns 0 and 2 get 1 and 3.
      ch.ColIdx = c + 1;
    }
    out->NbColumns += dh.NbColumns;
  }
}

// Column arrays are freed before the domain array that points to them. The final zeroing makes a
// second call do nothing.
void FreeSourceHeader(TABLE_HEADER* header) {
  for (int32_t d = 0; header->pDomHdr && d < header->NbDomains; d++) free(header->pDomHdr[d].pColHdr);
  free(header->pDomHdr);
  memset(header, 0, sizeof *header);
}

// The first domain holding the name wins. Both results are -1 when the name is absent or there is
// no table, and otherwise both are valid indexes.
void FindTableColumn(const char* name, const TABLE_HEADER* table, int32_t* domain, int32_t* column) {
  *domain = *column = -1;
  for (int32_t d = 0; table && table->pDomHdr && d < table->NbDomains; d++) {
    int32_t c = FindDomainColumn(name, &table->pDomHdr[d]);
    if (c >= 0) {
      *domain = d;
      *column = c;
      return;
    }
  }
}

// Ignores case and compares no further than the size of the ColName field. Returns the first
// match, or -1.
int32_t FindDomainColumn(const char* name, const DOMAIN_HEADER* domain) {
  for (int32_t c = 0; domain->pColHdr && c < domain->NbColumns; c++)
    if (strncasecmp(domain->pColHdr[c].ColName, name, sizeof domain->pColHdr[c].ColName) == 0) return c;
  return -1;
}

// Requires that all columns of a source domain lie in one target domain, and that no two source
// domains share a target domain. The target may have more domains and columns than the source.
// Returns 0, or -1 after printing the first mismatch.
int32_t CheckStructure(const TABLE_HEADER* t, const TABLE_HEADER* s) {
  if (t->NbDomains < s->NbDomains || t->NbColumns < s->NbColumns) {
    PrintError("Incompatibility table structure");
    return -1;
  }
  // The target domain chosen for each source domain. Source domains without columns keep -1, which
  // never equals a real index in the comparison below.
  std::vector<int32_t> found(static_cast<size_t>(s->NbDomains), -1);
  for (int32_t i = 0; i < s->NbDomains; i++) {
    const DOMAIN_HEADER& sd = s->pDomHdr[i];
    if (sd.NbColumns <= 0) continue;
    int32_t td, tc;
    // The first column picks the target domain; the remaining ones are then searched in that
    // domain alone.
    FindTableColumn(sd.pColHdr[0].ColName, t, &td, &tc);
    if (td < 0) {
      PrintError("The column %s is not found in the target table %s", sd.pColHdr[0].ColName, t->name);
      return -1;
    }
    // If source domains 0 and 1 both lead to target domain 0, the second is refused here, because
    // found[0] already holds 0.
    for (int32_t j = 0; j < i; j++) {
      if (found[static_cast<size_t>(j)] != td) continue;
      PrintError("Incompatibility table structure. Inconsistence between target domain: %s, and two source domains: "
                 "%s and %s.",
                 t->pDomHdr[td].DomName, sd.DomName, s->pDomHdr[j].DomName);
      return -1;
    }
    found[static_cast<size_t>(i)] = td;
    for (int32_t c = 0; c < sd.NbColumns; c++) {
      // A column that exists in the target but under another domain fails too, hence the wording
      // of the message.
      if (FindDomainColumn(sd.pColHdr[c].ColName, &t->pDomHdr[td]) < 0) {
        PrintError("The column %s is not found in the target table %s, or has different domain",
                   sd.pColHdr[c].ColName, t->name);
        return -1;
      }
    }
  }
  return 0;
}

// Looks up each target column again by name, so it does not depend on results from CheckStructure.
// Stops at the first column that fails, with the reason already printed.
int32_t CheckColumnTypes(const TABLE_HEADER* t, const TABLE_HEADER* s, const AbHeader* file) {
  for (int32_t d = 0; d < s->NbDomains; d++) {
    for (int32_t c = 0; c < s->pDomHdr[d].NbColumns; c++) {
      const COLUMN_HEADER& sc = s->pDomHdr[d].pColHdr[c];
      int32_t td, tc;
      FindTableColumn(sc.ColName, t, &td, &tc);
      if (td < 0) {
        PrintError("The column %s is not found in the target table %s", sc.ColName, t->name);
        return -1;
      }
      int32_t fd, fc;
      // Stays null when no file is given or the file lacks the column; IsColumnCompatible then has
      // no nullKind to go by and treats it as 0.
      const AbColumn* f = nullptr;
      if (file && file->FindColumn(sc.ColName, &fd, &fc))
        f = &file->domains[static_cast<size_t>(fd)].columns[static_cast<size_t>(fc)];
      if (!IsColumnCompatible(&t->pDomHdr[td].pColHdr[tc], &sc, f)) return -1;
    }
  }
  return 0;
}

// Type and size are judged first, then nullability. Prints the reason for each refusal.
bool IsColumnCompatible(const COLUMN_HEADER* t, const COLUMN_HEADER* s, const AbColumn* file) {
  if (!typeFits(t, s)) {
    PrintError("The source column: %s, type: %d, length: %d, scale: %d, precision:%d IS NOT COMPATIBLE\n"
               "      with target column: %s, type: %d, length: %d, scale: %d, precision:%d",
               s->ColName, s->DataType, s->DataLen, s->Scale, s->Precision, t->ColName, t->DataType, t->DataLen,
               t->Scale, t->Precision);
    return false;
  }
  // Only a nullable source going into a target that is not nullable needs the further test.
  if (s->Nulls != 1 || t->Nulls == 1) return true;
  // Kind 2 lets the nullable column load after all. Kind 1 is refused because NULLs are present,
  // and any other value, including 0 for no file column, is refused because the column is
  // nullable.
  uint32_t kind = file ? file->nullKind : 0;
  if (kind == 2) return true;
  if (kind == 1)
    PrintError("The source column: %s is nullable, contains the NULLs, and cannot be loadeded to the target "
               "column: %s, which is NOT NULLABLE",
               s->ColName, t->ColName);
  else
    PrintError("The source column: %s is nullable and cannot be loadeded to the target column: %s, which is NOT "
               "NULLABLE",
               s->ColName, t->ColName);
  return false;
}

// The iterator receives only the row count, which MapToTarget copies from the file header.
std::unique_ptr<CRowsIter> CColRef::CreateRowsIter() { return std::make_unique<CRowsIter>(m_nRows); }

}  // namespace loader

// Script columns, the row image pools and the EXECSQL statement texts.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "loader/script/record.h"

namespace loader {

// ------------------------------------------------------------ columns

void CScriptColumn::Init(CFieldExp* expression, const ScriptErrorValue* replacement, const char* name) {
  snprintf(m_szName, sizeof m_szName, "%s", name ? name : "");
  m_pExp = expression;
  m_nField = -1;
  m_nMask = expression ? expression->ResultType() : 0;
  // A lone character field needs no evaluation, so the column drops the expression and keeps the
  // field's ordinal. The mask becomes 0, which BindType takes as fitting each of the four kinds,
  // and GetText then reads the text straight from the row image.
  if (expression && expression->NodeCount() == 1 && (expression->Nodes()[0].flags & kNodeOperand)) {
    if (auto* f = dynamic_cast<const CECharFieldOpr*>(expression->Nodes()[0].object.pOpr)) {
      m_nField = f->Index();
      m_pExp = nullptr;
      m_nMask = 0;
    }
  }
  m_bHasReplacement = replacement != nullptr;
  if (replacement) m_Replacement = *replacement;
}

// Checks the expression's types and the replacement's before it stores anything, so a refused call
// leaves the earlier binding as it was. On refusal outMask holds the mask that did not fit: a
// float column with an int expression and a text replacement gives kKindChar.
bool CScriptColumn::BindType(int32_t slot, uint32_t kind, int32_t length, uint32_t* outMask) {
  auto fits = [kind](uint32_t mask) {
    switch (kind) {
      case kKindChar: return (mask & (kKindChar | kKindChar2)) != 0;
      case kKindInt: return (mask & kKindInt) != 0;
      case kKindFloat: return (mask & (kKindInt | kKindFloat)) != 0;
      case kKindBinary: return (mask & kKindBinary) != 0;
      default: return false;
    }
  };
  const uint32_t masks[2] = {m_nMask, m_bHasReplacement ? m_Replacement.type : 0u};
  if (kind != kKindChar && kind != kKindInt && kind != kKindFloat && kind != kKindBinary) {
    *outMask = masks[0];
    return false;
  }
  // A mask of 0 is skipped. It stands for a plain field, a missing replacement or a NULL
  // replacement, and none of these can clash with the kind.
  for (uint32_t m : masks)
    if (m != 0 && !fits(m)) {
      *outMask = m;
      return false;
    }
  m_nSlot = slot;
  m_nKind = kind;
  m_nLength = length;
  *outMask = 0;
  return true;
}

// Each slot number owns one cell of kColumnSlotSize bytes in the family's value block. GetText and
// GetErrorValue write to the same cell, so a later call for the column overwrites the number text
// of an earlier one.
char* CScriptColumn::Slot(CColumnRow& row) const {
  return static_cast<CEFamilyImpl*>(row.family)->ColumnValues() + static_cast<size_t>(m_nSlot) * kColumnSlotSize;
}

// Skips leading spaces, keeps a sign, strips leading zeros up to the last digit before the point,
// and drops a point with no digit after it. So "  +007.50" gives "+7.50", "-00.5" gives "-0.5",
// "000" gives "0" and "12." gives "12". Other characters, trailing spaces included, pass through
// unchanged. The result is at most as long as the input.
int32_t NormaliseNumberText(const char* text, int32_t length, char* out) {
  int32_t i = 0, n = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i < length && (text[i] == '+' || text[i] == '-')) out[n++] = text[i++];
  while (length - i > 1 && text[i] == '0' && text[i + 1] != '.') ++i;
  bool digit = false, dropped = false;
  for (; i < length; ++i) {
    if (text[i] == '.' && (i + 1 == length || text[i + 1] < '0' || text[i + 1] > '9')) {
      dropped = true;
      continue;
    }
    digit = digit || (text[i] >= '0' && text[i] <= '9');
    out[n++] = text[i];
  }
  // A point that is the only number (".", "-.") stays: left out, the value
  // would be empty, which loads as NULL, and not refused as SQL refuses it.
  if (dropped && !digit) {
    // Puts back the whole input, leading spaces included, over whatever was already written to
    // out.
    memmove(out, text, static_cast<size_t>(length));
    return length;
  }
  return n;
}

namespace {
int32_t FormatFloatDigits(double v, int32_t length, char* out) {
  int digits = std::clamp(length, 1, 300);
  return FormatDouble(v, digits, out, kColumnSlotSize);
}
}  // namespace

// The text may lie in the row image, in the expression's value or in the column's slot, and it is
// not zero-terminated here, so callers must use outLength. The code is 0 for ordinary NULLs as
// well as for good values.
const char* CScriptColumn::GetText(CColumnRow& row, int32_t* outLength, uint32_t* outCode) const {
  *outCode = 0;
  if (!m_pExp) {
    const CRowField& f = row.row->Fields()[m_nField];
    *outLength = f.nLength;
    // Empty text, NULL markers and columns of a non-numeric kind go out as cut, with no copy. A
    // marker must not reach the number clean-up, where it would be treated as text.
    if (f.nLength == 0 || (m_nKind != kKindInt && m_nKind != kKindFloat) || f.pText[0] == kNullMarker) return f.pText;
    // The cleaned text can be as long as the field, so a field larger than the slot is reported as
    // overflow and its raw text handed back.
    if (f.nLength > kColumnSlotSize) {
      *outCode = kEvalOverflow;
      return f.pText;
    }
    char* slot = Slot(row);
    *outLength = NormaliseNumberText(f.pText, f.nLength, slot);
    return slot;
  }
  const CColumnRow::Result& r = row.results[m_nSlot];
  const auto* v = static_cast<const CEValue*>(r.value);
  // The NULL marker goes out for each missing value, but the code separates the cases: kEvalNull
  // becomes 0, an accepted NULL, while another status stays an error that the caller may answer
  // with GetErrorValue.
  if (!v) {
    static const char nullText[1] = {kNullMarker};
    *outLength = 1;
    *outCode = r.code == kEvalNull ? 0 : r.code;
    return nullText;
  }
  if (m_nKind == kKindChar || m_nKind == kKindChar2 || v->type == kTypeChar) {
    *outLength = v->length;
    return v->value.pText;
  }
  char* slot = Slot(row);
  if (m_nKind == kKindInt && v->type == kTypeFloat) {
    // An expression of int or float typing may give a float: its integer part.
    double d = trunc(v->value.dFloat);
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // counts as overflow. The value is already truncated, so 2147483647.9 still fits.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) {
      *outCode = kEvalOverflow;
      *outLength = 0;
      return slot;
    }
    *outLength = FormatInt(static_cast<int32_t>(d), slot, 10);
  } else if (m_nKind == kKindInt) *outLength = FormatInt(v->value.nInt, slot, 10);
  else *outLength = FormatFloatDigits(v->type == kTypeInt ? v->value.nInt : v->value.dFloat, m_nLength, slot);
  return slot;
}

// A null return has two meanings, told apart by outCode: 0 when the column has no replacement,
// kEvalOverflow when the replacement does not fit an int. In the first case outLength is left
// untouched.
const char* CScriptColumn::GetErrorValue(CColumnRow& row, uint32_t* outCode, int32_t* outLength) const {
  *outCode = 0;
  if (!m_bHasReplacement) return nullptr;
  const ScriptErrorValue& e = m_Replacement;
  if (e.type == 0) {
    static const char nullText[1] = {kNullMarker};
    *outLength = 1;
    return nullText;
  }
  if (e.type == kKindChar) {
    *outLength = e.nLength;
    return e.pText;
  }
  char* slot = Slot(row);
  // The column's kind, not the replacement's, decides the format: an int replacement in a float
  // column is written as a float, and 2.9 in an int column becomes "2".
  if (m_nKind == kKindFloat) {
    *outLength = FormatFloatDigits(e.type == kKindInt ? e.nInt : e.dFloat, m_nLength, slot);
    return slot;
  }
  double d = e.type == kKindInt ? e.nInt : trunc(e.dFloat);
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) {
    *outCode = kEvalOverflow;
    *outLength = 0;
    return nullptr;
  }
  *outLength = FormatInt(static_cast<int32_t>(d), slot, 10);
  return slot;
}

// Returns null once kMaxColumns is reached. Columns are held by pointer, so those handed out
// earlier stay valid when the vector grows.
CScriptColumn* CColumnList::Add() {
  if (m_Columns.size() >= static_cast<size_t>(kMaxColumns)) return nullptr;
  m_Columns.push_back(std::make_unique<CScriptColumn>());
  return m_Columns.back().get();
}

int32_t CColumnList::FindColumn(const char* name) const {
  for (size_t i = 0; i < m_Columns.size(); ++i) {
    const char* n = m_Columns[i]->Name();
    if (m_bCaseSensitive ? strcmp(n, name) == 0 : StrICmp(n, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// Reads the operands once for the whole row, then evaluates each bound expression into its slot of
// row.results. GetText needs this to have run for the row. On failure the results still belong to
// an earlier row and failed names a column to blame.
bool CSyntBlock::EvaluateRowColumns(CColumnRow& row, const CRowImage* image, int32_t* failed) {
  row.row = image;
  int32_t entry = -1;
  if (m_pColumnContext && !m_pColumnContext->EvaluateOperands(image, true, row.family, m_pColumns->Table(), &entry)) {
    if (failed) *failed = FirstColumnReading(entry);
    return false;
  }
  for (int32_t i = 0; i < m_pColumns->Count(); ++i) {
    CScriptColumn* c = m_pColumns->Column(i);
    // Plain fields have no expression and are read from row.row, and a column that was not bound
    // has no slot to store into.
    if (!c->Expression() || c->Slot() < 0) continue;
    const CEValue* v = c->Expression()->Evaluate(row.family);
    row.results[c->Slot()] = {v, v ? 0u : c->Expression()->GetStatus(row.family)};
  }
  return true;
}

// Finds the first column whose expression uses the operand with this registry entry. It falls back
// to 0 when entry is negative or no column uses it, so 0 does not prove that the first column is
// at fault.
int32_t CSyntBlock::FirstColumnReading(int32_t entry) const {
  for (int32_t i = 0; entry >= 0 && i < m_pColumns->Count(); ++i) {
    const CScriptColumn* c = m_pColumns->Column(i);
    if (!c->Expression()) continue;
    for (const CENode& n : c->Expression()->Nodes())
      if ((n.flags & kNodeOperand) && n.nRegistry == entry) return i;
  }
  return 0;
}

// Releases what the row's evaluation holds in the family. Call it after the column texts have been
// used, since GetText may have returned pointers into those values.
void CSyntBlock::EndRowColumns(CColumnRow& row) {
  if (m_pColumnContext) m_pColumnContext->Release(row.family);
}

// ------------------------------------------------------------ row images

CBufferImage::~CBufferImage() { FreeStorage(); }

bool CBufferImage::Allocate(int32_t fields, int32_t rows) {
  FreeStorage();
  size_t bytes = static_cast<size_t>(rows) * CRowImage::SizeFor(fields);
  // Asks for at least one byte, because calloc may return null for size 0 and that would look like
  // a failure.
  m_pStorage = static_cast<char*>(calloc(bytes ? bytes : 1, 1));
  if (!m_pStorage) return false;
  ++m_nAllocations;
  m_pFill = m_pStorage;
  m_nFields = fields;
  m_nRows = rows;
  return true;
}

void CBufferImage::FreeStorage() {
  free(m_pStorage);
  m_pStorage = m_pFill = nullptr;
  m_pFree = m_pFirst = m_pLast = nullptr;
  // With -1 fields, Init cannot mistake the empty pool for a matching one. Row pointers handed out
  // before this are dead.
  m_nFields = -1;
  m_nRows = 0;
}

CRowImage* CBufferImage::TakeFromStorage() {
  size_t size = CRowImage::SizeFor(m_nFields);
  if (!m_pStorage || m_pFill + size > m_pStorage + static_cast<size_t>(m_nRows) * size) return nullptr;
  auto* r = reinterpret_cast<CRowImage*>(m_pFill);
  m_pFill += size;
  return r;
}

// The same shape reuses the block without allocating, and another shape replaces it. Either way
// the rows handed out before no longer belong to the caller.
bool CBufferImage::Init(int32_t fields, int32_t rows) {
  if (m_pStorage && fields == m_nFields && rows == m_nRows) {
    RecycleAll();
    return true;
  }
  return Allocate(fields, rows);
}

// Takes a released row first, then the next unused one of the block, and returns null when both
// run out. The row joins the end of the used list, which keeps rows in the order they were taken.
// Field entries are not cleared, so a reused row still shows its old ones until they are filled
// again.
CRowImage* CBufferImage::NewRow() {
  CRowImage* r = m_pFree;
  if (r) m_pFree = r->pNext;
  else r = TakeFromStorage();
  if (!r) return nullptr;
  r->nSkippedRecords = r->nSkippedBytes = 0;
  r->pReadText = nullptr;
  r->pText = nullptr;
  r->nLength = r->nReadLength = 0;
  r->pNext = nullptr;
  r->pPrev = m_pLast;
  if (m_pLast) m_pLast->pNext = r;
  else m_pFirst = r;
  m_pLast = r;
  return r;
}

// The row must be on the used list. It is unlinked through its own neighbours first, because pNext
// is then reused to chain it to the free list. The row released last is the first to be reused.
void CBufferImage::ReleaseRow(CRowImage* image) {
  if (image->pPrev) image->pPrev->pNext = image->pNext;
  else m_pFirst = image->pNext;
  if (image->pNext) image->pNext->pPrev = image->pPrev;
  else m_pLast = image->pPrev;
  image->pPrev = nullptr;
  image->pNext = m_pFree;
  m_pFree = image;
}

void CBufferImage::RecycleAll() {
  while (m_pFirst) ReleaseRow(m_pFirst);
}

void CBufferImage::FreeAll() { FreeStorage(); }

// ------------------------------------------------------------ EXECSQL text

namespace {

// A field put into the statement outside quotes must be a number: any other
// text from the data file would become SQL of its own.
bool IsNumberText(const char* p, int32_t n) {
  // Accepts spaces around the number, a sign, digits with an optional point, and an exponent with
  // at least one digit. " -1.5E+3 ", ".5" and "5." pass, while "-", "1e" and "1 2" do not.
  int32_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  while (n > i && p[n - 1] == ' ') --n;
  if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  int32_t digits = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    int32_t exponent = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == n;
}

}  // namespace

// Returns the length without the closing zero, -1 when the output is too small, or -2 when an
// unquoted field is not a number. On failure the output may hold an unterminated part of the
// statement.
int64_t BuildStatementText(const CStatementTemplate& statement, const CRowImage* row, char* output, int64_t size) {
  int64_t n = 0;
  auto put = [&](const char* p, int64_t len) {
    // The >= keeps one byte for the closing zero: with size 4, at most 3 characters fit.
    if (n + len >= size) return false;
    memcpy(output + n, p, static_cast<size_t>(len));
    n += len;
    return true;
  };
  for (int32_t i = 0; i < statement.nSegments; ++i) {
    const CStatementSegment& s = statement.segments[i];
    if (s.nField < 0) {
      if (!put(statement.pText + s.nStart, s.nLength)) return -1;
      continue;
    }
    const CRowField& f = row->Fields()[s.nField];
    if (f.nLength <= 0 || !f.pText) {
      // A whole literal keeps its quotes: the statement stays well formed.
      if ((s.nFlags & kSegWholeLiteral) && !put("''", 2)) return -1;
      continue;
    }
    // This comes before any quote is written, so a NULL in a whole literal becomes the bare null
    // text and not a quoted string.
    if (f.pText[0] == kNullMarker) {
      if (!put(statement.pszNullText, statement.nNullLength)) return -1;
      continue;
    }
    // A whole literal gets its quotes here. A field inside a longer literal already has them in
    // the statement's own text, so only its content is escaped.
    bool quote = (s.nFlags & (kSegInsideQuotes | kSegWholeLiteral)) != 0;
    if ((s.nFlags & kSegWholeLiteral) && !put("'", 1)) return -1;
    if (!quote) {
      if (!IsNumberText(f.pText, f.nLength)) return -2;
      if (!put(f.pText, f.nLength)) return -1;
    } else {
      for (int32_t k = 0; k < f.nLength; ++k) {
        // Doubles each quote so that the field cannot end the literal: O'Neil as a whole literal
        // becomes 'O''Neil'.
        if (f.pText[k] == '\'' && !put("'", 1)) return -1;
        if (!put(f.pText + k, 1)) return -1;
      }
    }
    if ((s.nFlags & kSegWholeLiteral) && !put("'", 1)) return -1;
  }
  if (n >= size) return -1;
  output[n] = 0;
  return n;
}

}  // namespace loader

// The access layer between the data view and the flat-file document.
#include "loadsim/ffaccess.h"

#include <string.h>

#include <algorithm>

using loader::CRowField;
using loader::CRowImage;

// Stands between a view and the flat-file document m_Doc, turning engine rows into row headers and
// passing edits, searches and extracts back. Open builds the attributes and buffers the other
// methods need, and Close gives them back. Row methods work on the document's current row, which
// SetRow moves, so their order matters. FillHeader reads that row for display, while Classify
// finds out which rules touch it; the searches hand a static predicate to FindNext. The images and
// buffers held as members are shared scratch space, so a later call may overwrite what an earlier
// one left there.
int32_t MapEngineStatus(int32_t type) {
  switch (type) {
    case 0: return kRowClean;
    case 1: return kRowMisaligned;
    case 2: return kRowMismatch;
    case 4: return kRowRejectedPicture;
    case 8: return kRowOverflow;
    case 16: return kRowUnprintable;
    case 32: return kRowInvalidChar;
    case 64: return kRowRejectedSkipIf;
    // A code without a case of its own, such as 3, is reported as a mismatch and not as a clean
    // row.
    default: return kRowMismatch;
  }
}

// ------------------------------------------------------------ records

void CFFRowHdr::Fill(Part& part, const CRowImage* row, int32_t n, const CFFRowStatus& status) {
  const int64_t length = row ? row->nLength : 0;
  // The buffer is kept from row to row and replaced only when too small. Slices from an earlier
  // fill are therefore stale after this call, whether or not the memory moved.
  if (!part.buffer || part.capacity < length) {
    part.buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(std::max<int64_t>(length, 1)));
    part.capacity = length;
  }
  if (length) memcpy(part.buffer.get(), row->pText, static_cast<size_t>(length));
  part.length = length;
  // All n entries exist before the early return below, so a row with an error still answers Field
  // for every index, with empty values.
  part.slices.assign(static_cast<size_t>(std::max(n, 0)), CHDR{});
  if (!row || status.IsError()) return;
  const CRowField* f = row->Fields();
  // A field lying inside the row's text is moved over to the copy: one that starts 10 bytes into
  // pText gets the buffer's address plus 10. A field with null text keeps its empty slice.
  for (int32_t i = 0; i < n; ++i) {
    if (!f[i].pText) continue;
    // A value outside the row's text (a converted one, the null marker) is
    // copied to the end of the buffer's room only when it fits; else it
    // keeps pointing where it is, valid until the next read.
    if (f[i].pText >= row->pText && f[i].pText + f[i].nLength <= row->pText + length)
      part.slices[static_cast<size_t>(i)] = {part.buffer.get() + (f[i].pText - row->pText),
                                             static_cast<uint32_t>(f[i].nLength)};
    else
      part.slices[static_cast<size_t>(i)] = {f[i].pText, static_cast<uint32_t>(f[i].nLength)};
  }
}

// An index out of range throws instead of returning something empty. The reference lasts only
// until the next fill, which assigns the slices anew.
const CFFRowHdr::CHDR& CFFRowHdr::Field(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= fields.slices.size()) AfxThrowInvalidArgException();
  return fields.slices[static_cast<size_t>(i)];
}

const CFFRowHdr::CHDR& CFFRowHdr::Column(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= columns.slices.size()) AfxThrowInvalidArgException();
  return columns.slices[static_cast<size_t>(i)];
}

// The buffer needs room for the text and a closing zero. Open cuts these texts to 256 bytes, so
// 257 are enough. The returned count, not the zero, gives the length, should the text hold a zero
// byte itself.
int32_t CFFFieldAttributes::GetLeading(char* buffer) const {
  memcpy(buffer, leading.data(), leading.size());
  buffer[leading.size()] = 0;
  return static_cast<int32_t>(leading.size());
}

int32_t CFFFieldAttributes::GetTrailing(char* buffer) const {
  memcpy(buffer, trailing.data(), trailing.size());
  buffer[trailing.size()] = 0;
  return static_cast<int32_t>(trailing.size());
}

// ------------------------------------------------------------ access

CFFAccess::CFFAccess() : m_pWork(std::make_unique_for_overwrite<char[]>(kWorkSize)) {}

CFFAccess::~CFFAccess() { Close(); }

int CFFAccess::Serialize(int kind, CFile& f, bool storing) { return m_Doc.BaseSerialize(kind, f, storing); }

bool CFFAccess::Open(const char* text, int64_t length, int32_t outputBufferSize, int* error,
                     OdbcImportDescription* description) {
  Close();
  m_nOutputSize = outputBufferSize;
  const int r = m_Doc.Open(text, length, outputBufferSize, description);
  // Zero is success. The code is passed on unchanged, because a caller may act on a particular
  // value.
  if (error) *error = r;
  if (r) return false;
  CScriptHdr& s = *m_Doc.Script();
  for (int32_t i = 0; i < s.FieldCount(); ++i) {
    const loader::CRecordField* f = s.Field(i);
    CFFFieldAttributes a;
    a.name = f->name;
    const bool positional = s.IsPositional(i);
    // A start of -1 marks a field that is not positional; a positional one is never below 0. Only
    // fields without a position get leading and trailing texts.
    a.start = positional ? std::max(f->nStart, 0) : -1;
    a.length = f->nLength > 0 ? f->nLength : 0;
    // SKIPIF is left out because it is tested for the whole row, through SkipIfHolds, and not
    // field by field.
    a.ops = f->nRuleFlags & (kOpMissingIf | kOpNullIf | kOpPicture);
    if (!positional) {
      a.leading = f->lead.substr(0, 256);
      a.trailing = f->trail.substr(0, 256);
    }
    m_Fields.push_back(std::move(a));
  }
  for (int32_t i = 0; i < s.ColumnCount(); ++i) {
    const FFColumnInfo& c = s.Column(i);
    // A column computed by an expression has no single source field, so its ordinal is -1.
    m_Columns.push_back({c.column->Name(), c.width, c.column->Expression() ? -1 : c.column->FieldOrdinal()});
  }
  m_nEvaluated = s.TableRowWidth() + 1;
  m_pEvaluated = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(m_nEvaluated));
  m_pColumnRow = m_Doc.NewColumnImage();
  m_pImage = m_Doc.NewFieldImage();
  m_pRow = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(CFFDoc::kWorkSize));
  m_Settings = FFAccessSettings{};
  // The rest of the settings go back to their defaults, but the document's part is read from the
  // document so that both agree from the start.
  m_Settings.doc = m_Doc.GetSettings();
  m_nRejectedMask = 0;
  return true;
}

void CFFAccess::Close() {
  // Makes a second call do nothing, so Open and the destructor can both call Close without asking
  // whether a document is open.
  if (!m_Doc.IsOpen()) return;
  // The images come from the document and go back to it, so they must be freed before m_Doc.Close.
  // m_pWork stays, since the constructor made it for the whole life of the object.
  if (m_pColumnRow) m_Doc.FreeColumnImage(m_pColumnRow);
  if (m_pImage) m_Doc.FreeFieldImage(m_pImage);
  m_pColumnRow = m_pImage = nullptr;
  m_pEvaluated.reset();
  m_pRow.reset();
  m_Fields.clear();
  m_Columns.clear();
  m_Doc.Close();
}

uint32_t CFFAccess::ApplySettings(const FFAccessSettings& s) {
  const uint32_t doc = m_Doc.Refresh(s.doc);
  // Must be worked out before m_Settings changes below. Bit 0 reports reserved, the document's own
  // bits move up by one, and 32 reports the view mode: a document result of 2 with a new view mode
  // gives 4 | 32 = 36. The document's result has to stay below 16 to keep clear of 32.
  uint32_t r = (s.reserved != m_Settings.reserved ? 1u : 0u) | (doc << 1) | (s.viewMode != m_Settings.viewMode ? 32u : 0u);
  // Read back instead of copied from s, so that m_Settings holds what the document really has in
  // force.
  m_Settings.doc = m_Doc.GetSettings();
  m_Settings.viewMode = s.viewMode;
  m_Settings.reserved = s.reserved;
  return r;
}

const CFFFieldAttributes& CFFAccess::FieldAttributes(int32_t i) const {
  if (i < 0 || i >= FieldCount()) AfxThrowInvalidArgException();
  return m_Fields[static_cast<size_t>(i)];
}

const CFFColumnAttributes& CFFAccess::ColumnAttributes(int32_t i) const {
  if (i < 0 || i >= ColumnCount()) AfxThrowInvalidArgException();
  return m_Columns[static_cast<size_t>(i)];
}

// Returns the row actually reached. Callers compare it with the row they asked for to notice the
// end of the data.
int32_t CFFAccess::SetRow(int32_t visible) { return m_Doc.SetRowPtr(visible); }

CFFRowStatus CFFAccess::Mapped(const FFStatus& s) const {
  CFFRowStatus r;
  r.code = MapEngineStatus(s.code);
  r.field = s.field ? s.field->nOrdinal : -1;
  r.position = s.position;
  return r;
}

bool CFFAccess::FillHeader(CFFRowHdr* row) {
  FFStatus st;
  if (!m_Doc.GetRow(m_pImage, m_pRow.get(), CFFDoc::kWorkSize, &st, m_Settings.reserved == 0)) return false;
  row->status = Mapped(st);
  CFFRowHdr::Fill(row->fields, m_pImage, FieldCount(), row->status);
  // Columns are evaluated only in view mode 1; in any other mode row->columns is left as it was.
  if (m_Settings.viewMode != 1) return true;
  CRowImage* columns = m_pColumnRow;
  columns->pText = m_pEvaluated.get();
  columns->nLength = 0;
  if (!row->status.IsError()) {
    int32_t failing = -1;
    // A non-zero result is a failure. The row then gets the column-failed status with the failing
    // column's index, and the length of 0 keeps partly evaluated text out of the header.
    if (m_Doc.EvaluateColumns(m_pImage, m_pEvaluated.get(), m_nEvaluated, columns, &failing)) {
      row->status.code = kRowColumnFailed;
      row->status.column = failing;
      columns->nLength = 0;
    }
  }
  CFFRowHdr::Fill(row->columns, columns, row->status.IsError() ? 0 : ColumnCount(), row->status);
  // Fill was given 0 columns for a row with an error, so the empty entries are added here. Column
  // then stays usable for every index.
  if (row->status.IsError()) row->columns.slices.assign(static_cast<size_t>(ColumnCount()), CFFRowHdr::CHDR{});
  return true;
}

bool CFFAccess::ReadCurrentRow(CFFRowHdr* row) { return m_Doc.GetRowPtr() >= 0 && FillHeader(row); }

bool CFFAccess::ReadCurrentRowAndNext(CFFRowHdr* row, int32_t* next) {
  if (!ReadCurrentRow(row)) return false;
  const int32_t cur = m_Doc.GetRowPtr();
  // Moves the document on, so after this call the next row is the current one. If the row reached
  // is not cur + 1, there is no next row and the caller gets -1.
  const int32_t r = SetRow(cur + 1);
  *next = r == cur + 1 ? r : -1;
  return true;
}

bool CFFAccess::PictureRejects(CRowImage* image) {
  if (!(m_Doc.GetRuleFlags() & kOpPicture)) return false;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    // The rule must be in force for the document and also be set on the field. A result of 4 is
    // the picture rejection, and the first one settles the whole row.
    if (!(m_Fields[static_cast<size_t>(i)].ops & kOpPicture)) continue;
    FFStatus st;
    if (m_Doc.EvaluateField(i, image, &st, nullptr) == 4) return true;
  }
  return false;
}

// Works in three steps: the engine's status, then the SKIPIF and field rules, then a trial of the
// table columns if table is set. An engine error skips the second step. Uses m_pWork and
// m_pEvaluated, so nothing needed later may be left in them.
void CFFAccess::Classify(CRowImage* image, const FFStatus& engine, Classified* out, bool table) {
  const int32_t n = FieldCount();
  out->info = CFFRecRTMInfo(n);
  out->status = engine;
  out->evaluated = false;
  const uint32_t inForce = m_Doc.GetRuleFlags();
  CFFRecRTMInfo& info = out->info;
  if (engine.code == 0) {
    if ((inForce & kOpSkipIf) && m_Doc.SkipIfHolds(image)) {
      // A skipped row gets status 64 and row flag 1, and its fields are not looked at.
      out->status = FFStatus{64, 0, nullptr, -1, 0};
      info.rowFlags = 1;
    } else {
      const char* nullText = m_Settings.doc.nullText;
      const size_t nullLength = strlen(nullText);
      for (int32_t i = 0; i < n; ++i) {
        // A rule counts for a field only if the field has it and it is switched on. The first
        // match below wins, so a field carries at most one flag: 4, 2 or 8.
        const uint32_t own = m_Fields[static_cast<size_t>(i)].ops & inForce;
        const CRowField& v = image->Fields()[i];
        uint32_t f = 0;
        // A value equal to the null text counts as null even if the field has no NULLIF of its
        // own. With the text "NULL" the length must be exactly 4, so "NULL" followed by a space
        // does not match. An empty null text matches nothing.
        if ((inForce & kOpNullIf) && nullLength && v.pText && static_cast<size_t>(v.nLength) == nullLength &&
            memcmp(v.pText, nullText, nullLength) == 0)
          f = 4;
        else if ((own & kOpNullIf) && m_Doc.IsNullIf(i, image)) f = 4;
        else if ((own & kOpMissingIf) && m_Doc.IsMissingIf(i, image)) f = 2;
        else if (own & kOpPicture) {
          FFStatus st;
          int32_t differs = 0;
          if (m_Doc.EvaluateField(i, image, &st, &differs) == 4) {
            out->status = st;
            // Leaves before the flag is stored: the rejecting field and those after it stay at 0,
            // while earlier fields keep theirs.
            break;
          }
          if (differs) f = 8;
        }
        info.flags[static_cast<size_t>(i)] = f;
        info.rowFlags |= f;
      }
    }
  }
  bool failed = false;
  int32_t failing = -1;
  // Rows that are clean, skipped (64) or rejected by a picture (4) have been cut into fields, so
  // their columns can still be tried. Rows with other codes go without.
  const bool step3 = table && (out->status.code == 0 || out->status.code == 64 || out->status.code == 4);
  if (step3) {
    const CRowImage* source = image;
    CRowImage* copy = nullptr;
    // 14 is 2 + 4 + 8, so some field rule would change a value. The rules run on a copy, which
    // leaves the caller's image as it was read. If they fail, the columns are evaluated from the
    // unchanged image.
    if (info.rowFlags & 14) {
      copy = m_Doc.NewFieldImage();
      memcpy(static_cast<void*>(copy), image, CRowImage::SizeFor(n));
      FFStatus st;
      if (m_Doc.ApplyFieldRules(copy, m_pWork.get(), kWorkSize, &st) == 0) source = copy;
    }
    CRowImage* columns = m_Doc.NewColumnImage();
    failed = m_Doc.EvaluateColumns(source, m_pEvaluated.get(), m_nEvaluated, columns, &failing) != 0;
    m_Doc.FreeColumnImage(columns);
    // Freed only after the evaluation, because source may point to it.
    if (copy) m_Doc.FreeFieldImage(copy);
  }
  CFFRowStatus mapped = Mapped(out->status);
  if (step3 && failed) {
    // A failed column replaces even a SKIPIF or PICTURE status, and the flags go with it.
    mapped = CFFRowStatus{kRowColumnFailed, -1, -1, failing};
    std::fill(info.flags.begin(), info.flags.end(), 0);
    // Without the column step, a row that is not clean loses its flags too. With it, a rejected
    // row whose columns evaluate keeps both its status and its flags.
    info.rowFlags = 0;
  } else if (!step3 && mapped.code != 0) {
    std::fill(info.flags.begin(), info.flags.end(), 0);
    info.rowFlags = 0;
  }
  out->evaluated = step3 && !failed;
  info.status = mapped;
}

bool CFFAccess::ClassifyCurrentRow(CFFRecRTMInfo* info) {
  if (m_Doc.GetRowPtr() < 0) return false;
  FFStatus st;
  if (!m_Doc.GetRow(m_pImage, m_pRow.get(), CFFDoc::kWorkSize, &st, false)) return false;
  Classified c;
  Classify(m_pImage, st, &c, m_Settings.viewMode == 1);
  *info = c.info;
  return true;
}

bool CFFAccess::ReplaceCurrentRowText(const char* text, int64_t length) {
  if (m_Doc.GetRowPtr() < 0 || length > CFFDoc::kWorkSize) return false;
  memcpy(m_pRow.get(), text, static_cast<size_t>(length));
  FFStatus st;
  // The new text is cut into fields before it is saved, so text that cannot be cut never reaches
  // the document. The cut uses the copy in m_pRow, so the image does not point into the caller's
  // text.
  if (!m_Doc.CutRow(m_pRow.get(), length, m_pImage, &st)) return false;
  return m_Doc.SaveRow(text, length) != 0;
}

bool CFFAccess::ReplaceCurrentRowFields(const std::vector<const char*>& values, FFStatus* status) {
  if (m_Doc.GetRowPtr() < 0) return false;
  FFStatus st;
  if (!m_Doc.GetRow(m_pImage, m_pRow.get(), CFFDoc::kWorkSize, &st, false)) return false;
  CRowField* f = m_pImage->Fields();
  for (size_t i = 0; i < values.size() && i < static_cast<size_t>(FieldCount()); ++i) {
    // A null entry keeps the field as it is, while an empty string sets it to length 0. Fields
    // beyond the end of values are kept as well.
    if (!values[i]) continue;
    f[i].pText = const_cast<char*>(values[i]);
    f[i].nLength = static_cast<int32_t>(strlen(values[i]));
  }
  int64_t length = 0;
  // The image now points at the caller's strings, which must last until the row has been built
  // into m_pWork. On failure status has the details and the document is not changed.
  if (m_Doc.RebuildRow(m_pImage, m_pWork.get(), kWorkSize, &length, status)) return false;
  return m_Doc.SaveRow(m_pWork.get(), length) != 0;
}

bool CFFAccess::DeleteRows(int32_t first, int32_t last) {
  // Both ends belong to the range, so first equal to last deletes one row.
  if (first < 0 || last < first) return false;
  return m_Doc.DeleteRows(first, last) != 0;
}

int CFFAccess::ErrorPredicate(int32_t, CRowImage* image, const FFStatus& status, void* arg) {
  auto* self = static_cast<CFFAccess*>(arg);
  if (status.code != 0) return 1;
  // Outside view mode 1 only the engine's errors count. In mode 1 a row the engine accepts can
  // still match, for instance when one of its columns fails to evaluate.
  if (self->m_Settings.viewMode != 1) return 0;
  Classified c;
  self->Classify(image, status, &c, true);
  return c.info.status.IsError();
}

int CFFAccess::RejectedPredicate(int32_t, CRowImage* image, const FFStatus& status, void* arg) {
  auto* self = static_cast<CFFAccess*>(arg);
  // A row with an engine error is not a rejected row; FirstError and NextError find those. The
  // mask comes from the object because the predicate gets nothing but arg.
  if (status.code != 0) return 0;
  const uint32_t mask = self->m_nRejectedMask;
  return ((mask & kOpSkipIf) && self->m_Doc.SkipIfHolds(image)) || ((mask & kOpPicture) && self->PictureRejects(image));
}

int32_t CFFAccess::Search(CFFRowHdr* row, bool first, CFFDriver::Predicate predicate) {
  if (first) {
    if (SetRow(0) != 0) return -1;
  } else {
    const int32_t cur = m_Doc.GetRowPtr();
    // Starts one row further on, or the current match would be found again. At the last row that
    // step fails and the search ends with -1.
    if (cur < 0 || SetRow(cur + 1) != cur + 1) return -1;
  }
  const int32_t found = m_Doc.FindNext(predicate, this);
  // FillHeader reads the current row, so this relies on FindNext leaving the match as the current
  // one.
  if (found >= 0 && row) FillHeader(row);
  return found;
}

int32_t CFFAccess::FirstError(CFFRowHdr* row) { return Search(row, true, &CFFAccess::ErrorPredicate); }
int32_t CFFAccess::NextError(CFFRowHdr* row) { return Search(row, false, &CFFAccess::ErrorPredicate); }

int32_t CFFAccess::FirstRejected(CFFRowHdr* row, uint32_t mask) {
  // Rules that are not in force are dropped: mask 9 with only PICTURE on becomes 8. If nothing is
  // left, the mask of an earlier search stays as it was.
  mask &= m_Doc.GetRuleFlags() & 15;
  if (!mask) return -1;
  m_nRejectedMask = mask;
  return Search(row, true, &CFFAccess::RejectedPredicate);
}

int32_t CFFAccess::NextRejected(CFFRowHdr* row) {
  if (!m_nRejectedMask) return -1;
  return Search(row, false, &CFFAccess::RejectedPredicate);
}

// Returns the number of rows written, or -1 if the file cannot be opened or positioned at its end.
// The document's current row is moved along the way and not put back.
int64_t CFFAccess::ExtractRows(const CPointsRgnList& ranges, const char* path, bool append, uint32_t filter) {
  CFile out;
  // modeCreate empties an existing file unless modeNoTruncate is added, so append depends on that
  // flag.
  const UINT mode = CFile::modeWrite | CFile::modeCreate | CFile::typeBinary | (append ? CFile::modeNoTruncate : 0u);
  if (!out.Open(path, mode)) return -1;
  if (append) {
    const ULONGLONG end = out.SeekToEnd();
    if (end != out.GetLength()) return -1;
  }
  const int64_t size = std::max<int32_t>(m_nOutputSize, 1);
  auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  // Kept apart from m_pWork, because after ApplyFieldRules the node's fields may point into
  // m_pWork while RebuildRow reads them.
  auto rebuilt = std::make_unique_for_overwrite<char[]>(kWorkSize);
  int64_t used = 0, written = 0;
  auto put = [&](const char* text, int64_t n) {
    // Buffered rows are written first to keep the order. With a size of 100 and 80 used, a row of
    // 30 flushes the 80 and then sits alone in the buffer; a row of 130 goes straight to the file
    // after the flush.
    if (used + n > size) {
      out.Write(buffer.get(), static_cast<UINT>(used));
      used = 0;
    }
    if (n > size) out.Write(text, static_cast<UINT>(n));  // a row longer than the whole buffer
    else memcpy(buffer.get() + used, text, static_cast<size_t>(n)), used += n;
    ++written;
  };
  const uint32_t inForce = m_Doc.GetRuleFlags();
  CRowImage* node = m_Doc.NewFieldImage();
  for (const CPointsRgn& r : ranges.Ranges()) {
    // A range whose first row cannot be reached ends the whole extract, so later ranges are not
    // tried.
    if (SetRow(r.first) != r.first) break;
    bool more = true;
    for (int32_t v = r.first; more && v <= r.last; ++v) {
      FFStatus st;
      if (!m_Doc.GetRow(node, m_pRow.get(), CFFDoc::kWorkSize, &st, false)) break;
      // The text as read is remembered here, since rows that fail a rule or cannot be rebuilt are
      // written in this form and not with changed values.
      const char* raw = node->pText;
      const int64_t rawLength = node->nLength;
      if (st.code != 0) {
        if (filter & kFilterError) put(raw, rawLength);
      } else if ((inForce & kOpSkipIf) && !(filter & kFilterRejectedSkipIf) && m_Doc.SkipIfHolds(node)) {
        // rejected by SKIPIF and not asked for
      } else if (!(inForce & (kOpMissingIf | kOpNullIf | kOpPicture))) {
        // No field rule is in force, so there is nothing to rebuild and the bytes go out as they
        // were read.
        put(raw, rawLength);
      } else if (m_Doc.ApplyFieldRules(node, m_pWork.get(), kWorkSize, &st) != 0) {
        if (filter & kFilterRejectedPicture) put(raw, rawLength);
      } else {
        int64_t length = 0;
        FFStatus rs;
        if (m_Doc.RebuildRow(node, rebuilt.get(), kWorkSize, &length, &rs) != 0) {
          if (filter & kFilterError) put(raw, rawLength);
        } else if (filter & (kFilterOther | kFilterMissingIf | kFilterNullIf | kFilterPicture)) {
          put(rebuilt.get(), length);
        }
      }
      // Moves on only inside the range. If the next row cannot be reached, the data ends early and
      // the loop stops.
      if (v < r.last) more = SetRow(v + 1) == v + 1;
    }
  }
  m_Doc.FreeFieldImage(node);
  // Rows still in the buffer reach the file only through this last write.
  if (used) out.Write(buffer.get(), static_cast<UINT>(used));
  out.Close();
  return written;
}

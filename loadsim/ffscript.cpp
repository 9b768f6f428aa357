// The script adapter: the engine's syntax block with what the simulator adds.
#include "loadsim/ffscript.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "loader/script/grammar.h"
#include "loader/script/lexer.h"
#include "loader/script/userlib.h"
#include "platform/afx/afx.h"

using namespace loader;

// ------------------------------------------------------------ messages

int ShowMessage(CWnd* parent, const char* caption, unsigned style, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, so 1023 is the largest value that leaves
  // room for the terminator in text. A negative value means the formatting itself failed.
  if (n < 0 || n > 1023) return 0;
  return AfxShowMessageBox(parent, text, caption ? caption : GetAppTitle(), style);
}

const char* GetAppTitle() { return "Vorn Load Simulator"; }

int ComparePaths(const char* a, const char* b) {
  std::string x, y;
  // A path that cannot be made absolute is compared as it was given, so there is a result in that
  // case too.
  if (!MakeAbsolutePath(a, &x)) x = a;
  if (!MakeAbsolutePath(b, &y)) y = b;
  const int c = strcasecmp(x.c_str(), y.c_str());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ------------------------------------------------------------ adapter

namespace {
// The NULL indicator the ODBC import takes when the script gives none.
const char kOdbcDefaultNull[] = "\xFF\xFE\xFD\xFC\xFB\xFA";
constexpr int32_t kCutterBuffer = 0xfd8000;
}  // namespace

CScriptHdr::CScriptHdr() : CSyntBlock("\x7f", false, nullptr) {
  // The connection text of an ODBC import is kept, not asked for.
  SetInteractiveOdbcLogin(false);
}

CScriptHdr::~CScriptHdr() {
  // Parse sets m_bOdbc once the engine has recognised an ODBC import, so a header that parsed
  // another kind of script, or nothing, makes neither call. The import is ended before the
  // connection is dropped.
  if (m_bOdbc) {
    CallTYLDODBC_ImportDone();
    CallTYLDODBC_Disconnect();
  }
  Record().CloseSkipIfFiles();
}

void CScriptHdr::ShowError() { ShowMessage(nullptr, nullptr, MB_OK | MB_ICONERROR, "%s", GetErrorText()); }

// The tests go from the engine's own parse to the limits of the simulator. m_pScratch and
// m_pColumnRow, which CutRecord and EvaluateColumns dereference, are made just before the return
// of 0, so those two methods may be called only after that result.
int CScriptHdr::Parse(const char* text, int64_t length, int64_t* errorPosition, OdbcImportDescription* d) {
  m_nParseResult = StartScriptParsing(text, length);
  // The position handed back is a line number, not an offset into text, and it is 0 when the
  // engine accepted the script.
  if (errorPosition) *errorPosition = m_nParseResult ? Lex().SymbolLine() : 0;
  if (m_nParseResult) return m_nParseResult;
  if (GetScriptType() == kScriptOdbcImport) {
    m_bOdbc = true;
    if (d) Describe(d);
    return m_nParseResult = kHdrOdbcImport;
  }
  // The printed number is the code shifted right by 16 bits: kHdrLookup is 0x300000, which gives
  // 0x30 and prints as 0048, and kHdrNotImport prints as 0256.
  auto refuse = [&](int code, const char* message) {
    snprintf(m_szErrorText, sizeof m_szErrorText, "TYLDERROR %04d. %s", code >> 16, message);
    ShowError();
    return m_nParseResult = code;
  };
  if (GetScriptType() != kScriptImport) return refuse(kHdrNotImport, "Invalid script operation. Only IMPORT allowed.\n");
  if (!UserCode().lookups.empty() || GetLookupCount() > 0)
    return refuse(kHdrLookup, "Invalid script operation. LOOKUP functions not supported.\n");
  // The mask must be complete before ApplySettings runs below, because that call drops the
  // operation bits for which the script has no rule. A script with a SKIPIF rule and one PICTURE
  // field gives 1 | 8 = 9, and the default ops of 15 then become 9.
  m_nRuleMask = ExprState().skipIfs.empty() ? 0u : static_cast<uint32_t>(kOpSkipIf);
  for (int32_t i = 0; i < FieldCount(); ++i) m_nRuleMask |= Field(i)->nRuleFlags & (kOpMissingIf | kOpNullIf | kOpPicture);
  if (Classify()) {
    int line = 0;
    const char* file = GetScannerLineOrigin(Lex().SymbolLine(), &line);
    snprintf(m_szErrorText, sizeof m_szErrorText, "TYLDERROR %04d in file '%s' at line %d. Invalid expression type.\n",
             kHdrBadColumnType >> 16, file ? file : "", line);
    ShowError();
    return m_nParseResult = kHdrBadColumnType;
  }
  SetCutterBufferSize(kCutterBuffer);
  m_pScratch = NewCutScratch();
  m_pColumnRow = std::make_unique<CColumnRow>();
  m_pColumnRow->family = Family();
  m_Settings = FFSettings{};
  m_Settings.ops = 0;  // so that the defaults below all count as changes
  FFSettings defaults;
  // On a first parse m_bCutterReady is still false, so this call sets the cutter values and runs
  // FieldCutterInit even when no setting differs.
  ApplySettings(defaults);
  return m_nParseResult = 0;
}

// Derives kind and width of a column from the result type of its expression and binds it in the
// engine. It returns 1 at the first column with an unknown type or a refused binding; m_Columns
// then holds just the columns before that one, and Parse reports kHdrBadColumnType.
int CScriptHdr::Classify() {
  CColumnList& list = Columns();
  m_Columns.clear();
  for (int32_t i = 0; i < list.Count(); ++i) {
    CScriptColumn* c = list.Column(i);
    // These text values stay in force for a column without an expression.
    int32_t kind = 4, width = 2040;
    uint32_t bindKind = kKindChar;
    if (c->Expression()) {
      // When several type bits are set, the order of the tests decides: key, char, int, float. A
      // mask with both the char and the int bit becomes text of width 2040, while an empty mask
      // becomes text of width 1.
      const uint32_t mask = c->Expression()->ResultType();
      if (mask == 0) width = 1;
      else if (mask & kTypeKey) width = 19;
      else if (mask & kTypeChar) width = 2040;
      else if (mask & kTypeInt) kind = 1, width = 11, bindKind = kKindInt;
      else if (mask & kTypeFloat) kind = 2, width = 25, bindKind = kKindFloat;
      else return 1;
    }
    uint32_t bound = 0;
    // A column that refuses the numeric binding is tried once more as text of the same width. The
    // entry in m_Columns keeps the numeric kind and width even then.
    if (!c->BindType(i, bindKind, width, &bound) && !c->BindType(i, kKindChar, width, &bound)) return 1;
    m_Columns.push_back({c, kind, width});
  }
  return 0;
}

CEFamily* CScriptHdr::Family() {
  // The family is asked for at each operation rather than remembered, which is why EvaluateColumns
  // overwrites the one Parse put into the column row.
  CEFamily* f = GetThreadFamily(*this);
  return f;
}

int32_t CScriptHdr::DataFileCount() const {
  const ScriptSettings& s = CSyntBlock::Settings();
  return (s.firstDataFile.empty() ? 0 : 1) + static_cast<int32_t>(s.further.size());
}

std::string CScriptHdr::DataFile(int32_t i) const {
  const ScriptSettings& s = CSyntBlock::Settings();
  if (i == 0) return s.firstDataFile;
  // Index 0 is the first data file, so index 1 is further[0]. An index outside the list makes at()
  // throw std::out_of_range.
  return s.further.at(static_cast<size_t>(i - 1)).name;
}

bool CScriptHdr::IsPositional(int32_t i) const {
  const CRecordField* f = Field(i);
  // RebuildRow leaves out the fields for which this holds and lays the others end to end.
  return f->bSubField || (f->bOwnPosition && f->nStart >= 0);
}

uint32_t CScriptHdr::ApplySettings(const FFSettings& in) {
  FFSettings s = in;
  // The caller's array may be full to the last byte; the terminator keeps strcmp and the string
  // assignment below inside it.
  s.nullText[255] = 0;
  // Masking comes before the comparison, so switching an operation the script has no rule for is
  // not reported as a change. With a mask of 9, ops of 15 and of 11 both become 9.
  s.ops &= m_nRuleMask;
  uint32_t changed = 0;
  if (s.unprintable != m_Settings.unprintable) changed |= 1;
  if (s.leadingBlanks != m_Settings.leadingBlanks) changed |= 2;
  if (strcmp(s.nullText, m_Settings.nullText) != 0) changed |= 4;
  if (s.ops != m_Settings.ops) changed |= 8;
  // Only the unprintable and leading-blank settings go through SetCutterValues, so a new NULL text
  // or new operations do not set up the cutter again.
  if (changed & 3) m_bCutterReady = false;
  if (changed & 4) {
    // The script's own NULL indicator comes back when the text is emptied.
    const ScriptSettings& ss = CSyntBlock::Settings();
    // A text from the settings wins over the indicator in the script. The adapter's own default
    // bytes are not taken for an indicator the script gave.
    if (s.nullText[0]) m_CutterNull = s.nullText;
    else if (ss.nullGiven && ss.nullIndicator != kOdbcDefaultNull) m_CutterNull = ss.nullIndicator;
    else m_CutterNull.clear();
    // Having no NULL text is passed as length -1, which keeps it apart from a text of length 0.
    SetNullString(m_CutterNull.data(), m_CutterNull.empty() ? -1 : static_cast<int32_t>(m_CutterNull.size()));
  }
  if (!m_bCutterReady) {
    // The values 1 and 2 go to the cutter unchanged; 0 and anything else are passed as 3.
    SetCutterValues(0, s.leadingBlanks, s.unprintable == 1 || s.unprintable == 2 ? s.unprintable : 3);
    FieldCutterInit();
    m_bCutterReady = true;
  }
  // The new settings are stored last because the comparisons above need the old ones.
  m_Settings = s;
  return changed;
}

char* CScriptHdr::CutRecord(char* start, char* end, CRowImage* image, FFStatus* status) {
  CutStatus cs{};
  // An empty range never reaches the engine: start comes back unchanged and the status becomes
  // kCutIncomplete, which maps to code 1.
  char* next = start >= end ? start : Record().CutRecord(start, end, image, &cs, *m_pScratch);
  if (start >= end) cs = CutStatus{kCutIncomplete, 0, nullptr, -1, 0};
  int code;
  switch (cs.nCode) {
    case kCutOk: code = 0; break;
    case kCutIncomplete: code = 1; break;
    case kCutTooWide: code = 8; break;
    case 16: code = 16; break;
    case kCutInvalidChar:
    case kCutCsvInvalidChar: code = 32; break;
    // An engine code without a case of its own counts as a mismatch.
    default: code = 2; break;
  }
  *status = FFStatus{code, cs.nCount, cs.pField, cs.nOffset, 0};
  return next;
}

const char* CScriptHdr::FindLineEnd(const char* start, const char* end) { return CSyntBlock::FindLineEnd(start, end); }

bool CScriptHdr::SkipIfHolds(const CRowImage* image) {
  CEContext* ctx = ExprState().ruleContext;
  if (ExprState().skipIfs.empty() || !ctx) return false;
  CEFamily* family = Family();
  // Operands that cannot be evaluated count as no rule holding, and nothing is released then.
  // After a success Release must follow, so the loop below leaves by break and not by return.
  if (!ctx->EvaluateOperands(image, true, family, nullptr)) return false;
  bool fired = false;
  for (const auto& rule : ExprState().skipIfs)
    if (rule.first->IsTrue(family)) {
      fired = true;
      break;
    }
  ctx->Release(family);
  return fired;
}

int CScriptHdr::ApplySkipIf(const CRowImage* image, FFStatus* status) {
  CEContext* ctx = ExprState().ruleContext;
  if (ExprState().skipIfs.empty() || !ctx) return 0;
  CEFamily* family = Family();
  if (!ctx->EvaluateOperands(image, true, family, nullptr)) return 0;
  int fired = -1;
  // The status carries the zero-based number of the first rule that holds: if the first two fail
  // and the third holds, the count is 2. Later rules are not tested.
  int32_t n = 0;
  for (const auto& rule : ExprState().skipIfs) {
    if (rule.first->IsTrue(family)) {
      fired = n;
      break;
    }
    ++n;
  }
  ctx->Release(family);
  if (fired < 0) return 0;
  *status = FFStatus{64, fired, nullptr, -1, 0};
  return 64;
}

bool CScriptHdr::IsNullText(int32_t i, const CRowImage* image) const {
  const CRowField& f = image->Fields()[i];
  // The whole field must equal the NULL text byte for byte. Case counts and blanks are not
  // trimmed, so a field of five bytes never matches a NULL text of four.
  return !m_CutterNull.empty() && f.pText && f.nLength == static_cast<int32_t>(m_CutterNull.size()) &&
         memcmp(f.pText, m_CutterNull.data(), m_CutterNull.size()) == 0;
}

bool CScriptHdr::IsNullIf(int32_t i, const CRowImage* image) {
  CLogicExp* c = Field(i)->pNullIf;
  CEContext* ctx = ExprState().ruleContext;
  // This tests the field's own condition even when the settings have switched NULLIF off;
  // ApplyFieldRules is where the active rules are consulted.
  if (!c || !ctx) return false;
  CEFamily* family = Family();
  if (!ctx->EvaluateOperands(image, true, family, nullptr)) return false;
  const bool r = c->IsTrue(family);
  ctx->Release(family);
  return r;
}

bool CScriptHdr::IsMissingIf(int32_t i, const CRowImage* image) {
  CLogicExp* c = Field(i)->pMissingIf;
  CEContext* ctx = ExprState().ruleContext;
  // As in IsNullIf, the settings are not consulted, and operands that fail to evaluate give false.
  if (!c || !ctx) return false;
  CEFamily* family = Family();
  if (!ctx->EvaluateOperands(image, true, family, nullptr)) return false;
  const bool r = c->IsTrue(family);
  ctx->Release(family);
  return r;
}

int CScriptHdr::ConvertField(int32_t i, const CRowImage* image, std::string* dest, FFStatus* status) {
  const CRecordField* f = Field(i);
  const CRowField& v = image->Fields()[i];
  // A field without a PICTURE is copied as it is, and a field without text gives an empty string;
  // both count as success.
  if (!(f->nRuleFlags & kRulePicture) || !v.pText) {
    dest->assign(v.pText ? v.pText : "", v.pText ? static_cast<size_t>(v.nLength) : 0);
    return 0;
  }
  const int r = ApplyPicture(f->picture, v.pText, v.nLength, &m_Picture, &m_PictureWork);
  // A result of 2 refuses the field. Its position is the distance from image->pText, which has a
  // meaning only while the field still points into the record's own text.
  if (r == 2) {
    *status = FFStatus{4, v.nLength, f, static_cast<int32_t>(v.pText - image->pText), 0};
    return 4;
  }
  // A result of 0 means that m_Picture holds the converted text; any other result left here keeps
  // the original text.
  if (r == 0) dest->assign(m_Picture);
  else dest->assign(v.pText, static_cast<size_t>(v.nLength));
  return 0;
}

// Works in passes: evaluate the operands once, decide one action for each field, convert the
// PICTURE fields into temporary strings, and then change the image. The conditions are thus all
// tested on the values as they were cut.
int CScriptHdr::ApplyFieldRules(CRowImage* image, char* dest, int64_t size, FFStatus* status) {
  const uint32_t rules = GetActiveRules();
  const int32_t n = FieldCount();
  CRowField* fields = image->Fields();
  CEContext* ctx = ExprState().ruleContext;
  CEFamily* family = Family();
  bool current = false;
  if ((rules & (kOpMissingIf | kOpNullIf)) && ctx) {
    if (!ctx->EvaluateOperands(image, true, family, nullptr)) {
      *status = FFStatus{2, 0, nullptr, -1, 0};
      return 2;
    }
    current = true;
  }
  // Decisions first, so that a refused row leaves the image unchanged.
  enum : uint8_t { kKeep, kMissing, kNull, kPicture };
  std::vector<uint8_t> d(static_cast<size_t>(n), kKeep);
  for (int32_t i = 0; i < n; ++i) {
    const CRecordField* f = Field(i);
    // At most one action applies to a field, in this order: MISSINGIF, the NULL text, NULLIF,
    // PICTURE. A field that is missing or null is therefore never converted.
    if ((rules & kOpMissingIf) && f->pMissingIf && f->pMissingIf->IsTrue(family)) d[i] = kMissing;
    else if ((rules & kOpNullIf) && IsNullText(i, image)) d[i] = kNull;
    else if ((rules & kOpNullIf) && f->pNullIf && f->pNullIf->IsTrue(family)) d[i] = kNull;
    else if ((rules & kOpPicture) && (f->nRuleFlags & kRulePicture)) d[i] = kPicture;
  }
  if (current) ctx->Release(family);
  char* w = dest;
  std::vector<std::pair<int32_t, std::string>> converted;
  for (int32_t i = 0; i < n; ++i) {
    if (d[i] != kPicture || !fields[i].pText) continue;
    std::string out;
    // The result goes to a local string, so a PICTURE that refuses a later field returns before
    // any field has been altered.
    const int r = ConvertField(i, image, &out, status);
    if (r) return r;
    converted.emplace_back(i, std::move(out));
  }
  for (int32_t i = 0; i < n; ++i) {
    if (d[i] == kMissing) {
      fields[i].pText = nullptr;
      fields[i].nLength = 0;
    } else if (d[i] == kNull) {
      // A null field is shown as the single marker character held in this object, so the image
      // must not be used after the CScriptHdr is gone.
      fields[i].pText = &m_cNull;
      fields[i].nLength = 1;
    }
  }
  // The texts are laid end to end in dest without terminators: texts of 3 and 5 bytes start at
  // offsets 0 and 3. The fields then point into dest, which has to live as long as the image is
  // used.
  for (auto& [i, text] : converted) {
    if (w + static_cast<int64_t>(text.size()) > dest + size) {
      *status = FFStatus{2, 0, Field(i), -1, 0};
      return 2;
    }
    memcpy(w, text.data(), text.size());
    fields[i].pText = w;
    fields[i].nLength = static_cast<int32_t>(text.size());
    w += text.size();
  }
  return 0;
}

int CScriptHdr::RebuildRow(const CRowImage* image, char* dest, int64_t size, int64_t* length, FFStatus* status) {
  char* w = dest;
  char* const end = dest + size;
  auto put = [&](const char* p, size_t k) {
    if (w + static_cast<int64_t>(k) > end) return false;
    // A field without text arrives here as a null pointer with length 0, and the test keeps it
    // away from memcpy.
    if (k) memcpy(w, p, k);
    w += k;
    return true;
  };
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (IsPositional(i)) continue;
    const CRecordField* f = Field(i);
    const CRowField& v = image->Fields()[i];
    const size_t len = v.pText ? static_cast<size_t>(v.nLength) : 0;
    bool ok = put(f->lead.data(), f->lead.size());
    // A fixed-width field is never cut to fit: a longer text refuses the whole row.
    if (f->nLength > 0 && len > static_cast<size_t>(f->nLength)) ok = false;
    ok = ok && put(v.pText, len);
    if (ok && f->nLength > 0) {
      // Shorter texts are filled with blanks on the right, so a text of 5 bytes in a field of
      // width 8 gets 3 blanks.
      const size_t pad = static_cast<size_t>(f->nLength) - len;
      if (w + static_cast<int64_t>(pad) > end) ok = false;
      else memset(w, ' ', pad), w += pad;
    }
    ok = ok && put(f->trail.data(), f->trail.size());
    if (!ok) {
      *status = FFStatus{2, 0, f, -1, 0};
      return 2;
    }
  }
  *length = w - dest;
  *status = FFStatus{0, 0, nullptr, -1, 0};
  return 0;
}

// The image out needs room for ColumnCount() fields, and these point into dest afterwards. If a
// column fails, the columns before it stay filled in and failing names the one that stopped the
// loop.
int CScriptHdr::EvaluateColumns(CRowImage* out, char* dest, int64_t size, const CRowImage* image, int32_t* failing) {
  *failing = -1;
  CColumnRow& row = *m_pColumnRow;
  row.family = Family();
  int32_t failed = -1;
  if (!EvaluateRowColumns(row, image, &failed)) {
    EndRowColumns(row);
    return 128;
  }
  int result = 0;
  char* w = dest;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    int32_t n = 0;
    uint32_t code = 0;
    const char* t = m_Columns[static_cast<size_t>(i)].column->GetText(row, &n, &code);
    if (code) {
      *failing = i;
      result = 128;
      break;
    }
    // Cutting to the column's width means that a dest of TableRowWidth() bytes holds any row.
    n = std::min(n, m_Columns[static_cast<size_t>(i)].width);
    if (w + n > dest + size) {
      *failing = i;
      result = 128;
      break;
    }
    if (n > 0) memcpy(w, t, static_cast<size_t>(n));
    out->Fields()[i].pText = w;
    out->Fields()[i].nLength = n;
    w += n;
  }
  // The result code travels in nSkippedRecords, so whoever gets just the image can still tell a
  // failed row.
  out->nSkippedRecords = result;
  out->pText = dest;
  out->nLength = static_cast<int32_t>(w - dest);
  EndRowColumns(row);
  return result;
}

int64_t CScriptHdr::TableRowWidth() const {
  int64_t w = 0;
  for (const FFColumnInfo& c : m_Columns) w += c.width;
  return w;
}

// ------------------------------------------------------------ ODBC description

void CScriptHdr::Describe(OdbcImportDescription* d) {
  const ScriptSettings& s = CSyntBlock::Settings();
  // Most texts below are built by appending, so what an earlier call left has to go first.
  for (std::string& t : d->text) t.clear();
  d->text[0] = "ODBCIMPORT";
  d->text[1] = s.dsnText;
  d->text[2] = s.odbcStatement;
  d->text[3] = Columns().TableName();
  for (int32_t i = 0; i < Record().FieldCount(); ++i) d->text[4] += Record().Field(i)->name + "?";
  for (int32_t i = 0; i < Columns().Count(); ++i) {
    const CScriptColumn* c = Columns().Column(i);
    d->text[5] += std::string(c->Name()) + "?";
    // A column with neither an expression nor a field still adds an empty element. This keeps the
    // list of sources in step with the list of column names in text[5].
    if (c->Expression()) d->text[6] += std::string(c->Expression()->SourceText()) + "?";
    else if (c->FieldOrdinal() >= 0) d->text[6] += Record().Field(c->FieldOrdinal())->name + "?";
    else d->text[6] += "?";
  }
  auto& ex = ExprState();
  if (ex.skipIfs.size() == 1) {
    d->text[7] = std::string(" ") + ex.skipIfs.front().first->SourceText();
  } else if (!ex.skipIfs.empty()) {
    d->text[7] = " {";
    for (const auto& r : ex.skipIfs) d->text[7] += std::string(" ") + r.first->SourceText();
    d->text[7] += " }";
  }
  // The SKIPIF text is cut at 2048 bytes, which can drop the closing brace.
  if (d->text[7].size() > 2048) d->text[7].resize(2048);
  for (const auto& [name, mask] : ex.types)
    d->text[8] += std::string(mask == kTypeInt ? "INT" : mask == kTypeFloat ? "FLOAT" : "CHAR") + " " + name + "?";
  for (const auto& [name, op] : ex.variables)
    d->text[9] += name + " " + (op && op->Expression() ? op->Expression()->SourceText() : "") + "?";
  const ScriptUserCode& code = UserCode();
  for (const auto& lib : code.libraries) {
    std::string& t = d->text[12];
    t += std::string("\tLIBRARY @") + lib->FileName() + "\r\n\t{\r\n\t";
    // Functions are grouped under their library by comparing file names, and a library without
    // functions still gets an empty block. A function f returning an integer and taking an integer
    // and a text is written as INT f(INT,CHAR).
    for (const auto& f : code.functions) {
      if (f->library != lib->FileName()) continue;
      auto typeName = [](int32_t m) { return m == 1 ? "INT" : m == 2 ? "FLOAT" : "CHAR"; };
      t += std::string("\t") + typeName(f->nResultType) + " " + f->name + "(";
      for (int32_t a = 0; a < f->nArgs; ++a) t += std::string(a ? "," : "") + typeName(f->aTypes[a]);
      t += ")\r\n\t";
    }
    t += "}\r\n\r\n";
    if (lib->HasInitText()) d->text[13] += std::string(lib->FileName()) + "\xAC" + lib->InitText() + "\xAC";
  }
  std::string& o = d->text[14];
  // A negative value means that the option was not given, so MAXERR 0 is written out. SKIP 0 is
  // left out because it skips nothing.
  if (s.skip > 0) o += "SKIP " + std::to_string(s.skip) + "\xAC";
  if (s.process >= 0) o += "PROCESS " + std::to_string(s.process) + "\xAC";
  if (s.maxErr >= 0) o += "MAXERR " + std::to_string(s.maxErr) + "\xAC";
  if (s.errInc >= 0) o += "ERRINC " + std::to_string(s.errInc) + "\xAC";
  if (s.nullGiven && s.nullIndicator != kOdbcDefaultNull) o += "NULL " + s.nullIndicator + "\xAC";
}

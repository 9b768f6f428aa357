// Parameters: one binding's value converted into one entry of the client
// library's parameter area, the execution with an accessor's values, and
// the parameter information a consumer sets.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"
#include "platform/oledb/oledbnumeric.h"

namespace {

// An unchecked downcast: it holds only for an interface whose m_pObj is a CCommand.
CCommand* owner(CBaseObj* obj) { return static_cast<CCommand*>(obj); }

// szMessage is preferred; szError is used only when szMessage is empty.
std::string messageOf(const engapica& ca) { return ca.szMessage[0] != 0 ? ca.szMessage : ca.szError; }

// The consumer types the table reads, by family.
enum class Family { Integer, Real4, Real8, Numeric, Decimal, Text, Wide, Date, Time, Timestamp, None };

// Expects the type without DBTYPE_BYREF. With that bit still set no case would match, and the
// value would be refused as an unknown type.
Family familyOf(DBTYPE type) {
  switch (type) {
    case DBTYPE_I2:
    case DBTYPE_I4:
    case DBTYPE_I8:
    case DBTYPE_UI2:
    case DBTYPE_UI4:
    case DBTYPE_UI8: return Family::Integer;
    case DBTYPE_R4: return Family::Real4;
    case DBTYPE_R8: return Family::Real8;
    case DBTYPE_NUMERIC: return Family::Numeric;
    case DBTYPE_DECIMAL: return Family::Decimal;
    case DBTYPE_STR: return Family::Text;
    case DBTYPE_WSTR: return Family::Wide;
    case DBTYPE_DBDATE: return Family::Date;
    case DBTYPE_DBTIME: return Family::Time;
    case DBTYPE_DBTIMESTAMP: return Family::Timestamp;
    default: return Family::None;
  }
}

// One value on its way: the consumer's bytes and binding, the entry.
struct Source {
  // Source owns nothing: binding, value and entry belong to the caller and must outlive the
  // conversion.
  const DBBINDING& binding;
  DBTYPE type;  // without DBTYPE_BYREF
  const BYTE* value;
  sqlvar* entry;
};

template <class T>
T read(const BYTE* at) {
  // memcpy, because the consumer's offsets need not be aligned for T.
  T v;
  memcpy(&v, at, sizeof v);
  return v;
}

// The entry's value buffer of `bytes`, zeroed (CliMemAlloc); null when short.
BYTE* area(sqlvar* entry, int32_t bytes) {
  // The entry's earlier buffer goes first, so sqldata must be null or a CliMemAlloc block on
  // entry. At least one byte is requested, so a length of zero is not mistaken for a lack of
  // memory.
  CliMemFree(entry->sqldata);
  entry->sqldata = CliMemAlloc(bytes > 0 ? bytes : 1);
  if (entry->sqldata != nullptr) memset(entry->sqldata, 0, size_t(bytes > 0 ? bytes : 1));
  return static_cast<BYTE*>(entry->sqldata);
}

// Four bytes for the length word plus the text, rounded up to a multiple of four: length 4 gives
// 8, length 5 gives 12.
int32_t varcharBytes(int32_t length) { return (length + 7) & ~3; }

// Texts keep the entry's described length: the server refuses a CHAR or
// VARCHAR parameter of any other ("Wrong length for parameter 0.").

// A text into the CHAR entry: at most its length, padded with blanks.
int32_t toChar(sqlvar* entry, const char* text, size_t length) {
  int32_t n = entry->sqllen;
  BYTE* out = area(entry, n);
  if (out == nullptr) return kParamNoMemory;
  // Blanks replace the zeros from area() before the text goes in: "ab" for a length of 5 becomes
  // "ab" and three blanks.
  memset(out, ' ', size_t(n));
  memcpy(out, text, std::min(length, size_t(n)));
  return kParamOk;
}

// A text into the VARCHAR entry: its length word, then the text cut at the
// entry's length; the rest of the area blank.
int32_t toVarchar(sqlvar* entry, const char* text, size_t length) {
  int32_t n = entry->sqllen;
  BYTE* out = area(entry, varcharBytes(n));
  if (out == nullptr) return kParamNoMemory;
  memset(out, ' ', size_t(varcharBytes(n)));
  // The length word holds the length actually used, not the described one. For sqllen 5 and "abc"
  // the 12 bytes are the number 3, the text and five blanks.
  auto used = int32_t(std::min(length, size_t(n)));
  memcpy(out, &used, 4);
  memcpy(out + 4, text, size_t(used));
  return kParamOk;
}

int32_t toText(sqlvar* entry, const char* text, size_t length) {
  // Whatever is not CHAR gets the VARCHAR layout. That holds because kRoutes leads here only for
  // these two server types.
  return entry->sqltype == CORVANE_TYPE_CHAR ? toChar(entry, text, length) : toVarchar(entry, text, length);
}

template <class T>
int32_t fixed(sqlvar* entry, T value) {
  // The size comes from T, so callers cast to the server type's width first; an int16_t fills two
  // bytes.
  BYTE* out = area(entry, sizeof value);
  if (out == nullptr) return kParamNoMemory;
  memcpy(out, &value, sizeof value);
  return kParamOk;
}

// Dates and times travel as consecutive 32-bit integers, one for each field, in the order of the
// list.
int32_t fields(sqlvar* entry, std::initializer_list<int32_t> values) {
  BYTE* out = area(entry, int32_t(4 * values.size()));
  if (out == nullptr) return kParamNoMemory;
  for (int32_t v : values) {
    memcpy(out, &v, 4);
    out += 4;
  }
  return kParamOk;
}

// The value of an integer family binding as 64 bits; false when a UI8 is
// above the signed range.
bool integerOf(const Source& s, int64_t* v) {
  switch (s.type) {
    case DBTYPE_I2: *v = read<int16_t>(s.value); break;
    case DBTYPE_I4: *v = read<int32_t>(s.value); break;
    case DBTYPE_I8: *v = read<int64_t>(s.value); break;
    case DBTYPE_UI2: *v = read<uint16_t>(s.value); break;
    case DBTYPE_UI4: *v = read<uint32_t>(s.value); break;
    // Only DBTYPE_UI8 is left of the integer family. Its values from 2^63 up have no signed 64-bit
    // form and are refused instead of turning negative.
    default: {
      uint64_t u = read<uint64_t>(s.value);
      if (u > uint64_t(std::numeric_limits<int64_t>::max())) return false;
      *v = int64_t(u);
    }
  }
  OleDbTrace(3, "Converting value %" PRId64 "\n", *v);
  return true;
}

int32_t integerTo(const Source& s) {
  int64_t v;
  if (!integerOf(s, &v)) return kParamOutOfRange;
  switch (s.entry->sqltype) {
    case CORVANE_TYPE_SMALLINT:
      // Checked before the cast, which would otherwise drop the high bits: 40000 is refused for
      // SMALLINT but accepted for INTEGER.
      if (v < INT16_MIN || v > INT16_MAX) return kParamOutOfRange;
      return fixed(s.entry, int16_t(v));
    case CORVANE_TYPE_INTEGER:
      if (v < INT32_MIN || v > INT32_MAX) return kParamOutOfRange;
      return fixed(s.entry, int32_t(v));
    case CORVANE_TYPE_BIGINT: return fixed(s.entry, v);  // signed: negatives are values
    // CHAR and VARCHAR, the remaining integer routes, get the number as decimal text. 32 bytes
    // hold the longest 64-bit value, 20 characters with its sign.
    default: {
      char text[32];
      int n = snprintf(text, sizeof text, "%" PRId64, v);
      return toText(s.entry, text, size_t(n));
    }
  }
}

int32_t numericTo(const Source& s, const DB_NUMERIC& value) {
  // For DECIMAL, sqllen packs the precision in its second byte and the scale in its lowest: 0x0A02
  // is precision 10, scale 2.
  int32_t precision = (s.entry->sqllen >> 8) & 0xFF, scale = s.entry->sqllen & 0xFF;
  // Room for the digits, a sign and a point, plus a leading zero when there are no integer digits.
  // Precision 5 with scale 5 gives 8, just enough for "-0.12345"; precision 10 with scale 2 gives
  // 12.
  int32_t room = precision + 2 + (precision == scale ? 1 : 0);
  char text[320];
  int n = NumericToText(value, s.binding.bScale, text);
  // A text that is too long is refused and not cut, since lost digits would change the number.
  if (n > room) return kParamConversion;
  BYTE* out = area(s.entry, room);
  if (out == nullptr) return kParamNoMemory;
  memcpy(out, text, size_t(n));  // zero bytes after it
  return kParamOk;
}

int32_t decimalTo(const Source& s) {
  // DECIMAL has no direct path: the conversion library turns its 16 bytes into a 19-byte
  // DB_NUMERIC, which then goes the way of a numeric value. Without the library the result is a
  // conversion error.
  IDataConvert* convert = DataConvert();
  DB_NUMERIC numeric{};
  DBLENGTH length = 0;
  DBSTATUS status = DBSTATUS_S_OK;
  if (convert == nullptr ||
      convert->DataConvert(DBTYPE_DECIMAL, DBTYPE_NUMERIC, 16, &length, const_cast<BYTE*>(s.value), &numeric, 19,
                           DBSTATUS_S_OK, &status, s.binding.bPrecision, s.binding.bScale, 0) != S_OK)
    return kParamConversion;
  return numericTo(s, numeric);
}

// The limit n is the smaller of the consumer's buffer and the entry's length: cbMaxLen 20 and
// sqllen 8 read at most 8 bytes. A negative sqllen is raised to 0 first, as it would become a huge
// unsigned number.
int32_t textTo(const Source& s) {
  // The text up to its terminator, never beyond the consumer's buffer.
  auto n = size_t(std::min<DBLENGTH>(s.binding.cbMaxLen, DBLENGTH(std::max(0, s.entry->sqllen))));
  const char* text = reinterpret_cast<const char*>(s.value);
  return toText(s.entry, text, WholeCharacterPrefix(text, strnlen(text, n), n));
}

int32_t wideTo(const Source& s) {
  // cbMaxLen counts bytes and k 16-bit units: 20 bytes are 10 units.
  DBLENGTH k = (s.binding.cbMaxLen + 1) / 2;
  // This looks at the size of the consumer's buffer, not of the text, so a short text in a larger
  // buffer is refused as well. VARCHAR has no such limit.
  if (s.entry->sqltype == CORVANE_TYPE_CHAR && k > 4056) return kParamConversion;
  auto n = size_t(std::min<DBLENGTH>(k, DBLENGTH(std::max(0, s.entry->sqllen))));
  std::u16string wide;
  // Ends at the first zero unit or after k units, so a text that fills its buffer needs no
  // terminator.
  for (DBLENGTH i = 0; i < k; ++i) {
    auto c = read<char16_t>(s.value + 2 * i);
    if (c == 0) break;
    wide += c;
  }
  char* oem = nullptr;
  if (WideToOemAlloc(wide.c_str(), &oem) < 0) return kParamConversion;
  // The limit n is applied to the converted bytes, because the number of bytes can differ from the
  // number of 16-bit units. toText() copies the text, so oem can be freed right after.
  int32_t result = toText(s.entry, oem, WholeCharacterPrefix(oem, strlen(oem), n));
  free(oem);
  return result;
}

int32_t dateTo(const Source& s) {
  auto d = read<DBDATE>(s.value);
  return fields(s.entry, {d.year, d.month, d.day});
}

int32_t timeTo(const Source& s) {
  auto t = read<DBTIME>(s.value);
  return fields(s.entry, {t.hour, t.minute, t.second});
}

int32_t timestampTo(const Source& s) {
  auto t = read<DBTIMESTAMP>(s.value);
  switch (s.entry->sqltype) {
    case CORVANE_TYPE_TIMESTAMP: {
      // fraction counts billionths of a second, the server field millionths. A remainder rounds
      // up: 2000 gives 2, 1500 also gives 2.
      auto micro = int32_t(t.fraction / 1000 + (t.fraction % 1000 != 0 ? 1 : 0));
      return fields(s.entry, {t.year, t.month, t.day, t.hour, t.minute, t.second, micro});
    }
    // Only the clock part is sent for TIME and, below, only the calendar part for DATE; the other
    // fields are dropped without being looked at.
    case CORVANE_TYPE_TIME: return fields(s.entry, {t.hour, t.minute, t.second});
    default: return fields(s.entry, {t.year, t.month, t.day});
  }
}

int32_t real4To(const Source& s) { return fixed(s.entry, read<float>(s.value)); }
int32_t real8To(const Source& s) { return fixed(s.entry, read<double>(s.value)); }
int32_t numericSource(const Source& s) { return numericTo(s, read<DB_NUMERIC>(s.value)); }

// (consumer family, server type) → routine; any other pair of a known
// family is a conversion error.
struct Route {
  Family family;
  int32_t serverType;
  int32_t (*convert)(const Source&);
};
// integerTo() and timestampTo() treat their default case as the types left over in this table. A
// new row for either of them needs a matching case there, or the value is laid out in the wrong
// form.
constexpr Route kRoutes[] = {
    {Family::Integer, CORVANE_TYPE_SMALLINT, integerTo},  {Family::Integer, CORVANE_TYPE_INTEGER, integerTo},
    {Family::Integer, CORVANE_TYPE_BIGINT, integerTo},    {Family::Integer, CORVANE_TYPE_CHAR, integerTo},
    {Family::Integer, CORVANE_TYPE_VARCHAR, integerTo},   {Family::Real4, CORVANE_TYPE_REAL, real4To},
    {Family::Real8, CORVANE_TYPE_DOUBLE, real8To},        {Family::Numeric, CORVANE_TYPE_DECIMAL, numericSource},
    {Family::Decimal, CORVANE_TYPE_DECIMAL, decimalTo},   {Family::Text, CORVANE_TYPE_CHAR, textTo},
    {Family::Text, CORVANE_TYPE_VARCHAR, textTo},         {Family::Wide, CORVANE_TYPE_CHAR, wideTo},
    {Family::Wide, CORVANE_TYPE_VARCHAR, wideTo},         {Family::Date, CORVANE_TYPE_DATE, dateTo},
    {Family::Time, CORVANE_TYPE_TIME, timeTo},            {Family::Timestamp, CORVANE_TYPE_TIMESTAMP, timestampTo},
    {Family::Timestamp, CORVANE_TYPE_TIME, timestampTo},  {Family::Timestamp, CORVANE_TYPE_DATE, timestampTo},
};

// The bytes a value of the entry's type takes in the area.
int32_t entryBytes(const sqlvar& entry) {
  // Used for NULL, where no converter runs to pick the size.
  switch (entry.sqltype) {
    case CORVANE_TYPE_VARCHAR: return varcharBytes(entry.sqllen);
    default: return std::max(1, FetchValueSize(entry));
  }
}

}  // namespace

// Fills one described entry: sqltype and sqllen must be set already, since they choose the routine
// and the size. The NULL check comes before the type check, so a NULL is accepted even when its
// consumer type is unknown.
int32_t ConvertParameter(const DBBINDING& binding, const BYTE* pData, sqlvar* entry) {
  entry->sqlind = static_cast<int32_t*>(CliMemAlloc(sizeof(int32_t)));
  if (entry->sqlind == nullptr) return kParamNoMemory;
  *entry->sqlind = 0;
  // A binding without a status part is not NULL.
  if ((binding.dwPart & DBPART_STATUS) && read<DBSTATUS>(pData + binding.obStatus) == DBSTATUS_S_ISNULL) {
    *entry->sqlind = -1;
    // A NULL still gets a zeroed value area of the entry's full size beside its indicator.
    return area(entry, entryBytes(*entry)) != nullptr ? kParamOk : kParamNoMemory;
  }
  // DBTYPE_BYREF is a flag on top of the type: DBTYPE_BYREF | DBTYPE_WSTR is looked up as
  // DBTYPE_WSTR.
  auto type = DBTYPE(binding.wType & ~DBTYPE_BYREF);
  Family family = familyOf(type);
  if (family == Family::None) return kParamUnknownType;
  // Without a value part there is nothing to read.
  if ((binding.dwPart & DBPART_VALUE) == 0) return kParamConversion;
  const BYTE* value = pData + binding.obValue;
  if (binding.wType & DBTYPE_BYREF) {
    // By reference, the slot in pData holds a pointer to the value. A null pointer there is an
    // error, not a NULL; only the status part can say NULL.
    value = read<const BYTE*>(value);
    if (value == nullptr) return kParamConversion;
  }
  for (const Route& r : kRoutes)
    if (r.family == family && r.serverType == entry->sqltype) return r.convert(Source{binding, type, value, entry});
  // The family is known but the table has no row for this server type.
  return kParamConversion;
}

// ---------------------------------------------------------------- the execution

const AccessorRecord* ParameterAccessor(CCommand* c, const DBPARAMS* params, HRESULT* hr) {
  *hr = S_OK;
  HACCESSOR h = params->hAccessor;
  // Besides an unknown handle, an accessor without bindings is refused: it would supply no values.
  if (h == 0 || h > c->m_accessors.size() || !c->m_accessors[h - 1].HasBindings() ||
      c->m_accessors[h - 1].count == 0) {
    *hr = DB_E_BADACCESSORHANDLE;
    return nullptr;
  }
  // One set of values is sent: more would be dropped without a word.
  if (params->cParamSets > 1) {
    *hr = E_INVALIDARG;
    std::lock_guard<std::mutex> held(c->m_errorLock);
    CopyTextCut(c->m_szErrorText, sizeof c->m_szErrorText, "Multiple parameter sets are not supported");
    return nullptr;
  }
  if (params->pData == nullptr) {
    *hr = E_INVALIDARG;
    return nullptr;
  }
  // Points into m_accessors, so it is good only until that vector changes.
  return &c->m_accessors[h - 1];
}

// The order is fixed: prepare gives the query id, describe gives the types the conversion depends
// on, and execution starts only after every value was converted.
HRESULT ExecuteWithParameters(CCommand* c, const AccessorRecord& accessor, const DBPARAMS* params,
                              const char* statement, int32_t* query) {
  engapica* ca = &c->m_pSession->m_ca;
  // The text goes through CliMaskStatementSecrets() before it is stored, as a server message may
  // quote parts of the statement. Returning hr lets each failure leave in one statement.
  auto fail = [&](HRESULT hr, const std::string& text) {
    std::lock_guard<std::mutex> held(c->m_errorLock);
    CopyTextCut(c->m_szErrorText, sizeof c->m_szErrorText, CliMaskStatementSecrets(statement, text.c_str()).c_str());
    return hr;
  };
  *query = -1;
  // Tested before the prepare call, so a text without markers never reaches the server and the
  // query id stays -1.
  if (!HasParameterMarker(statement))
    return fail(DB_E_PARAMNOTOPTIONAL, "Parameter(s) specified, but not present in the command");
  int32_t q = EngApiPrepare(ca, statement);
  if (q < 0) {
    OleDbTrace(2, "Error during command execution (prepare), RetCode=%d\n", int(q));
    return fail(DB_E_ERRORSINCOMMAND, messageOf(*ca));
  }
  *query = q;  // ended with the command's open query when anything below fails
  auto count = int32_t(accessor.count);
  // Releases the area of the preceding execution. The pointer is cleared at once, so an early
  // return below cannot leave the command with a freed area.
  DescribeResultSetFree(c->m_pParamSqlda);
  c->m_pParamSqlda = nullptr;
  sqlda* area = nullptr;
  if (count > 0) {
    area = static_cast<sqlda*>(CliMemAlloc(int32_t(SQLDASIZE(count))));
    if (area == nullptr) return fail(E_OUTOFMEMORY, "Cannot execute command.");
    // The zeros matter: area() passes sqldata to CliMemFree() before anything was put there.
    memset(static_cast<void*>(area), 0, SQLDASIZE(count));
    area->sqln = area->sqld = count;
    // Handed to the command before the first call that can fail; from here on no error path frees
    // it, and the next execution does.
    c->m_pParamSqlda = area;
    int32_t rc = EngApiDescribeParameter(ca, uint32_t(q), area);
    if (rc < 0) {
      OleDbTrace(2, "Error during command execution (describe parameters), RetCode=%d\n", int(rc));
      return fail(DB_E_ERRORSINCOMMAND, messageOf(*ca));
    }
    area->sqlrows = 1;
    // Set again after the describe call, so that the counts sent are those of the bindings.
    area->sqln = area->sqld = count;
    const BYTE* pData = static_cast<const BYTE*>(params->pData);
    for (int32_t i = 0; i < count; ++i) {
      const DBBINDING& b = accessor.bindings[size_t(i)];
      sqlvar* entry = &area->sqlvar[i];
      int32_t result = ConvertParameter(b, pData, entry);
      OleDbTrace(3, "Convert value %d: %d\n", int(i + 1), int(result));
      char text[96];
      switch (result) {
        // Goes on with the next parameter of the loop. The cases that break out of the switch
        // reach the fail() below, so the first bad value ends the call.
        case kParamOk: continue;
        case kParamOutOfRange:
          snprintf(text, sizeof text, "Value out of range for Corvane type: %d.", int(entry->sqltype));
          break;
        case kParamUnknownType: snprintf(text, sizeof text, "Unknown OLE DB type: %d.", int(b.wType)); break;
        case kParamConversion:
          snprintf(text, sizeof text, "Conversion error: from OLE DB type %d to Corvane type %d.", int(b.wType),
                   int(entry->sqltype));
          break;
        // Running out of memory is the one result without a text of its own.
        default: return fail(E_OUTOFMEMORY, "Cannot execute command.");
      }
      return fail(DB_E_CANTCONVERTVALUE, text);
    }
  }
  int32_t rc = EngApiExecute(ca, uint32_t(q), area);
  if (rc < 0) {
    OleDbTrace(2, "Error during command execution (execute), RetCode=%d\n", int(rc));
    return fail(DB_E_ERRORSINCOMMAND, messageOf(*ca));
  }
  return S_OK;
}

// Searches by token, so what counts is a question mark the tokenizer reports as one, not the bare
// character. A token error ends the search as if there were no marker.
bool HasParameterMarker(const char* text) {
  char token[kCliTokenTextSize];
  int32_t position = 0;
  for (;;) {
    int32_t kind = CliSqlNextToken(token, text, &position);
    if (kind == kCliTokenEnd || kind < 0) return false;
    if (kind == kCliTokenQuestion) return true;
  }
}

// ---------------------------------------------------------------- parameter information

HRESULT CImpICommandWithParameters::SetParameterInfo(DB_UPARAMS cParams, const DB_UPARAMS rgParamOrdinals[],
                                                     const DBPARAMBINDINFO rgParamBindInfo[]) {
  CCommand* c = owner(m_pObj);
  OleDbTrace(2, "> ICommandWithParameters::SetParameterInfo, enter.\n");
  char name[kOleDbNameSize];
  auto done = [&](HRESULT hr) {
    OleDbTrace(2, "> ICommandWithParameters::SetParameterInfo, return hr=%s\n", HResultName(hr, name));
    return hr;
  };
  CMTLockHeld held(c->m_lock);
  // Zero parameters clear the stored information. This comes before the checks below, so it works
  // with null arrays and while a rowset is open.
  if (cParams == 0) {
    c->m_params.clear();
    c->m_bParamsSet = false;
    return done(S_OK);
  }
  if (rgParamOrdinals == nullptr || rgParamBindInfo == nullptr) return done(E_INVALIDARG);
  if (c->m_cOpenRowsets.load() > 0) return done(DB_E_OBJECTOPEN);
  // Decided now, because m_bParamsSet is true in any case by the time the call succeeds.
  HRESULT result = c->m_bParamsSet ? DB_S_TYPEINFOOVERRIDDEN : S_OK;
  // A bad parameter also discards the information of an earlier call, unlike the two checks above,
  // which leave it in place.
  auto refuse = [&] {
    c->m_params.clear();
    c->m_bParamsSet = false;
    return done(E_INVALIDARG);
  };
  // Collected apart and moved into the command only after the last parameter passed, so a partly
  // filled list is never stored.
  std::vector<ParameterInfo> params;
  // The markers' own types, learnt once per call without running the text.
  bool described = false;
  std::vector<int32_t> markerTypes;
  for (DB_UPARAMS i = 0; i < cParams; ++i) {
    const DBPARAMBINDINFO& info = rgParamBindInfo[i];
    ParameterInfo p{};
    p.ordinal = int32_t(rgParamOrdinals[i]);
    if (info.pwszDataSourceType != nullptr) {
      char* oem = nullptr;
      // Names over 31 bytes are refused, so the copy below does not cut one into a different name.
      if (WideToOemAlloc(info.pwszDataSourceType, &oem) < 0 || strlen(oem) > 31) {
        free(oem);
        return refuse();
      }
      snprintf(p.typeName, sizeof p.typeName, "%s", oem);
      free(oem);
      p.type = DbTypeFromName(p.typeName);
      p.serverType = DbTypeToServerType(p.type);
      if (p.serverType == -1) return refuse();
    } else {
      OleDbTrace(2, "> SetParameterInfo, pwszDataSourceType is NULL for parameter: %d.\n", int(i + 1));
      if (!described) {
        described = true;
        markerTypes = DescribeMarkers(c);
      }
      // Ordinals start at 1. If the markers could not be described the list is empty, and any
      // ordinal is refused here.
      if (p.ordinal < 1 || size_t(p.ordinal) > markerTypes.size()) return refuse();
      p.serverType = markerTypes[size_t(p.ordinal - 1)];
      p.type = ServerTypeToDbType(p.serverType);
    }
    p.flags = info.dwFlags;
    p.size = info.ulParamSize;
    p.precision = info.bPrecision;
    p.scale = info.bScale;
    params.push_back(p);
  }
  c->m_params = std::move(params);
  c->m_bParamsSet = true;
  return done(result);
}

// Failures are not reported one by one: without a text, a query or a successful prepare the list
// is simply empty.
std::vector<int32_t> DescribeMarkers(CCommand* c) {
  std::vector<int32_t> types;
  if ((c->m_dwStatus.load() & kCommandTextSet) == 0) return types;
  HRESULT hr = S_OK;
  char* statement = CommandStatementText(c, &hr);
  if (statement == nullptr) return types;
  if (IsQueryText(statement)) {
    // Covers prepare, describe and end together, as all three work on the session's one m_ca.
    // SetParameterInfo() already holds m_lock here, so the order is m_lock first, then m_callLock.
    CMTLockHeld held(c->m_pSession->m_callLock);
    engapica* ca = &c->m_pSession->m_ca;
    int32_t q = EngApiPrepare(ca, statement);
    if (q >= 0) {
      // Copied before the describe call uses the same ca again.
      int32_t n = ca->nParameters;
      if (n > 0) {
        auto* area = static_cast<sqlda*>(CliMemAlloc(int32_t(SQLDASIZE(n))));
        if (area != nullptr) {
          memset(static_cast<void*>(area), 0, SQLDASIZE(n));
          area->sqln = area->sqld = n;
          // The loop is bounded by n as well as sqld, because the area was allocated for n
          // entries.
          if (EngApiDescribeParameter(ca, uint32_t(q), area) >= 0)
            for (int32_t i = 0; i < area->sqld && i < n; ++i) types.push_back(area->sqlvar[i].sqltype);
          DescribeResultSetFree(area);
        }
      }
      // Reached after every successful prepare, even if the allocation or the describe call
      // failed, so the query does not stay open.
      EngApiQend(ca, uint32_t(q));
    }
  }
  CliMemFree(statement);
  return types;
}

HRESULT CImpICommandWithParameters::GetParameterInfo(DB_UPARAMS* pcParams, DBPARAMINFO** prgParamInfo,
                                                     OLECHAR** ppNamesBuffer) {
  CCommand* c = owner(m_pObj);
  OleDbTrace(2, "> ICommandWithParameters::GetParameterInfo, enter.\n");
  char name[kOleDbNameSize];
  auto done = [&](HRESULT hr) {
    OleDbTrace(2, "> ICommandWithParameters::GetParameterInfo, return hr=%s\n", HResultName(hr, name));
    return hr;
  };
  // The outputs are cleared before the checks that follow, so a failing call leaves no stale
  // pointer behind.
  if (ppNamesBuffer != nullptr) *ppNamesBuffer = nullptr;
  if (pcParams == nullptr || prgParamInfo == nullptr) return done(E_INVALIDARG);
  *pcParams = 0;
  *prgParamInfo = nullptr;
  CMTLockHeld held(c->m_lock);
  // Reports only what SetParameterInfo() stored; the markers are not described here.
  if (!c->m_bParamsSet || c->m_params.empty()) return done(DB_E_PARAMUNAVAILABLE);
  // Allocated with CoTaskMemAlloc because, by COM convention, the caller frees it with
  // CoTaskMemFree.
  auto* infos = static_cast<DBPARAMINFO*>(CoTaskMemAlloc(sizeof(DBPARAMINFO) * c->m_params.size()));
  if (infos == nullptr) return done(E_OUTOFMEMORY);
  for (size_t i = 0; i < c->m_params.size(); ++i) {
    const ParameterInfo& p = c->m_params[i];
    // Names and type information are null, which is why no names buffer is ever returned.
    infos[i] = DBPARAMINFO{p.flags, DBORDINAL(p.ordinal), nullptr, nullptr, p.size, p.type, p.precision, p.scale};
  }
  *pcParams = c->m_params.size();
  *prgParamInfo = infos;
  return done(S_OK);
}

// The arguments have no names because none is read; the caller's ordinal array stays untouched.
HRESULT CImpICommandWithParameters::MapParameterNames(DB_UPARAMS, const OLECHAR*[], DB_LPARAMS[]) {
  OleDbTrace(2, "> ICommandWithParameters::MapParameterNames, enter.\n");
  OleDbTrace(2, "> ICommandWithParameters::MapParameterNames: named parameters are not supported.\n");
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ICommandWithParameters::MapParameterNames, return hr=%s\n", HResultName(E_NOTIMPL, name));
  return E_NOTIMPL;
}

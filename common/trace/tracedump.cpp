// Request dumps. Everything read comes from a client or another server, so
// no field is trusted: null data shows "is null", lengths never reach past
// sqllen or the data size, and texts that may carry passwords are withheld.
#include "common/trace/tracedump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/trace/wdbtrace.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

const char* const g_apcFunctionNames[46] = {
    "",
    "EngApiQend",         "EngApiRollbak",      "EngAiOpen",        "EngApiFetch",       "EngApiGblalloc",
    "EngApiGetrcpt",      "EngApiGblfree",      "EngApiCommit",     "EngApiQutrcpt",     "EngApiEnduser",
    "EngApiAllusr",       "EngApiCachestats",   "EngApiChkpriv",    "EngApiClose",       "EngApiMemstats",
    "EngApiResources",    "EngApiSinfout",      "EngApiSqlstates",  "EngApiGetstat",     "EngApiStatus",
    "EngApiChgpass",      "EngApiRollfwd",      "EngApiCommand",    "EngApiExecvar",     "EngapiPrepare",
    "EngApiDelete",       "EngApiDescrib",      "EngApiMovefetch",  "EngApiUpdcur",      "EngApiQname",
    "EngApiNumuser",      "EngApiRdbaFunction", "EngApiSelectinto", "EngApiDesctable",   "EngApiBlockfetch",
    "EngApiProcedure",    "EngApiFillgov",      "EngApiLoadbegin",  "EngApiLoaddata",    "EngApiLoadindex",
    "",                   "",                   "",                 "",                  "",
};

const stLookUpParameter g_LUDataTypes[] = {
    {"Null Type", 0}, {"SmallInt", 1}, {"LongInt", 2}, {"Float", 3}, {"Date", 4}, {"Money", 5},
    {"Fixed Char", 6}, {"Time", 7}, {"Decimal", 8}, {"Varchar", 9}, {"LongVarchar", 10}, {"Timestamp", 11},
    {"Time Labeled Duration", 12}, {"Date Labeled Duration", 13}, {"Timestamp Labeled Duration", 14},
    {"Short float", 15}, {"Graphic", 16}, {"Vargraphic", 17}, {"Reverse Varchar", 18}, {"Reveree small int", 19},
    {"Reverse long int", 20}, {"Hour duration", 21}, {"Long vargraphic", 22}, {"Blob", 23},
    {"WDB_DB2_DATE", 384}, {"WDB_DB2_DATENULL", 385}, {"WDB_DB2_TIME", 388}, {"WDB_DB2_TIMENULL", 389},
    {"WDB_DB2_TIMESTAMP", 392}, {"WDB_DB2_TIMESTAMPNULL", 393}, {"WDB_DB2_VARCHAR", 448},
    {"WDB_DB2_VARCHARNULL", 449}, {"WDB_DB2_CHAR", 452}, {"WDB_DB2_CHARNULL", 453},
    {"WDB_DB2_LONGVARCHAR", 456}, {"WDB_DB2_LONGVARCHARNULL", 457}, {"WDB_DB2_VARGRAPHIC", 464},
    {"WDB_DB2_VARGRAPHICNULL", 465}, {"WDB_DB2_GRAPHIC", 468}, {"WDB_DB2_GRAPHICNULL", 469},
    {"WDB_DB2_LONGVARGRAPHIC", 472}, {"WDB_DB2_LONGVARGRAPHICNULL", 473}, {"WDB_DB2_FLOAT", 480},
    {"WDB_DB2_FLOATNULL", 481}, {"WDB_DB2_DECIMAL", 484}, {"WDB_DB2_DECIMALNULL", 485},
    {"WDB_DB2_LARGEINTEGER", 496}, {"WDB_DB2_LARGEINTEGERNULL", 497}, {"WDB_DB2_SMALLINTEGER", 500},
    {"WDB_DB2_SMALLINTEGERNULL", 501},
};
static_assert(std::size(g_LUDataTypes) == 50);

const stLookUpParameter g_LUEngineNotices[] = {
    {"ENGINE_FOUND_LAST_REC", 0x1}, {"DIFFERENT_LOCATION", 0x2}, {"ADOPT_NEW_SERVER_ID", 0x4},
    {"DONT_SEND_FUNCTION", 0x8}, {"SEND_TO_SINGLE_LOCATION", 0x10}, {"SEND_TO_ALL_LOCATIONS", 0x20},
    {"OUT_SQLDA_ASSIGN_PTR_VALUE", 0x40}, {"OUT_SQLDA_COPY_PTR_DATA", 0x80}, {"RECORD_LOCATION_ONLY", 0x100},
    {"RESET_TO_PRIMARY_LOCATION", 0x200}, {"OUT_SQLDA2_ASSIGN_PTR_VALUE", 0x400},
    {"OUT_SQLDA2_COPY_PTR_DATA", 0x800}, {"RENAME_DEFAULT_LOCATION", 0x1000}, {"SEND_NEW_FUNCTION", 0x2000},
    {"BLOCK_FETCH_POSSIBLE", 0x4000}, {"PENDING_USER", 0x8000}, {"DO_ALIAS_STRING_REPLACE", 0x10000},
    {"FREE_ALL_DISTRIBUTED_CONNECTS", 0x20000}, {"CALL_IS_AN_INTERNAL_API", 0x40000}, {"FORCE_LOGIN", 0x80000},
};

const stLookUpParameter g_LUControls[] = {
    {"CTL_RECEIVE_PTR_DATA", 0x1}, {"CTL_RECEIVE_NON_PTR", 0x2}, {"CTL_RECEIVE_ALLOC_BUF", 0x4},
    {"CTL_SEND_PTR_DATA", 0x8}, {"CTL_SEND_NON_PTR", 0x10}, {"CTL_SEND_USE_SRV_PACKET_FOR_DATA", 0x20},
    {"CTL_SEND_BULK_COLLAPSE_SQLVARS", 0x40}, {"CTL_SQLDA_PACKET_VER_GT_251", 0x80},
};

[[maybe_unused]] const stLookUpParameter g_LUProtocols[] = {
    {"NetBIOS", 1}, {"Named Pipes", 2}, {"SPX", 4}, {"TCP/IP", 8},
    {"DRDA", 16}, {"WinLocal", 32}, {"Win32Local", 64}, {"Internal User", 128},
};

constexpr size_t kListMax = 1024;

const stLookUpParameter* TraceParamLookUp(const stLookUpParameter* table, size_t rows, int64_t value) {
  for (size_t i = 0; i < rows; i++)
    if (table[i].ulParamValue == value) return &table[i];
  return nullptr;
}

// Appends name and comma; the whole list becomes "Overflow" when it does not fit.
bool TraceAppendString(char* out, size_t size, const char* name) {
  size_t have = strlen(out), n = strlen(name);
  if (have + n + 2 > size) {
    snprintf(out, size, "Overflow");
    return false;
  }
  memcpy(out + have, name, n);
  out[have + n] = ',';
  out[have + n + 1] = 0;
  return true;
}

void TraceDumpBitMaskLookup(const stLookUpParameter* table, size_t rows, uint64_t value, char* out, size_t size) {
  out[0] = 0;
  bool named = false;
  for (int bit = 0; bit < 32; bit++) {
    if (!(value & (1ULL << bit))) continue;
    const stLookUpParameter* row = TraceParamLookUp(table, rows, (int64_t)(1ULL << bit));
    if (!TraceAppendString(out, size, row ? row->pzParamValueName : "unknown mask")) return;
    named = named || row;
  }
  if (!named) TraceAppendString(out, size, "unknown mask");
}

const char* TraceDumpNonSequentialArrayLookup(const stLookUpParameter* table, size_t rows, int64_t value) {
  const stLookUpParameter* row = TraceParamLookUp(table, rows, value);
  return row ? row->pzParamValueName : "unknown value";
}

bool printable(char c) { return c >= 0x20 && c < 0x7F; }

bool IsPrintable(const char* text, size_t len) {
  for (size_t i = 0; i < len; i++)
    if (!printable(text[i])) return false;
  return true;
}

// A terminated text field: "is null", "zero length", "unprintable" or the text.
const char* shown(const char* s) {
  if (!s) return "is null";
  if (!*s) return "zero length";
  return IsPrintable(s, strlen(s)) ? s : "unprintable";
}

bool names_secret(const char* s) {
  static const char* const words[] = {"AUTHORIZATION", "PASSWORD"};
  for (const char* w : words) {
    size_t n = strlen(w);
    for (const char* p = s; *p; p++)
      if (strncasecmp(p, w, n) == 0) return true;
  }
  return false;
}

struct Out {
  const char* sub;
  const char* where;
  void operator()(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
};

void Out::operator()(const char* fmt, ...) const {
  char line[WDBTRACE_LINE_MAX + 1];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  WdbTrace((WdbTraceLevel_t)-1, WDBTRACE_DETL, sub, where, "%s", line);
}

void string_line(const Out& out, const char* name, const char* s, bool withhold) {
  if (s && (withhold || names_secret(s)))
    out("pstQV->%s          = withheld, length %zu", name, strlen(s));
  else
    out("pstQV->%s          = %s", name, shown(s));
}

void data_block(const Out& out, const char* sub, const char* name, const void* data, int32_t size, bool withhold) {
  if (withhold) {
    out("pstQV->%s is withheld, %d bytes", name, size);
  } else if (!data) {
    out("pstQV->%s is null", name);
  } else if (size < 1) {
    out("pstQV->%s zero length", name);
  } else {
    out("pstQV->%s is being dumped ", name);
    char prefix[32];
    snprintf(prefix, sizeof prefix, "pstQV->%s", name);
    WdbTraceDumpBytes(sub, "QVDmpX", prefix, data, (uint64_t)size);
  }
}

void control_line(const Out& out, const char* label, uint8_t value) {
  char names[kListMax];
  TraceDumpBitMaskLookup(g_LUControls, std::size(g_LUControls), value, names, sizeof names);
  out("pstQV->%s = %ld, %s", label, (long)value, names);
}

int32_t length_word(const char* data) {
  int32_t n;
  memcpy(&n, data, 4);
  return n;
}

// Whether n bytes at p lie inside the owned bytes (always, without them).
bool owns(const TraceDumpOwned* owned, const void* p, size_t n) {
  if (!owned) return true;
  const auto at = reinterpret_cast<uintptr_t>(p);
  for (const TraceDumpOwned::Span& s : owned->spans) {
    const auto begin = reinterpret_cast<uintptr_t>(s.begin);
    if (s.begin && at >= begin && at - begin <= s.bytes && n <= s.bytes - (at - begin)) return true;
  }
  return false;
}

constexpr const char* kNotOwned = "not in the request";

void dump_var(const Out& out, const char* sub, const sqlvar* v, int i, const TraceDumpOwned* owned) {
  out("sqlvar[%d].sqltype = %d, %s", i, v->sqltype,
      TraceDumpNonSequentialArrayLookup(g_LUDataTypes, std::size(g_LUDataTypes), v->sqltype));
  out("sqlvar[%d].sqllen  = %d", i, v->sqllen);
  if (v->sqlind && !owns(owned, v->sqlind, sizeof *v->sqlind))
    out("sqlvar[%d].sqlind  = %s", i, kNotOwned);
  else
    out("sqlvar[%d].sqlind  = %d", i, v->sqlind ? *v->sqlind : 0);
  const char* d = v->sqldata;
  int32_t len = v->sqllen;
  auto value_text = [&](const char* text) { out("sqlvar[%d]->sqldata = %s", i, text); };
  // The bytes at d a value of this type is read from; checked before any read.
  auto held = [&](int64_t n) { return owns(owned, d, static_cast<size_t>(std::max<int64_t>(n, 0))); };
  switch (v->sqltype) {
    case 1: case 500: case 501:
    case 2: case 496: case 497:
    case 3: case 15: case 480: case 481: {
      bool small = v->sqltype == 1 || v->sqltype >= 500;
      bool big = v->sqltype == 2 || v->sqltype == 496 || v->sqltype == 497;
      int32_t need = small ? 2 : big ? 4 : v->sqltype == 15 ? 4 : 8;
      if (!d) return value_text("is null");
      if (len < need) return value_text(len < 1 ? "zero length" : "Length too small to be displayed.");
      if (!held(need)) return value_text(kNotOwned);
      if (small) {
        int16_t x;
        memcpy(&x, d, 2);
        out("sqlvar[%d]->sqldata = %d", i, x);
      } else if (big) {
        int32_t x;
        memcpy(&x, d, 4);
        out("sqlvar[%d]->sqldata = %ld", i, (long)x);
      } else if (v->sqltype == 15) {
        float x;
        memcpy(&x, d, 4);
        out("pstSqlvar[%d]->sqldata = %f", i, x);
      } else {
        double x;
        memcpy(&x, d, 8);
        out("pstSqlvar[%d]->sqldata = %f", i, x);
      }
      return;
    }
    case 4: case 6: case 7: case 11: case 384: case 385: case 388: case 389: case 392: case 393: case 452:
    case 453:
      if (!d) return out("pstSqlvar[%d]->sqldata = %s", i, "is null");
      if (len < 1) return out("pstSqlvar[%d]->sqldata = %s", i, "zero length");
      if (!held(len)) return out("pstSqlvar[%d]->sqldata = %s", i, kNotOwned);
      if (!IsPrintable(d, (size_t)len)) return out("pstSqlvar[%d]->sqldata = %s", i, "unprintable");
      return out("pstSqlvar[%d]->sqldata = %.*s", i, (int)len, d);
    case 8: case 484: case 485: {
      if (!d) return value_text("is null");
      // Packed: one byte per two digits of the precision, plus the sign's.
      if (!held(((len >> 8) & 0xFF) / 2 + 1)) return value_text(kNotOwned);
      char text[XDEC_MAXPREC + 4];
      xdectos(reinterpret_cast<const uint8_t*>(d), len, text);
      return value_text(text);
    }
    case 9: case 10: case 448: case 449: case 456: case 457: {
      if (!d) return value_text("is null");
      if (!held(4)) return value_text(kNotOwned);
      int32_t n = length_word(d);
      out("varchar length = %d", n);
      if (len > 254) return value_text("Data too big to be displayed.");
      int32_t show = std::clamp(n, 0, std::max(len, 0));
      if (show < 1) return value_text("zero length");
      if (!held(4 + int64_t{show})) return value_text(kNotOwned);
      if (!IsPrintable(d + 4, (size_t)show)) return value_text("unprintable");
      return out("sqlvar[%d]->sqldata = %.*s", i, (int)show, d + 4);
    }
    case 16: case 468: case 469:
    case 17: case 22: case 464: case 465: case 472: case 473: {
      if (!d) return value_text("is null");
      bool fixed = v->sqltype == 16 || v->sqltype == 468 || v->sqltype == 469;
      if (!fixed && !held(4)) return value_text(kNotOwned);
      int32_t n = fixed ? len : std::clamp(length_word(d), 0, std::max(len, 0));
      if (n < 1) return value_text("zero length");
      if (!held((fixed ? 0 : 4) + int64_t{n})) return value_text(kNotOwned);
      out("pstSqlvar->sqldata is being dumped");
      WdbTraceDumpBytes(sub, "SQLDAX", "pstSqlvar->sqldata", fixed ? d : d + 4, (uint64_t)n);
      return;
    }
    default:
      return value_text("Unknown data type for display.");
  }
}

}  // namespace

void LookupCommand(char* pcOut, int64_t iCommand) {
  const char* name = iCommand < 0 ? "NegIndex" : iCommand > 45 ? "Unknown" : g_apcFunctionNames[iCommand];
  snprintf(pcOut, 32, "%s", name);
}

void LookupEngineNotices(char* pcOut, size_t size, uint64_t ulNotices) {
  TraceDumpBitMaskLookup(g_LUEngineNotices, std::size(g_LUEngineNotices), ulNotices, pcOut, std::min(size, kListMax));
}

void DumpSqlda(const sqlda* pstSqlda, const char* pcSubSys, const TraceDumpOwned* owned) {
  Out out{pcSubSys, "SQLDAX"};
  if (!pstSqlda) return out("pstSqlda is null");
  if (!owns(owned, pstSqlda, SQLDASIZE(0)) || !owns(owned, pstSqlda, SQLDASIZE(pstSqlda->sqln)))
    return out("pstSqlda is %s", kNotOwned);
  size_t idn = strnlen(pstSqlda->sqldaid, 8);
  if (IsPrintable(pstSqlda->sqldaid, idn))
    out("pstSqlda->sqldaid = %.*s", (int)idn, pstSqlda->sqldaid);
  else
    out("pstSqlda->sqldaid = unprintable");
  out("pstSqlda->sqlabc  = %ld", (long)pstSqlda->sqlabc);
  out("pstSqlda->sqln    = %d", pstSqlda->sqln);
  out("pstSqlda->sqld    = %d", pstSqlda->sqld);
  for (int i = 0; i < pstSqlda->sqln; i++) dump_var(out, pcSubSys, sqlda_var(pstSqlda, i), i, owned);
}

void DumpWdbca(const EngApiCA* pstCA, const char* pcSubSys) {
  Out out{pcSubSys, "WdbcaX"};
  size_t hn = strnlen(pstCA->acHardError, sizeof pstCA->acHardError);
  out("pstCA->ServerId          = %ld", (long)pstCA->lServerId);
  out("pstCA->ThreadId          = %ld", (long)pstCA->lThreadId);
  out("pstCA->receipt           = %ld", (long)pstCA->receipt);
  if (IsPrintable(pstCA->acHardError, hn))
    out("pstCA->acHardError       = %.*s", (int)hn, pstCA->acHardError);
  else
    out("pstCA->acHardError       = %s", "unprintable");
  out("pstCA->Number            = %d", pstCA->sNumber);
  out("pstCA->More              = %d", pstCA->sMore);
  out("pstCA->lFunctionCode     = %ld", (long)pstCA->lCommandFunctionCode);
  out("pstCA->RowCount          = %ld", (long)pstCA->lRowCount);
  out("pstCA->TransactionActive = %ld", (long)pstCA->lTransactionActive);
  out("pstCA->BulkFlag          = %d", pstCA->sBulkFlag);
  out("pstCA->acFiller is dumped");
  WdbTraceDumpBytes(pcSubSys, "WdbcaX", "pstCA->acFiller", pstCA->acFiller, sizeof pstCA->acFiller);
}

void DumpSqlca(const sqlca* pstSqlca, const char* pcSubSys) {
  Out out{pcSubSys, "SqlcaX"};
  // Fixed-width fields: shown whole only when every character is printable.
  auto field = [&](const char* label, const char* f, size_t width) {
    if (f[0] != 0 && IsPrintable(f, width))
      out("pstSqlca->%s = %.*s", label, (int)width, f);
    else
      out("pstSqlca->%s = unprintable", label);
  };
  field("sqlcaid    ", pstSqlca->sqlcaid, 8);
  out("pstSqlca->sqlcabc     = %ld", (long)pstSqlca->sqlcabc);
  out("pstSqlca->sqlcode     = %ld", (long)pstSqlca->sqlcode);
  out("pstSqlca->sqlerrml    = %ld", (long)pstSqlca->sqlerrml);
  field("sqlerrmc   ", pstSqlca->sqlerrmc, 70);
  field("sqlerrp    ", pstSqlca->sqlerrp, 8);
  for (int i = 0; i < 6; i++) out("pstSqlca->sqlerrd[%d]  = %ld", i, (long)pstSqlca->sqlerrd[i]);
  for (int i = 0; i < 11; i++) {
    char label[32];
    snprintf(label, sizeof label, "sqlwarn[%d]%s", i, i < 10 ? " " : "");
    field(label, &pstSqlca->sqlwarn[i], 1);
  }
  field("sqlstate   ", pstSqlca->sqlstate, 5);
}

void DumpQueryValues(const QueryValues* pstQV, const char* pcSubSys, const TraceDumpOwned* owned) {
  Out out{pcSubSys, "QVDmpX"};
  char names[kListMax];
  out("pstQV->iStructVersion     = %d", pstQV->iStructVersion);
  out("pstQV->iQueryId           = %d", pstQV->iQueryId);
  out("pstQV->iRealQueryId       = %d", pstQV->iRealQueryId);
  LookupCommand(names, pstQV->iCommand);
  out("pstQV->iCommand           = %d, %s", pstQV->iCommand, names);
  out("pstQV->lLong1             = %ld", (long)pstQV->lLong1);
  LookupEngineNotices(names, sizeof names, (uint64_t)pstQV->engine_notices);
  out("pstQV->engine_notices     = %ld, %s", (long)pstQV->engine_notices, names);
  out("pstQV->iReturnCode        = %d", pstQV->iReturnCode);
  out("pstQV->iInteger1          = %d", pstQV->iInteger1);
  // The login, get-receipt and change-password requests carry passwords.
  int cmd = pstQV->iCommand;
  bool secretData = cmd == EngApiGetrcptCmd || cmd == EngApiChgpassCmd || cmd == EngApiLoginCmd;
  bool secretStrings = cmd == EngApiChgpassCmd;
  string_line(out, "pcString1", pstQV->pcString1, secretStrings);
  string_line(out, "pcString2", pstQV->pcString2, secretStrings);
  string_line(out, "pcString3", pstQV->pcString3, secretStrings);
  out("pstQV->iData1Size         = %d", pstQV->iData1Size);
  out("pstQV->iData2Size         = %d", pstQV->iData2Size);
  data_block(out, pcSubSys, "pvData1", pstQV->pvData1, pstQV->iData1Size, secretData);
  data_block(out, pcSubSys, "pvData2", pstQV->pvData2, pstQV->iData2Size, secretData);
  control_line(out, "byControlString1  ", pstQV->byControlString1);
  control_line(out, "byControlString2  ", pstQV->byControlString2);
  control_line(out, "byControlString3  ", pstQV->byControlString3);
  control_line(out, "byControlData1    ", pstQV->byControlData1);
  control_line(out, "byControlData2    ", pstQV->byControlData2);
  control_line(out, "byControlSqlda    ", pstQV->byControlSqlda);
  control_line(out, "byControlSqlda2   ", pstQV->byControlSqlda2);
  if (pstQV->byControlSqlda & 0x1B) DumpSqlda(pstQV->pstSqlda, pcSubSys, owned);
  if (pstQV->byControlSqlda2 & 0x1B) DumpSqlda(pstQV->pstSqlda2, pcSubSys, owned);
  DumpWdbca(&pstQV->stApiCA, pcSubSys);
}

// The property store: the default table of 65 rows and the three property
// operations with their statuses.
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/oledb/oledbprovider.h"

namespace {

// The rows in this file with a name ending in RW carry a bit that the R ones lack: 0x640 - 0x240 =
// 0x400, which is DBPROPFLAGS_WRITE. SetProperties tests that bit to choose between storing a
// value and merely comparing it. The other bits are handed to the consumer unchanged in
// DBPROPINFO.dwFlags.
constexpr DBPROPFLAGS kInitRW = 0x610, kRowsetR = 0x240, kRowsetRW = 0x640, kInfoR = 0x208, kInfoRW = 0x608,
                      kHintR = 0x200, kOtherR = 0x4200;
// Short names for the boolean column, so that the table keeps one line per row. Numeric and text
// rows put 0 there.
constexpr int32_t T = 1, F = 0;

}  // namespace

// The columns are id, flags, type, boolean, integer, string and description, and the type decides
// which of the three value columns counts. Position matters: the runs below address rows by index,
// SetServerVersion writes index 27 (DBPROP_DBMSVER) and GetProperties reads index 6
// (DBPROP_AUTH_PERSIST_SENSITIVE_AUTHINFO). The row numbers in the section comments start at 1,
// the indexes at 0. Adding or moving a row means adjusting the runs, both indexes and
// kPropertyRows together.
const PropertyEntry kDefaultProperties[kPropertyRows] = {
    // DBPROPSET_DBINIT, rows 1-9
    {DBPROP_INIT_DATASOURCE, kInitRW, VT_BSTR, 0, 0, u"", u"Data Source"},
    {DBPROP_INIT_HWND, kInitRW, VT_I8, 0, 0, nullptr, u"Window Handle"},
    {DBPROP_INIT_PROMPT, kInitRW, VT_I2, 0, 4, nullptr, u"Prompt"},
    {DBPROP_AUTH_USERID, kInitRW, VT_BSTR, 0, 0, u"", u"User Name"},
    {DBPROP_INIT_LOCATION, kInitRW, VT_BSTR, 0, 0, u"", u"Location"},
    {DBPROP_AUTH_PASSWORD, kInitRW, VT_BSTR, 0, 0, u"", u"Password"},
    {DBPROP_AUTH_PERSIST_SENSITIVE_AUTHINFO, kInitRW, VT_BOOL, F, 0, nullptr, u"Persist Security Info"},
    {DBPROP_INIT_OLEDBSERVICES, kInitRW, VT_I4, 0, 0, nullptr, u"OLE DB Services"},
    {DBPROP_INIT_TIMEOUT, kInitRW, VT_I4, 0, 0, nullptr, u"Connect Timeout"},
    // DBPROPSET_ROWSET, rows 10-26
    {DBPROP_IAccessor, kRowsetR, VT_BOOL, T, 0, nullptr, u"IAccessor"},
    {DBPROP_IColumnsInfo, kRowsetR, VT_BOOL, T, 0, nullptr, u"IColumnsInfo"},
    {DBPROP_IConvertType, kRowsetR, VT_BOOL, T, 0, nullptr, u"IConvertType"},
    {DBPROP_IRowset, kRowsetR, VT_BOOL, T, 0, nullptr, u"IRowset"},
    {DBPROP_IRowsetInfo, kRowsetR, VT_BOOL, T, 0, nullptr, u"IRowsetInfo"},
    {DBPROP_CANHOLDROWS, kRowsetRW, VT_BOOL, T, 0, nullptr, u"Hold Rows"},
    {DBPROP_COMMITPRESERVE, kRowsetR, VT_BOOL, F, 0, nullptr, u"Preserve on Commit"},
    {DBPROP_QUICKRESTART, kRowsetRW, VT_BOOL, F, 0, nullptr, u"Quick Restart"},
    {DBPROP_IRowsetIdentity, kRowsetR, VT_BOOL, T, 0, nullptr, u"IRowsetIdentity"},
    {DBPROP_COMMANDTIMEOUT, kRowsetRW, VT_I4, 0, 0, nullptr, u"Command TimeOut"},
    {DBPROP_MAXOPENROWS, kRowsetRW, VT_I4, 0, 0, nullptr, u"Maximum Open Rows"},
    {DBPROP_ROWTHREADMODEL, kRowsetR, VT_I4, 0, 1, nullptr, u"Row Threading Model"},
    {DBPROP_HIDDENCOLUMNS, kRowsetR, VT_I4, 0, 0, nullptr, u"Hidden Column Count"},
    {DBPROP_MAXROWS, kRowsetRW, VT_I4, 0, 0, nullptr, u"Maximum Rows"},
    {DBPROP_ACCESSORDER, kRowsetRW, VT_I4, 0, 2, nullptr, u"Access Order"},
    {DBPROP_IColumnsRowset, kRowsetRW, VT_BOOL, F, 0, nullptr, u"IColumnsRowset"},
    {DBPROP_ISupportErrorInfo, kRowsetRW, VT_BOOL, T, 0, nullptr, u"ISupportErrorInfo"},
    // DBPROPSET_DATASOURCEINFO, rows 27-54
    {DBPROP_DBMSNAME, kInfoR, VT_BSTR, 0, 0, u"CORVANE", u"DBMS Name"},
    {DBPROP_DBMSVER, kInfoR, VT_BSTR, 0, 0, u"##.##.####", u"DBMS Version"},
    {DBPROP_CATALOGLOCATION, kInfoR, VT_I4, 0, 1, nullptr, u"Catalog Location"},
    {DBPROP_CATALOGTERM, kInfoR, VT_BSTR, 0, 0, u"Database", u"Catalog Term"},
    {DBPROP_CATALOGUSAGE, kInfoR, VT_I4, 0, 3, nullptr, u"Catalog Usage"},
    {DBPROP_CURRENTCATALOG, kInfoRW, VT_BSTR, 0, 0, u"", u"Current Catalog"},
    {DBPROP_CONCATNULLBEHAVIOR, kInfoR, VT_I4, 0, 2, nullptr, u"NULL Concatenation Behavior"},
    {DBPROP_COLUMNDEFINITION, kInfoR, VT_I4, 0, 1, nullptr, u"Column Definition"},
    {DBPROP_GROUPBY, kInfoR, VT_I4, 0, 4, nullptr, u"GROUP BY Support"},
    {DBPROP_HETEROGENEOUSTABLES, kInfoR, VT_I4, 0, 0, nullptr, u"Heterogeneous Table Support"},
    {DBPROP_IDENTIFIERCASE, kInfoR, VT_I4, 0, 1, nullptr, u"Identifier Case Sensitivity"},
    {DBPROP_MAXTABLESINSELECT, kInfoR, VT_I4, 0, 28, nullptr, u"Maximum Tables in SELECT"},
    {DBPROP_NULLCOLLATION, kInfoR, VT_I4, 0, 1, nullptr, u"NULL Collation Order"},
    {DBPROP_PREPARECOMMITBEHAVIOR, kInfoR, VT_I4, 0, 1, nullptr, u"Prepare Commit Behavior"},
    // The file the class root names on Linux.
    {DBPROP_PROVIDERFILENAME, kInfoR, VT_BSTR, 0, 0, u"libvornprov.so", u"Provider Name"},
    {DBPROP_PROVIDERFRIENDLYNAME, kInfoR, VT_BSTR, 0, 0, u"Vorn OLE DB Provider", u"Provider Friendly Name"},
    {DBPROP_PROVIDEROLEDBVER, kInfoR, VT_BSTR, 0, 0, u"02.10", u"OLE DB Version"},
    {DBPROP_DATASOURCEREADONLY, kInfoRW, VT_BOOL, T, 0, nullptr, u"Data Source Read Only"},
    {DBPROP_DSOTHREADMODEL, kInfoR, VT_I4, 0, 1, nullptr, u"Data Source Object Threading Model"},
    {DBPROP_PROVIDERVER, kInfoR, VT_BSTR, 0, 0, u"02.00", u"Provider Version"},
    {DBPROP_ROWSETCONVERSIONSONCOMMAND, kInfoR, VT_BOOL, T, 0, nullptr, u"Rowset Conversions on Command"},
    {DBPROP_ASYNCTXNCOMMIT, kInfoR, VT_BOOL, F, 0, nullptr, u"Asynchable Commit"},
    {DBPROP_SUPPORTEDTXNDDL, kInfoR, VT_I4, 0, 0, nullptr, u"Transaction DDL"},
    {DBPROP_OPENROWSETSUPPORT, kInfoR, VT_I4, 0, 0, nullptr, u"Open Rowset Support"},
    {DBPROP_ORDERBYCOLUMNSINSELECT, kInfoR, VT_BOOL, T, 0, nullptr, u"ORDER BY Columns in Select List"},
    {DBPROP_CONNECTIONSTATUS, kInfoR, VT_I4, 0, 1, nullptr, u"Connection Status"},
    {DBPROP_SQLSUPPORT, kInfoR, VT_I4, 0, 471, nullptr, u"SQL Support"},
    {DBPROP_MULTIPLEPARAMSETS, kInfoR, VT_BOOL, F, 0, nullptr, u"Multiple Parameter Sets"},
    // SQLPROPSET_OPTHINTS, rows 55-62
    {SQLPROP_GROUPBY, kHintR, VT_BOOL, T, 0, nullptr, u"SQLPROP_GROUPBY"},
    {SQLPROP_ANSILIKE, kHintR, VT_BOOL, T, 0, nullptr, u"SQLPROP_ANSILIKE"},
    {SQLPROP_DYNAMICSQL, kHintR, VT_BOOL, T, 0, nullptr, u"SQLPROP_DYNAMICSQL"},
    {SQLPROP_INNERJOIN, kHintR, VT_BOOL, T, 0, nullptr, u"SQLPROP_INNERJOIN"},
    {SQLPROP_NESTEDQUERIES, kHintR, VT_BOOL, T, 0, nullptr, u"SQLPROP_NESTEDQUERIES"},
    {SQLPROP_DATELITERALS, kHintR, VT_BOOL, T, 0, nullptr, u"SQLPROP_DATELITERALS"},
    {SQLPROP_SQLLIKE, kHintR, VT_BOOL, T, 0, nullptr, u"SQLPROP_SQLLIKE"},
    {SQLPROP_SUBQUERIES, kHintR, VT_I4, 0, 63, nullptr, u"SQLPROP_SUBQUERIES"},
    // The set {C8B522DF-...}, rows 63-65
    {DBPROP_SORTONINDEX, kOtherR, VT_BOOL, F, 0, nullptr, u"Sort on Index"},
    {DBPROP_MAXORSINSELECT, kOtherR, VT_I4, 0, 0, nullptr, u"Maximum OR Conditions"},
    {DBPROP_MAXSORTCOLUMNS, kOtherR, VT_I4, 0, 0, nullptr, u"Maximum Sort Columns"},
};

namespace {

// A slice of the table: zero-based indexes from first up to, but not including, first + count.
struct Run {
  int first, count;
  const GUID* set;
};
// The runs must follow each other without a gap and cover the table: 9 + 17 = 26, 26 + 28 = 54, 54
// + 8 = 62, and 62 + 3 = 65 rows. A row outside its run could not be found by FindPropertyInSet.
const Run kRuns[] = {{0, 9, &DBPROPSET_DBINIT},
                     {9, 17, &DBPROPSET_ROWSET},
                     {26, 28, &DBPROPSET_DATASOURCEINFO},
                     {54, 8, &SQLPROPSET_OPTHINTS},
                     {62, 3, &DBPROPSET_PROVIDERROWSET}};
// The same bounds as in kRuns, for answering a whole set through addRun. The set pointer stays
// null because addRun does not read it. Change these together with kRuns.
constexpr Run kInit = {0, 9, nullptr}, kRowset = {9, 17, nullptr}, kInfo = {26, 28, nullptr},
              kHints = {54, 8, nullptr};

bool is(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// The login texts: the only text rows a set changes.
bool takesText(DBPROPID id) {
  // SetProperties treats a text row missing from this list as read-only even if its flags say it
  // is writable. DBPROP_CURRENTCATALOG is such a row: it has kInfoRW, yet a new text for it is
  // refused.
  return id == DBPROP_INIT_DATASOURCE || id == DBPROP_INIT_LOCATION || id == DBPROP_AUTH_USERID ||
         id == DBPROP_AUTH_PASSWORD;
}

// One answered set: its GUID and the rows (or ids not found) it holds.
struct Answer {
  // Answers are collected in this form first, so that lookups and counting are finished before any
  // memory for the consumer is allocated. The GUID may differ from the requested one, since some
  // requests are answered under another set.
  GUID set;
  struct Item {
    DBPROPID id;
    int row;  // -1: an error (NOTSUPPORTED / flags 0)
  };
  std::vector<Item> items;
};

// Stores the table index next to each id. The index is equally good for a CProp, because its
// constructor fills the rows in table order. The push_back may throw, so callers run this inside
// their try block.
void addRun(Answer* a, Run run) {
  for (int i = 0; i < run.count; ++i) a->items.push_back({kDefaultProperties[run.first + i].id, run.first + i});
}

// Turns the counts into the OLE DB convention: 2 successes and 1 error give DB_S_ERRORSOCCURRED, 0
// and 1 give DB_E_ERRORSOCCURRED. The flag matters when both counts are 0: a session asked for its
// defaults has no rows and passes false, so it gets S_OK.
HRESULT outcome(int successes, int errors, bool requested) {
  if (successes > 0 && errors > 0) return DB_S_ERRORSOCCURRED;
  if (successes > 0) return S_OK;
  return requested || errors > 0 ? DB_E_ERRORSOCCURRED : S_OK;
}

void traceRequest(const char* op, ULONG n, const DBPROPIDSET* sets) {
  if (!OleDbTraceOn(2)) return;
  char b[kOleDbNameSize];
  // The two operations format their count differently: three ids are traced as "Set: 3" for
  // GetPropertyInfo and as "Set:3" for GetProperties.
  const char* sep = strcmp(op, "GetPropertyInfo") == 0 ? " " : "";
  OleDbTrace(2, "> CProp::%s, %d Property Set(s) requested.\n", op, int(n));
  for (ULONG s = 0; s < n && sets != nullptr; ++s) {
    OleDbTrace(2, "> %s: Requested Property Set:%s\n", op, PropertySetName(sets[s].guidPropertySet, b));
    OleDbTrace(2, "> %s: Requested Properties in this Property Set:%s%d\n", op, sep, int(sets[s].cPropertyIDs));
    for (ULONG i = 0; i < sets[s].cPropertyIDs && sets[s].rgPropertyIDs != nullptr; ++i)
      OleDbTrace(2, "> %s: Property:%s\n", op, PropertyIdName(sets[s].rgPropertyIDs[i], b));
  }
}

}  // namespace

// Each store gets its own changeable values, while the id, flags, type and description stay in the
// shared table behind the entry pointer. A null string in the table becomes an empty text, because
// a std::u16string must not be built from a null pointer.
CProp::CProp() {
  for (int i = 0; i < kPropertyRows; ++i) {
    const PropertyEntry& e = kDefaultProperties[i];
    m_rows[i] = Row{&e, e.boolean, e.integer, e.string != nullptr ? e.string : u""};
  }
}

// Searches the whole table whatever the set, and gives null for an unknown id. The pointer refers
// into this store, so it must not outlive it.
const CProp::Row* CProp::find(DBPROPID id) const {
  int i = FindProperty(*this, id);
  return i >= 0 ? &m_rows[i] : nullptr;
}

// Overwrites the placeholder text of DBPROP_DBMSVER directly, since that row is read-only for
// SetProperties. The numbers 3, 1 and 42 become "03.01.0042". The widths are minimums, so larger
// numbers are not cut; even three values of 11 characters with two dots and the terminator need 36
// of the 40 bytes.
void CProp::SetServerVersion(int32_t v1, int32_t v2, int32_t v3) {
  char text[40];
  snprintf(text, sizeof text, "%02d.%02d.%04d", v1, v2, v3);
  // The iterator pair widens each char to a char16_t, which is enough for digits, dots and minus
  // signs.
  m_rows[27].text = std::u16string(text, text + strlen(text));
}

// Finds an id only within the run of the given set and returns its index in the whole table.
// DBPROP_MAXROWS under DBPROPSET_ROWSET gives 22, but under DBPROPSET_DBINIT it gives -1, although
// FindProperty would find it. An unknown set also gives -1.
int FindPropertyInSet(const CProp& store, REFGUID set, DBPROPID id) {
  for (const Run& r : kRuns)
    if (is(*r.set, set))
      for (int i = r.first; i < r.first + r.count; ++i)
        if (store.row(i).entry->id == id) return i;
  return -1;
}

// Looks through all sets at once. If two rows had the same id value, the earlier one would win, so
// a caller that must respect the set uses FindPropertyInSet.
int FindProperty(const CProp& store, DBPROPID id) {
  for (int i = 0; i < kPropertyRows; ++i)
    if (store.row(i).entry->id == id) return i;
  return -1;
}

// Fills every field of an uninitialised DBPROP. For a text row the caller receives a newly
// allocated BSTR and has to release it with VariantClear, as FreePropertySets does.
HRESULT CopyPropertyValue(const CProp::Row& row, DBPROP* prop, bool hidePassword) {
  prop->dwPropertyID = row.entry->id;
  prop->dwOptions = DBPROPOPTIONS_REQUIRED;
  memset(&prop->colid, 0, sizeof prop->colid);
  prop->dwStatus = DBPROPSTATUS_OK;
  // Makes the value VT_EMPTY before anything can fail. The text branch sets vt only after its
  // allocation succeeded, so a failed copy leaves nothing to release.
  VariantInit(&prop->vValue);
  VARIANT& v = prop->vValue;
  switch (row.entry->type) {
    case VT_I2: v.vt = VT_I2, v.iVal = SHORT(row.integer); break;
    case VT_I4: v.vt = VT_I4, v.lVal = row.integer; break;
    case VT_I8: v.vt = VT_I8, v.llVal = int64_t(row.integer); break;
    // The store keeps booleans as 0 or 1, but a VARIANT needs VARIANT_TRUE, which is -1.
    case VT_BOOL: v.vt = VT_BOOL, v.boolVal = row.boolean != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    // Text rows end up here, as the table uses just VT_BSTR besides the four types above.
    default: {
      bool hide = hidePassword && row.entry->id == DBPROP_AUTH_PASSWORD;
      // The length comes from the string itself, so embedded nulls survive. An empty text still
      // yields a non-null BSTR, which is why null can be read as out of memory. A hidden password
      // is reported as an empty text with status OK, not as an error.
      v.bstrVal = hide ? SysAllocString(u"") : SysAllocStringLen(row.text.data(), UINT(row.text.size()));
      if (v.bstrVal == nullptr) return E_OUTOFMEMORY;
      v.vt = VT_BSTR;
      break;
    }
  }
  return S_OK;
}

// The position is a cursor into one buffer shared by all descriptions. The caller must have made
// it large enough, because nothing is checked here. A null cursor means that no descriptions were
// asked for.
void CopyPropertyInfo(const CProp::Row& row, DBPROPINFO* info, OLECHAR** position) {
  info->dwPropertyID = row.entry->id;
  info->dwFlags = row.entry->flags;
  info->vtType = row.entry->type;
  VariantInit(&info->vValues);
  info->pwszDescription = nullptr;
  if (position != nullptr && *position != nullptr) {
    size_t n = std::char_traits<char16_t>::length(row.entry->description);
    // The terminator is copied too, and the cursor moves past it: "Prompt" takes 7 units, so the
    // next description starts 7 units further on.
    memcpy(*position, row.entry->description, (n + 1) * sizeof(OLECHAR));
    info->pwszDescription = *position;
    *position += n + 1;
  }
}

// Judges the value by its own type; whether that type fits the row is checked separately in
// SetProperties. A negative VT_I2 is bad, and a VT_BOOL must be exactly -1 or 0, so the value 1 is
// refused. Other types pass.
bool IsBadPropertyValue(const DBPROP& prop) {
  if (prop.vValue.vt == VT_I2) return prop.vValue.iVal < 0;
  if (prop.vValue.vt == VT_BOOL) return prop.vValue.boolVal != VARIANT_TRUE && prop.vValue.boolVal != VARIANT_FALSE;
  return false;
}

// Also serves to undo a half-built answer: it visits just the cProperties entries already counted,
// and CoTaskMemFree accepts the null array of a set that was not reached. Both outputs are reset,
// so a second call finds nothing to free.
void FreePropertySets(ULONG* count, DBPROPSET** sets) {
  if (sets != nullptr && *sets != nullptr) {
    for (ULONG s = 0; count != nullptr && s < *count; ++s) {
      DBPROPSET& set = (*sets)[s];
      // GetProperties gives unsupported entries an empty value, so skipping them leaves nothing
      // behind.
      for (ULONG i = 0; i < set.cProperties; ++i)
        if (set.rgProperties[i].dwStatus != DBPROPSTATUS_NOTSUPPORTED) VariantClear(&set.rgProperties[i].vValue);
      CoTaskMemFree(set.rgProperties);
    }
    CoTaskMemFree(*sets);
    *sets = nullptr;
  }
  if (count != nullptr) *count = 0;
}

// Works in two phases: it first decides which rows answer the request, then copies them into
// memory that the consumer will own. The scope bits tell which object is asking and whether it is
// initialized, and decide which sets it may see.
HRESULT GetProperties(CProp& store, int32_t scope, ULONG cSets, const DBPROPIDSET rgSets[], ULONG* pcSets,
                      DBPROPSET** prgSets) {
  if (pcSets == nullptr || prgSets == nullptr || (cSets > 0 && rgSets == nullptr)) return E_INVALIDARG;
  for (ULONG s = 0; s < cSets; ++s)
    if (rgSets[s].cPropertyIDs > 0 && rgSets[s].rgPropertyIDs == nullptr) return E_INVALIDARG;
  *pcSets = 0;
  *prgSets = nullptr;
  traceRequest("GetProperties", cSets, rgSets);

  // The answer first, in plain memory.
  std::vector<Answer> answers;
  int successes = 0, errors = 0;
  try {
    // Without a request the scope picks the sets, with session tested before rowset and the data
    // source as the remaining case. A data source yields 9 rows before initialization and 9 + 28 =
    // 37 after it.
    if (cSets == 0) {
      if (scope & kScopeSession) {
        answers.push_back({DBPROPSET_SESSION, {}});
      } else if (scope & kScopeRowset) {
        answers.push_back({DBPROPSET_ROWSET, {}});
        addRun(&answers.back(), kRowset);
      } else {
        answers.push_back({DBPROPSET_DBINIT, {}});
        addRun(&answers.back(), kInit);
        if (scope & kScopeInitialized) {
          answers.push_back({DBPROPSET_DATASOURCEINFO, {}});
          addRun(&answers.back(), kInfo);
        }
      }
      for (const Answer& a : answers) successes += int(a.items.size());
    }
    for (ULONG s = 0; s < cSets; ++s) {
      const DBPROPIDSET& req = rgSets[s];
      const GUID& g = req.guidPropertySet;
      // The set is added before it is judged, so a refused set still appears in the result, empty
      // and under its own GUID. The reference taken next stays valid because answers does not grow
      // again in this round.
      answers.push_back({g, {}});
      Answer& a = answers.back();
      // An empty id list asks for the whole set. DBPROPSET_PROPERTIESINERROR is answered with an
      // empty set under the GUID that fits the scope, and the optimizer hints are open to every
      // scope.
      if (req.cPropertyIDs == 0) {
        bool ok = true;
        if (is(g, DBPROPSET_DBINIT) && (scope & kScopeDataSource))
          addRun(&a, kInit);
        else if (is(g, DBPROPSET_DATASOURCEINFO) && (scope & kScopeDataSource) && (scope & kScopeInitialized))
          addRun(&a, kInfo);
        else if (is(g, DBPROPSET_SESSION) && (scope & kScopeSession))
          ;
        else if (is(g, DBPROPSET_ROWSET) && (scope & kScopeRowset))
          addRun(&a, kRowset);
        else if (is(g, SQLPROPSET_OPTHINTS))
          addRun(&a, kHints);
        else if (is(g, DBPROPSET_PROPERTIESINERROR) && (scope & (kScopeDataSource | kScopeRowset)))
          a.set = (scope & kScopeDataSource) ? DBPROPSET_DBINIT : DBPROPSET_ROWSET;
        else
          ok = false;
        // A granted set without rows counts as one success. Otherwise a session asking for
        // DBPROPSET_SESSION would reach outcome with 0 and 0 and be told that errors occurred.
        if (ok)
          successes += int(a.items.size()) + (a.items.empty() ? 1 : 0);
        else
          ++errors;
        continue;
      }
      // For named ids DBPROPSET_DATASOURCEINFO needs just one of the two scope bits, whereas the
      // empty list above needs both.
      bool allowed = (is(g, DBPROPSET_DBINIT) && (scope & kScopeDataSource)) ||
                     (is(g, DBPROPSET_DATASOURCEINFO) && (scope & (kScopeDataSource | kScopeInitialized))) ||
                     (is(g, DBPROPSET_SESSION) && (scope & kScopeSession)) ||
                     (is(g, DBPROPSET_ROWSET) && (scope & kScopeRowset)) || is(g, SQLPROPSET_OPTHINTS);
      for (ULONG i = 0; i < req.cPropertyIDs; ++i) {
        // A set that is not allowed turns each of its ids into an error instead of dropping them.
        // The result therefore keeps the order and number of the requested ids, duplicates
        // included, and the consumer can match them by position.
        int row = allowed ? FindPropertyInSet(store, g, req.rgPropertyIDs[i]) : -1;
        a.items.push_back({req.rgPropertyIDs[i], row});
        (row >= 0 ? successes : errors)++;
      }
    }
  } catch (const std::bad_alloc&) {
    // Up to here only the vectors hold memory and both outputs are already cleared, so there is
    // nothing to free.
    return E_OUTOFMEMORY;
  }

  // Then the consumer's memory; a failure anywhere frees it all.
  ULONG n = ULONG(answers.size());
  auto* sets = static_cast<DBPROPSET*>(CoTaskMemAlloc(sizeof(DBPROPSET) * (n > 0 ? n : 1)));
  if (sets == nullptr) return E_OUTOFMEMORY;
  // The zeroing is needed for the cleanup: FreePropertySets also walks the sets that were not
  // filled yet and relies on their null arrays and zero counts.
  memset(sets, 0, sizeof(DBPROPSET) * (n > 0 ? n : 1));
  // Index 6 is Persist Security Info, false by default. Once the object is initialized, the
  // password is blanked unless the consumer has switched that property on; before that it is
  // returned as stored.
  bool hidePassword = (scope & kScopeInitialized) && store.row(6).boolean == 0;
  bool ok = true;
  for (ULONG k = 0; k < n && ok; ++k) {
    const Answer& a = answers[k];
    DBPROPSET& set = sets[k];
    set.guidPropertySet = a.set;
    if (a.items.empty()) continue;
    set.rgProperties = static_cast<DBPROP*>(CoTaskMemAlloc(sizeof(DBPROP) * a.items.size()));
    if (set.rgProperties == nullptr) {
      ok = false;
      break;
    }
    for (const Answer::Item& item : a.items) {
      // The count serves as the write index and goes up only after the entry is complete. If a
      // copy fails, the cleanup therefore does not touch the unfinished entry.
      DBPROP& p = set.rgProperties[set.cProperties];
      if (item.row < 0) {
        memset(&p, 0, sizeof p);
        p.dwPropertyID = item.id;
        p.dwStatus = DBPROPSTATUS_NOTSUPPORTED;
        VariantInit(&p.vValue);
      } else if (FAILED(CopyPropertyValue(store.row(item.row), &p, hidePassword))) {
        // The break leaves just the inner loop; the ok flag in the outer condition stops the
        // remaining sets.
        ok = false;
        break;
      }
      ++set.cProperties;
    }
  }
  // Memory failure is all or nothing: texts already copied are released as well, and the
  // consumer's outputs keep their zero and null.
  if (!ok) {
    FreePropertySets(&n, &sets);
    return E_OUTOFMEMORY;
  }
  *pcSets = n;
  *prgSets = sets;

  if (OleDbTraceOn(2)) {
    // One trace line below takes two names at once, hence two buffers.
    char b[kOleDbNameSize], c[kOleDbNameSize];
    OleDbTrace(2, "> CProp::GetProperties, %d Property Set(s) returned.\n", int(n));
    for (ULONG s = 0; s < n; ++s) {
      OleDbTrace(2, "> GetProperties: Returned Property Set:%s\n", PropertySetName(sets[s].guidPropertySet, b));
      OleDbTrace(2, "> GetProperties: Returned Properties in this Property Set:%d\n", int(sets[s].cProperties));
      for (ULONG i = 0; i < sets[s].cProperties; ++i)
        OleDbTrace(2, "> Property:%s, Status:%s\n", PropertyIdName(sets[s].rgProperties[i].dwPropertyID, b),
                   PropertyStatusName(sets[s].rgProperties[i].dwStatus, c));
    }
  }
  // The sets have been handed over by now even if this is DB_E_ERRORSOCCURRED. The caller reads
  // the single statuses from them and has to free them in that case too.
  return outcome(successes, errors, cSets > 0);
}

// Describes properties rather than returning values: the vValues of each entry stays empty. The
// choice of rows depends on whether the data source is initialized, not on a scope.
HRESULT GetPropertyInfo(CProp& store, bool initialized, ULONG cSets, const DBPROPIDSET rgSets[], ULONG* pcSets,
                        DBPROPINFOSET** prgSets, OLECHAR** ppDesc) {
  // The outputs are cleared before the arguments are checked, so a caller that gets E_INVALIDARG
  // does not see stale pointers.
  if (pcSets != nullptr) *pcSets = 0;
  if (prgSets != nullptr) *prgSets = nullptr;
  if (ppDesc != nullptr) *ppDesc = nullptr;
  if ((cSets > 0 && rgSets == nullptr) || pcSets == nullptr || prgSets == nullptr) return E_INVALIDARG;
  for (ULONG s = 0; s < cSets; ++s)
    if (rgSets[s].cPropertyIDs > 0 && rgSets[s].rgPropertyIDs == nullptr) return E_INVALIDARG;
  traceRequest("GetPropertyInfo", cSets, rgSets);

  std::vector<Answer> answers;
  int described = 0, errors = 0;
  try {
    // Without a request an uninitialized source describes 9 rows, an initialized one 9 + 28 + 17 =
    // 54 in four sets. The session set is among them although it has no rows.
    if (cSets == 0) {
      answers.push_back({DBPROPSET_DBINIT, {}});
      addRun(&answers.back(), kInit);
      if (initialized) {
        answers.push_back({DBPROPSET_DATASOURCEINFO, {}});
        addRun(&answers.back(), kInfo);
        answers.push_back({DBPROPSET_SESSION, {}});
        answers.push_back({DBPROPSET_ROWSET, {}});
        addRun(&answers.back(), kRowset);
      }
      for (const Answer& a : answers) described += int(a.items.size());
    }
    for (ULONG s = 0; s < cSets; ++s) {
      const DBPROPIDSET& req = rgSets[s];
      const GUID& g = req.guidPropertySet;
      answers.push_back({g, {}});
      Answer& a = answers.back();
      bool noIds = req.cPropertyIDs == 0;
      // The sets ending in ALL ignore any ids passed with them. The initialization set is
      // described even before the source is initialized, since a consumer needs it to set up the
      // connection.
      if (is(g, DBPROPSET_DBINITALL) || (is(g, DBPROPSET_DBINIT) && noIds)) {
        a.set = DBPROPSET_DBINIT;
        addRun(&a, kInit);
      } else if (noIds || is(g, DBPROPSET_DATASOURCEINFOALL) || is(g, DBPROPSET_SESSIONALL) ||
                 is(g, DBPROPSET_ROWSETALL)) {
        // The other whole sets need an initialized source. A refused set counts as one error and
        // stays in the answer without rows. A granted one is renamed from its ALL form to the
        // concrete set, so the consumer sees the GUID it can use with the other operations.
        if (!initialized) {
          ++errors;
        } else if (is(g, DBPROPSET_DATASOURCEINFOALL) || is(g, DBPROPSET_DATASOURCEINFO)) {
          a.set = DBPROPSET_DATASOURCEINFO;
          addRun(&a, kInfo);
        } else if (is(g, DBPROPSET_SESSIONALL) || is(g, DBPROPSET_SESSION)) {
          // Adds neither a row nor an error, so a request for this set alone ends with counts of 0
          // and 0.
          a.set = DBPROPSET_SESSION;
        } else if (is(g, DBPROPSET_ROWSETALL) || is(g, DBPROPSET_ROWSET)) {
          a.set = DBPROPSET_ROWSET;
          addRun(&a, kRowset);
        } else if (is(g, SQLPROPSET_OPTHINTS)) {
          addRun(&a, kHints);
        } else {
          ++errors;
        }
      } else {
        // Named ids follow the same rule: initialization properties at any time, the others after
        // initialization. Each id refused this way is an error of its own and keeps its place in
        // the answer.
        bool allowed = is(g, DBPROPSET_DBINIT) ||
                       (initialized && (is(g, DBPROPSET_DATASOURCEINFO) || is(g, DBPROPSET_SESSION) ||
                                        is(g, DBPROPSET_ROWSET) || is(g, SQLPROPSET_OPTHINTS)));
        for (ULONG i = 0; i < req.cPropertyIDs; ++i) {
          int row = allowed ? FindPropertyInSet(store, g, req.rgPropertyIDs[i]) : -1;
          a.items.push_back({req.rgPropertyIDs[i], row});
          if (row < 0) ++errors;
        }
      }
      // Adds 1 for each item that has a table row; unsupported ids were counted as errors above.
      for (const Answer::Item& item : a.items) described += item.row >= 0;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  ULONG n = ULONG(answers.size());
  // Measures the descriptions with their terminators, which is exactly what CopyPropertyInfo will
  // copy, so that a single block holds them all. The two calculations must stay in step.
  size_t descUnits = 0;
  for (const Answer& a : answers)
    for (const Answer::Item& item : a.items)
      if (item.row >= 0) descUnits += std::char_traits<char16_t>::length(kDefaultProperties[item.row].description) + 1;
  auto* sets = static_cast<DBPROPINFOSET*>(CoTaskMemAlloc(sizeof(DBPROPINFOSET) * (n > 0 ? n : 1)));
  // The extra unit keeps the request above zero bytes when no description is needed.
  OLECHAR* desc = ppDesc != nullptr ? static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof(OLECHAR) * (descUnits + 1)))
                                    : nullptr;
  bool short_ = sets == nullptr || (ppDesc != nullptr && desc == nullptr);
  if (!short_) {
    memset(sets, 0, sizeof(DBPROPINFOSET) * (n > 0 ? n : 1));
    for (ULONG s = 0; s < n && !short_; ++s) {
      sets[s].guidPropertySet = answers[s].set;
      if (answers[s].items.empty()) continue;
      sets[s].rgPropertyInfos = static_cast<DBPROPINFO*>(CoTaskMemAlloc(sizeof(DBPROPINFO) * answers[s].items.size()));
      short_ = sets[s].rgPropertyInfos == nullptr;
    }
  }
  if (short_) {
    for (ULONG s = 0; sets != nullptr && s < n; ++s) CoTaskMemFree(sets[s].rgPropertyInfos);
    CoTaskMemFree(sets);
    CoTaskMemFree(desc);
    return E_OUTOFMEMORY;
  }
  // Every pwszDescription will point into this one block. The consumer frees the block once
  // through ppDesc, not the single descriptions, and must keep it while it reads them.
  OLECHAR* position = desc;
  for (ULONG s = 0; s < n; ++s) {
    for (const Answer::Item& item : answers[s].items) {
      // The zeroed count is used as the index and raised at the same time, so it ends up equal to
      // the number of items.
      DBPROPINFO& info = sets[s].rgPropertyInfos[sets[s].cPropertyInfos++];
      if (item.row >= 0) {
        CopyPropertyInfo(store.row(item.row), &info, desc != nullptr ? &position : nullptr);
      } else {
        // An unsupported id is recognized by its zero flags; there is no status field in
        // DBPROPINFO. Its description stays null.
        memset(&info, 0, sizeof info);
        info.dwPropertyID = item.id;
        VariantInit(&info.vValues);
      }
    }
  }
  *pcSets = n;
  *prgSets = sets;
  // The false lets a request for the session set alone, with 0 rows and 0 errors, end in S_OK.
  HRESULT hr = outcome(described, errors, false);
  // If nothing was described, no entry points into the block, so it can be released and ppDesc
  // becomes null. The sets themselves are still returned.
  if (described == 0 && errors > 0) {
    CoTaskMemFree(desc);
    desc = nullptr;
  }
  if (ppDesc != nullptr) *ppDesc = desc;

  if (OleDbTraceOn(2)) {
    char b[kOleDbNameSize], c[kOleDbNameSize];
    OleDbTrace(2, "> CProp::GetPropertyInfo, %d Property Set(s) returned.\n", int(n));
    for (ULONG s = 0; s < n; ++s) {
      OleDbTrace(2, "> GetPropertyInfo: Returned Property Set:%s\n", PropertySetName(sets[s].guidPropertySet, b));
      OleDbTrace(2, "> GetPropertyInfo: Returned Properties in this Property Set:%d\n", int(sets[s].cPropertyInfos));
      for (ULONG i = 0; i < sets[s].cPropertyInfos; ++i)
        OleDbTrace(2, "> Property:%s, Flag:%s\n", PropertyIdName(sets[s].rgPropertyInfos[i].dwPropertyID, b),
                   PropertyFlagsName(sets[s].rgPropertyInfos[i].dwFlags, c));
    }
  }
  return hr;
}

// Treats each property on its own and writes the result into the caller's dwStatus. There is no
// rollback: values stored before a failing property remain stored.
HRESULT SetProperties(CProp& store, int32_t scope, ULONG cSets, DBPROPSET rgSets[]) {
  if (cSets == 0) return S_OK;
  if (rgSets == nullptr) return E_INVALIDARG;
  // Checked for all sets before the first row changes, so E_INVALIDARG leaves the store as it was.
  for (ULONG s = 0; s < cSets; ++s)
    if (rgSets[s].cProperties > 0 && rgSets[s].rgProperties == nullptr) return E_INVALIDARG;
  // Ids and counts go to the trace, but not the values, so a login text passed here is not written
  // to it.
  if (OleDbTraceOn(2)) {
    char b[kOleDbNameSize];
    OleDbTrace(2, "> CProp::SetProperties, %d Property Set(s) requested.\n", int(cSets));
    for (ULONG s = 0; s < cSets; ++s) {
      OleDbTrace(2, "> SetProperties: Requested Property Set:%s\n", PropertySetName(rgSets[s].guidPropertySet, b));
      OleDbTrace(2, "> SetProperties: Requested Properties in this Property Set:%d\n", int(rgSets[s].cProperties));
      for (ULONG i = 0; i < rgSets[s].cProperties; ++i)
        OleDbTrace(2, "> SetProperties: Property:%s\n", PropertyIdName(rgSets[s].rgProperties[i].dwPropertyID, b));
    }
  }
  int successes = 0, total = 0;
  for (ULONG s = 0; s < cSets; ++s) {
    const GUID& g = rgSets[s].guidPropertySet;
    for (ULONG i = 0; i < rgSets[s].cProperties; ++i) {
      DBPROP& p = rgSets[s].rgProperties[i];
      ++total;
      // a. the set against the scope
      DBPROPSTATUS status = DBPROPSTATUS_OK;
      // The scope is compared as a whole here, not bit by bit as in GetProperties. A combination
      // that is not listed accepts no set at all.
      bool accepted = scope == kScopeDataSource ? is(g, DBPROPSET_DBINIT)
                      : scope == (kScopeDataSource | kScopeInitialized)
                          ? is(g, DBPROPSET_DATASOURCEINFO) || is(g, DBPROPSET_DATASOURCE)
                      : scope == kScopeSession ? is(g, DBPROPSET_SESSION)
                      : scope == kScopeRowset  ? is(g, DBPROPSET_ROWSET)
                                               : false;
      // Gets its value inside the condition chain below, once the set is accepted. Whenever the
      // status is still OK after the chain, the index is a valid row.
      int index = -1;
      // The initialization properties exist but can no longer be changed after initialization, so
      // they answer NOTSETTABLE instead of NOTSUPPORTED.
      if (scope == (kScopeDataSource | kScopeInitialized) && is(g, DBPROPSET_DBINIT))
        status = DBPROPSTATUS_NOTSETTABLE;
      else if (!accepted)
        status = DBPROPSTATUS_NOTSUPPORTED;
      else if ((index = FindProperty(store, p.dwPropertyID)) < 0)  // b.
        status = DBPROPSTATUS_NOTSUPPORTED;
      else if (p.dwOptions != DBPROPOPTIONS_REQUIRED && p.dwOptions != DBPROPOPTIONS_OPTIONAL)  // c.
        status = DBPROPSTATUS_BADOPTION;
      if (status == DBPROPSTATUS_OK) {
        CProp::Row& row = store.row(index);
        const VARIANT& v = p.vValue;
        bool writable = (row.entry->flags & DBPROPFLAGS_WRITE) != 0;
        // A text row other than the login texts is compared as a read-only
        // one: a set that changes nothing must not answer OK.
        if (row.entry->type == VT_BSTR && !takesText(row.entry->id)) writable = false;
        // The type must match the row exactly and nothing is converted: a VT_I4 for
        // DBPROP_INIT_PROMPT, which is VT_I2, is a bad value. VT_EMPTY passes for any row, as it
        // asks for the default.
        if ((v.vt != VT_EMPTY && v.vt != row.entry->type) || IsBadPropertyValue(p)) {  // d.
          status = DBPROPSTATUS_BADVALUE;
        } else if (v.vt == VT_EMPTY) {
          // Resets the row by copying it from a newly built store. A row that cannot be written
          // keeps its value and the status stays OK.
          if (writable) row = CProp().row(index);
        } else if (writable) {
          switch (v.vt) {
            case VT_I2: row.integer = v.iVal; break;
            case VT_I4: row.integer = v.lVal; break;
            case VT_BOOL: row.boolean = v.boolVal != 0 ? 1 : 0; break;
            case VT_I8: row.integer = int32_t(v.llVal); break;
            default:
              try {
                // SysStringLen gives 0 for a null BSTR, so null is stored as an empty text. Taking
                // the length from the BSTR also keeps embedded nulls.
                row.text.assign(v.bstrVal != nullptr ? v.bstrVal : u"", SysStringLen(v.bstrVal));
              } catch (const std::bad_alloc&) {
                // A failed allocation is reported for this property alone, and the loop goes on
                // with the next one.
                status = DBPROPSTATUS_BADVALUE;
              }
              break;
          }
        } else {
          // Setting a read-only row to the value it already has succeeds. For
          // DBPROP_MAXTABLESINSELECT, 28 answers OK, while 30 answers NOTSET if the option is
          // optional and NOTSETTABLE if it is required.
          bool same;
          switch (v.vt) {
            case VT_I2: same = v.iVal == row.integer; break;
            case VT_I4: same = v.lVal == row.integer; break;
            case VT_I8: same = v.llVal == int64_t(row.integer); break;
            // Both sides are reduced to true or false first, because the VARIANT holds -1 where
            // the store holds 1.
            case VT_BOOL: same = (v.boolVal != 0) == (row.boolean != 0); break;
            default:
              same = std::u16string_view(v.bstrVal != nullptr ? v.bstrVal : u"", SysStringLen(v.bstrVal)) == row.text;
              break;
          }
          if (!same) status = p.dwOptions == DBPROPOPTIONS_OPTIONAL ? DBPROPSTATUS_NOTSET : DBPROPSTATUS_NOTSETTABLE;
        }
      }
      p.dwStatus = status;
      successes += status == DBPROPSTATUS_OK;
    }
  }
  if (OleDbTraceOn(2)) {
    char b[kOleDbNameSize], c[kOleDbNameSize];
    OleDbTrace(2, "> CProp::SetProperties, %d Property Set(s) returned.\n", int(cSets));
    for (ULONG s = 0; s < cSets; ++s) {
      OleDbTrace(2, "> SetProperties: Returned Property Set:%s\n", PropertySetName(rgSets[s].guidPropertySet, b));
      OleDbTrace(2, "> SetProperties: Returned Properties in this Property Set:%d\n", int(rgSets[s].cProperties));
      for (ULONG i = 0; i < rgSets[s].cProperties; ++i)
        OleDbTrace(2, "> Property:%s, Status:%s\n", PropertyIdName(rgSets[s].rgProperties[i].dwPropertyID, b),
                   PropertyStatusName(rgSets[s].rgProperties[i].dwStatus, c));
    }
  }
  // Sets without any properties give 0 of 0 and thus S_OK. With 2 of 3 accepted the result is
  // DB_S_ERRORSOCCURRED, with 0 of 3 DB_E_ERRORSOCCURRED.
  if (successes == total) return S_OK;
  return successes > 0 ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED;
}

// The engine API entries. Every entry shares one frame: start-up once, the
// API trace of its arguments, a request record, the dispatcher (extension
// hooks around the interpreter), the result shaping and the trace of its
// results.
#include <algorithm>
#include <cstring>
#include <string>

#include "client/library/api/cliapi.h"
#include "client/library/wire/cliwire.h"

namespace {

void none() {}
void noResults(int32_t) {}
int32_t same(int32_t result) { return result; }

bool limited(const engapica* ca) { return ca->bLimitTrace != 0; }

// An area's header: its address, and its counts when given.
void areaHeader(const char* label, const sqlda* area) {
  CliApiTracePointer(2, label, area);
  if (!area) return;
  CliApiTraceLong(2, "\tsqlrows", area->sqlrows);
  CliApiTraceLong(2, "\tsqln", area->sqln);
  CliApiTraceLong(2, "\tsqld", area->sqld);
}

void areaDump(const char* label, const sqlda* area, int32_t command) {
  areaHeader(label, area);
  CliApiTraceSqlda(3, area, command);
}

// Statement texts can carry passwords (CREATE USER ... PASSWORD '...').
void statementText(const char* label, const char* text) {
  if (!text) {
    CliApiTraceString(2, label, nullptr);
    return;
  }
  CliApiTraceString(2, label, CliMaskPasswordLiterals(text).c_str());
}

// A server's message may quote the statement back: its passwords are masked
// before any caller, trace or diagnostic sees the message.
auto maskedReply(engapica* ca, const char* statement) {
  return [ca, statement](int32_t result) {
    for (char* text : {ca->szMessage, ca->szError}) {
      if (!text[0]) continue;
      std::string masked = CliMaskStatementSecrets(statement, text);
      size_t n = std::min(masked.size(), sizeof ca->szError - 1);
      std::memcpy(text, masked.data(), n);
      text[n] = 0;
    }
    return result;
  };
}

template <typename Args>
int64_t enterBlock(engapica* ca, const char* name, Args args) {
  CliTraceFile* trace = CliApiTrace();
  if (!CliTraceLock(trace)) return 0;
  int64_t start = CliApiTraceEnter(name);
  if (CliTraceIsOnAt(trace, 2)) {
    CliApiTracePointer(2, "engapica", ca);
    const struct {
      const char* label;
      int32_t value;
    } inputs[] = {{"\tReceipt", static_cast<int32_t>(ca->Receipt)},
                  {"\tbExportFetch", ca->bExportFetch},
                  {"\tbExtension", ca->bExtension},
                  {"\tbIndex", ca->bIndex},
                  {"\tbMetadata", ca->bMetadata},
                  {"\tbMetadataQuery", ca->bMetadataQuery},
                  {"\tbLimitTrace", ca->bLimitTrace},
                  {"\tAutocommit", ca->Autocommit},
                  {"\tAutoRefresh", ca->AutoRefresh},
                  {"\tDuration", ca->Duration}};
    for (const auto& in : inputs) CliApiTraceLong(2, in.label, in.value);
    CliApiTraceInt64(2, "\tMaxRows", ca->MaxRows);
    args();
    CliApiTraceNewline(2);
  }
  CliTraceUnlock(trace);
  return start;
}

template <typename Result, typename Results>
void returnBlock(engapica* ca, const char* name, Result result, int64_t start, Results results) {
  CliTraceFile* trace = CliApiTrace();
  if (!CliTraceLock(trace)) return;
  if (CliTraceIsOnAt(trace, 2)) {
    CliApiTraceReturnBanner(name);
    results(result);
    CliApiTraceNewline(2);
    const struct {
      const char* label;
      int32_t value;
    } outputs[] = {{"\tbExportFetch", ca->bExportFetch}, {"\tAutocommit", ca->Autocommit},
                   {"\tAutoRefresh", ca->AutoRefresh},   {"\tReadOnly", ca->ReadOnly},
                   {"\tIsolation", ca->Isolation},       {"\tDuration", ca->Duration}};
    for (const auto& out : outputs) CliApiTraceLong(2, out.label, out.value);
    CliApiTraceInt64(2, "\tnRows", ca->nRows);
    CliApiTraceLong(2, "\tnColumns", ca->nColumns);
    CliApiTraceLong(2, "\tnParameters", ca->nParameters);
    CliApiTraceLong(2, "\tFunction", ca->Function);
    CliApiTraceLong(2, "\tNotices", ca->Notices);
    if (ca->szMessage[0]) CliApiTraceString(2, "\tszMessage", ca->szMessage);
  }
  CliApiTraceResult(ca, result, start);
  CliTraceUnlock(trace);
}

// The frame of every entry; `shape` turns the dispatcher's result into the
// entry's (of the entry's width).
template <typename Args, typename Shape, typename Results>
auto frame(engapica* ca, const char* name, const char* returnName, CliQueryValues* q, Args args, Shape shape,
           Results results) -> decltype(shape(int32_t{})) {
  if (!ca) return -10000;
  if (!CliIsInitialized()) CliInitialize();
  int64_t start = enterBlock(ca, name, args);
  auto result = shape(ClientDispatch(ca, q));
  returnBlock(ca, returnName, result, start, results);
  return result;
}

CliQueryValues request(int32_t command) {
  CliQueryValues q;
  std::memset(static_cast<void*>(&q), 0, sizeof q);
  q.Command = static_cast<uint32_t>(command);
  return q;
}

int32_t simple(engapica* ca, const char* name, int32_t command, const char* returnName = nullptr) {
  CliQueryValues q = request(command);
  return frame(ca, name, returnName ? returnName : name, &q, none, same, noResults);
}

// Entries of a query id and an area: DESCRIBECOLUMNS, DESCRIBEPARAMETERS, DC*.
// A description of columns also traces the fetch buffer's suggested rows.
int32_t queryArea(engapica* ca, const char* name, int32_t command, uint32_t queryId, sqlda* area,
                  bool suggestedRows = false) {
  CliQueryValues q = request(command);
  q.QueryID = queryId;
  q.sqlda1 = area;
  auto args = [&] {
    CliApiTraceLong(2, "QueryID", queryId);
    CliApiTracePointer(2, "sqlda", area);
  };
  auto results = [&](int32_t r) {
    if (r < 0 || limited(ca)) return;
    areaDump("sqlda", area, command);
    if (suggestedRows) CliApiTraceInt64(2, "Suggested number of rows in fetch buffer", ca->nRows);
  };
  return frame(ca, name, name, &q, args, same, results);
}

// DCVALUES and DCTOKENS: a value domain or a column's tokens into the area.
int32_t domainArea(engapica* ca, const char* name, int32_t command, uint32_t queryId, uint32_t index,
                   sqlda* area) {
  CliQueryValues q = request(command);
  q.QueryID = queryId;
  q.Integer1 = index;
  q.sqlda1 = area;
  auto args = [&] {
    CliApiTraceLong(2, "QueryID", queryId);
    CliApiTraceLong(2, "Index", index);
    CliApiTracePointer(2, "sqlda", area);
  };
  auto results = [&](int32_t r) {
    if (r >= 0 && !limited(ca)) areaDump("sqlda", area, command);
  };
  return frame(ca, name, name, &q, args, same, results);
}

// EXECVAR and DCEXEC; the row limit of EXECVAR is left out with the area.
int32_t execute(engapica* ca, const char* name, int32_t command, uint32_t queryId, sqlda* area) {
  CliQueryValues q = request(command);
  q.QueryID = queryId;
  q.sqlda1 = area;
  auto args = [&] {
    CliApiTraceLong(2, "QueryID", queryId);
    if (!limited(ca)) areaDump("sqlda", area, command);
    if (!limited(ca) || command == EngApiDCExecCmd) CliApiTraceInt64(2, "engapica -> MaxRows", ca->MaxRows);
  };
  auto results = [&](int32_t r) {
    if (r >= 0 && !limited(ca)) CliApiTraceInt64(2, "engapica -> nRows", ca->nRows);
  };
  return frame(ca, name, name, &q, args, same, results);
}

int32_t loadBegin(engapica* ca, const char* name, int32_t command, const char* table, sqlda* in, sqlda* out) {
  CliQueryValues q = request(command);
  q.szString1 = const_cast<char*>(table);
  q.sqlda1 = in;
  q.sqlda2 = out;
  auto args = [&] {
    if (limited(ca)) return;
    CliApiTraceString(2, "szTable", table);
    areaDump("sqlda_in", in, command);
    areaHeader("sqlda_out", out);
  };
  auto results = [&](int32_t r) {
    if (r >= 0 && !limited(ca)) areaDump("sqlda_out", out, command);
  };
  return frame(ca, name, name, &q, args, same, results);
}

int32_t indexedArea(engapica* ca, const char* name, int32_t command, const char* label, uint32_t value,
                    sqlda* area) {
  CliQueryValues q = request(command);
  q.Integer1 = value;
  q.sqlda1 = area;
  auto args = [&] {
    if (limited(ca)) return;
    CliApiTraceLong(2, label, value);
    areaDump("sqlda", area, command);
  };
  return frame(ca, name, name, &q, args, same, noResults);
}

}  // namespace

int32_t ClientDispatch(engapica* ca, CliQueryValues* q) {
  engapica saved = *ca;
  int32_t command = static_cast<int32_t>(q->Command);
  std::memset(static_cast<void*>(ca), 0, sizeof *ca);
  ca->Receipt = saved.Receipt;
  if (command == EngApiFetchCmd || command == EngApiCommandCmd || command == EngApiPrepareCmd)
    ca->bExportFetch = saved.bExportFetch;
  ca->bIndex = saved.bIndex;
  ca->bMetadata = saved.bMetadata;
  ca->bMetadataQuery = saved.bMetadataQuery;
  ca->bLimitTrace = saved.bLimitTrace;
  ca->AutoRefresh = saved.AutoRefresh;
  ca->ReadOnly = saved.ReadOnly;
  ca->Isolation = saved.Isolation;
  ca->Duration = saved.Duration;
  ca->MaxRows = saved.MaxRows;
  CliExtensionHooks hooks = CliExtensionHooksGet();
  bool hooked = saved.bExtension == 0;
  if (hooked && hooks.entry) {
    int32_t refused = hooks.entry(ca, q);
    if (refused < 0) {
      ca->bExtension = saved.bExtension;
      CliErrorFillMissing(ca, refused, false);
      return refused;
    }
  }
  int32_t result = CliInterpretRetry(ca, q);
  if (hooked && hooks.exit) {
    q->Retcode = result;
    int32_t replaced = hooks.exit(ca, q);
    if (replaced < 0) result = replaced;
  }
  ca->bExtension = saved.bExtension;
  // Every failure the caller sees carries an SQLSTATE.
  CliErrorFillMissing(ca, result, false);
  return result;
}

int32_t EngApiQend(engapica* ca, uint32_t QueryId) {
  CliQueryValues q = request(EngApiQendCmd);
  q.QueryID = QueryId;
  return frame(ca, "EngApiQend", "EngApiQend", &q, [&] { CliApiTraceLong(2, "QueryId", QueryId); }, same,
               noResults);
}

int32_t EngApiRollback(engapica* ca) { return simple(ca, "EngApiRollback", EngApiRollbakCmd, "EngApiRollbak"); }
int32_t EngApiCommit(engapica* ca) { return simple(ca, "EngApiCommit", EngApiCommitCmd); }
int32_t EngApiLogout(engapica* ca) { return simple(ca, "EngApiLogout", EngApiLogoutCmd); }
int32_t EngApiLoadindex(engapica* ca) { return simple(ca, "EngApiLoadindex", EngApiLoadindexCmd); }
int32_t EngApiLoadindex3(engapica* ca) { return simple(ca, "EngApiLoadindex3", EngApi3PhazeIndexCmd); }
int32_t EngApiLoadend3(engapica* ca) { return simple(ca, "EngApiLoadend3", EngApi3PhazeEndCmd); }

int32_t EngApiFetch(engapica* ca, uint32_t QueryID, sqlda* area, uint32_t Direction, int64_t Row, uint32_t nRows) {
  CliQueryValues q = request(EngApiFetchCmd);
  q.QueryID = QueryID;
  q.sqlda1 = area;
  q.iInteger2 = Direction;
  q.lLong1 = Row;
  q.Integer1 = nRows;
  auto args = [&] {
    CliApiTraceLong(2, "QueryID", QueryID);
    CliApiTracePointer(2, "sqlda", area);
    if (Direction == 0) CliApiTraceString(2, "Direction", "CORVANE_FETCH_NEXT");
    else if (Direction == 4) CliApiTraceString(2, "Direction", "CORVANE_FETCH_POSITION");
    else CliApiTraceLong(2, "Direction", Direction);
    if (limited(ca)) return;
    CliApiTraceInt64(2, "Row", Row);
    CliApiTraceLong(2, "nRows", nRows);
  };
  auto results = [&](int32_t r) {
    if (r >= 0 && !limited(ca)) areaDump("sqlda", area, EngApiFetchCmd);
  };
  return frame(ca, "EngApiFetch", "EngApiFetch", &q, args, same, results);
}

int32_t EngApiCommand(engapica* ca, const char* szSQL) {
  CliQueryValues q = request(EngApiCommandCmd);
  q.szString1 = const_cast<char*>(szSQL);
  auto args = [&] {
    if (!limited(ca) && !CliApiTraceHideDataGet()) statementText("szSQL", szSQL);
    CliApiTraceInt64(2, "engapica -> MaxRows", ca->MaxRows);
  };
  auto results = [&](int32_t r) {
    if (r < 0 || limited(ca)) return;
    CliApiTraceInt64(2, "engapica -> nRows", ca->nRows);
    CliApiTraceLong(2, "engapica -> nColumns", ca->nColumns);
    CliApiTraceLong(2, "engapica -> nParameters", ca->nParameters);
  };
  return frame(ca, "EngApiCommand", "EngApiCommand", &q, args, maskedReply(ca, szSQL), results);
}

int32_t EngApiExecute(engapica* ca, uint32_t QueryID, sqlda* area) {
  return execute(ca, "EngApiExecute", EngApiExecvarCmd, QueryID, area);
}

int32_t EngApiDCExec(engapica* ca, uint32_t QueryID, sqlda* area) {
  return execute(ca, "EngApiDCExec", EngApiDCExecCmd, QueryID, area);
}

int32_t EngApiPrepare(engapica* ca, const char* szSQL) {
  CliQueryValues q = request(EngApiPrepareCmd);
  q.szString1 = const_cast<char*>(szSQL);
  auto args = [&] {
    if (!limited(ca) && !CliApiTraceHideDataGet()) statementText("szSQL", szSQL);
  };
  auto results = [&](int32_t r) {
    if (r < 0 || limited(ca)) return;
    CliApiTraceLong(2, "engapica -> nParameters", ca->nParameters);
    CliApiTraceLong(2, "engapica -> nColumns", ca->nColumns);
  };
  return frame(ca, "EngApiPrepare", "EngApiPrepare", &q, args, maskedReply(ca, szSQL), results);
}

int32_t EngApiDescribeColumns(engapica* ca, uint32_t QueryID, sqlda* area) {
  return queryArea(ca, "EngApiDescribeColumns", EngApiDescribCmd, QueryID, area, true);
}

int32_t EngApiDescribeParameter(engapica* ca, uint32_t QueryID, sqlda* area) {
  return queryArea(ca, "EngApiDescribeParameter", EngApiDescvarCmd, QueryID, area);
}

int32_t EngApiDCValues(engapica* ca, uint32_t QueryID, uint32_t Index, sqlda* area) {
  return domainArea(ca, "EngApiDCValues", EngApiDCValuesCmd, QueryID, Index, area);
}

int32_t EngApiDCTokens(engapica* ca, uint32_t QueryID, uint32_t Index, sqlda* area) {
  return domainArea(ca, "EngApiDCTokens", EngApiDCTokensCmd, QueryID, Index, area);
}

int32_t EngApiLoadbegin(engapica* ca, const char* szTable, sqlda* sqlda_in, sqlda* sqlda_out) {
  return loadBegin(ca, "EngApiLoadbegin", EngApiLoadbeginCmd, szTable, sqlda_in, sqlda_out);
}

int32_t EngApiLoadbegin3(engapica* ca, const char* szTable, sqlda* sqlda_in, sqlda* sqlda_out) {
  return loadBegin(ca, "EngApiLoadbegin3", EngApi3PhazeBeginCmd, szTable, sqlda_in, sqlda_out);
}

int32_t EngApiLoaddata(engapica* ca, sqlda* sqlda_in, sqlda* sqlda_out) {
  CliQueryValues q = request(EngApiLoaddataCmd);
  q.sqlda1 = sqlda_in;
  q.sqlda2 = sqlda_out;
  auto args = [&] {
    if (limited(ca)) return;
    areaDump("sqlda_in", sqlda_in, EngApiLoaddataCmd);
    areaHeader("sqlda_out", sqlda_out);
  };
  auto results = [&](int32_t r) {
    if (r >= 0 && !limited(ca)) areaDump("sqlda_out", sqlda_out, EngApiLoaddataCmd);
  };
  return frame(ca, "EngApiLoaddata", "EngApiLoaddata", &q, args, same, results);
}

int32_t EngApiLoaddomain3(engapica* ca, uint32_t DomainID, sqlda* area) {
  return indexedArea(ca, "EngApiLoaddomain3", EngApi3PhazeDomainCmd, "DomainID", DomainID, area);
}

int32_t EngApiLoadtoken3(engapica* ca, uint32_t Index, sqlda* area) {
  return indexedArea(ca, "EngApiLoadtoken3", EngApi3PhazeTokensCmd, "Index", Index, area);
}

int32_t EngApiLoaderror3(engapica* ca, uint32_t nErrors, sqlda* area) {
  CliQueryValues q = request(EngApi3PhazeFailsCmd);
  q.sqlda1 = area;
  if (ca && area) area->sqlrows = static_cast<int32_t>(nErrors);
  auto args = [&] {
    if (limited(ca)) return;
    CliApiTraceLong(2, "nErrors", nErrors);
    CliApiTracePointer(2, "sqlda", area);
  };
  auto results = [&](int32_t r) {
    if (r >= 0 && !limited(ca)) areaDump("sqlda", area, EngApi3PhazeFailsCmd);
  };
  return frame(ca, "EngApiLoaderror3", "EngApiLoaderror3", &q, args, same, results);
}

int32_t EngApiLoadcolumn(engapica* ca, int32_t column, sqlda* sqlda_in, int32_t receipt) {
  CliQueryValues q = request(EngApiLoadcolumnCmd);
  q.iInteger2 = static_cast<uint32_t>(column);
  q.sqlda1 = sqlda_in;
  q.Integer1 = static_cast<uint32_t>(receipt);
  auto args = [&] {
    if (!limited(ca)) areaDump("sqlda_in", sqlda_in, EngApiLoadcolumnCmd);
  };
  return frame(ca, "EngApiLoadcolumn", "EngApiLoadcolumn", &q, args, same, noResults);
}

int32_t EngApiSyntax(engapica* ca, const char* szSQL) {
  CliQueryValues q = request(EngApiSyntaxCmd);
  q.szString1 = const_cast<char*>(szSQL);
  auto args = [&] {
    if (!limited(ca) && !CliApiTraceHideDataGet()) statementText("szSQL", szSQL);
  };
  return frame(ca, "EngApiSyntax", "EngApiSyntax", &q, args, maskedReply(ca, szSQL), noResults);
}

int32_t EngApiLogin(engapica* ca, NETINFO* pNetinfo, uint32_t Timeout, int32_t* pbCancel) {
  CliQueryValues q = request(EngApiLoginCmd);
  q.Integer1 = Timeout;
  q.Data1 = pNetinfo;
  q.Data2 = pbCancel;
  auto args = [&] {
    if (!limited(ca)) {
      CliApiTracePointer(2, "pNetinfo", pNetinfo);
      CliApiTraceNetinfo(3, pNetinfo, 1);
    }
    CliApiTraceLong(2, "Timeout", Timeout);
    CliApiTracePointer(2, "pbCancel", pbCancel);
    CliApiTraceString(2, "Application version", "8.1.0.3498");
  };
  auto shape = [&](int32_t r) {
    if (pNetinfo && pNetinfo->bSSL == 1) CliApiTraceHideDataSet();
    return r;
  };
  auto results = [&](int32_t r) {
    if (r < 0) return;
    if (!limited(ca)) {
      CliApiTracePointer(2, "pNetinfo", pNetinfo);
      CliApiTraceNetinfo(3, pNetinfo, 0);
    }
    CliApiTraceLong(2, "engapica -> Receipt", static_cast<int32_t>(ca->Receipt));
  };
  return frame(ca, "EngApiLogin", "EngApiLogin", &q, args, shape, results);
}

int32_t EngApiCancel(engapica* ca, uint32_t QueryID) {
  CliQueryValues q = request(EngApiCancelCmd);
  q.QueryID = QueryID;
  return frame(ca, "EngApiCancel", "EngApiCancel", &q, [&] { CliApiTraceLong(2, "QueryID", QueryID); }, same,
               noResults);
}

int64_t EngApiSuperFetch(engapica* ca, int32_t queryId, const char* text, EngApiRowCallback callback) {
  CliQueryValues q = request(EngApiSuperFetchCmd);
  q.QueryID = static_cast<uint32_t>(queryId);
  q.szString1 = const_cast<char*>(text);
  q.Data1 = reinterpret_cast<void*>(callback);
  auto shape = [&](int32_t r) -> int64_t { return r < 0 ? r : q.lLong1; };
  return frame(ca, "EngApiSuperFetch", "EngApiSuperFetch", &q, none, shape, [](int64_t) {});
}

int32_t EngApiCatalog(engapica* ca, int32_t Function, uint32_t iParam1, uint32_t iParam2, uint32_t iParam3,
                      const char* szParam1, const char* szParam2, const char* szParam3, const char* szParam4,
                      const char* szParam5, const char* szParam6) {
  CliQueryValues q = request(EngApiCatalogCmd);
  q.lLong1 = Function;
  q.Integer1 = iParam1;
  q.iInteger2 = iParam2;
  q.iInteger3 = iParam3;
  const char* texts[6] = {szParam1, szParam2, szParam3, szParam4, szParam5, szParam6};
  char** into[6] = {&q.szString1, &q.szString2, &q.szString3, &q.szString4, &q.szString5, &q.szString6};
  for (int i = 0; i < 6; ++i) *into[i] = const_cast<char*>(texts[i]);
  auto args = [&] {
    CliApiTraceLong(2, "Function", Function);
    CliApiTraceLong(2, "iParam1", iParam1);
    CliApiTraceLong(2, "iParam2", iParam2);
    CliApiTraceLong(2, "iParam3", iParam3);
    const char* labels[6] = {"szParam1", "szParam2", "szParam3", "szParam4", "szParam5", "szParam6"};
    for (int i = 0; i < 6; ++i) CliApiTraceString(2, labels[i], texts[i]);
    CliApiTraceLong(2, "engapica -> bMetadata", ca->bMetadata);
    CliApiTraceInt64(2, "engapica -> MaxRows", ca->MaxRows);
  };
  auto results = [&](int32_t r) {
    if (r < 0) return;
    CliApiTraceInt64(2, "engapica -> nRows", ca->nRows);
    CliApiTraceLong(2, "engapica -> nColumns", ca->nColumns);
    CliApiTraceLong(2, "engapica -> nParameters", ca->nParameters);
  };
  return frame(ca, "EngApiCatalog", "EngApiCatalog", &q, args, same, results);
}

int32_t EngApiPrepareFetch(engapica* ca, uint32_t QueryId) {
  CliQueryValues q = request(EngApiQelPrepareFetchCmd);
  q.QueryID = QueryId;
  auto results = [&](int32_t r) {
    if (r >= 0 && !limited(ca)) CliApiTraceInt64(2, "engapica -> nRows", ca->nRows);
  };
  return frame(ca, "EngApiPrepareFetch", "EngApiPrepareFetch", &q, [&] { CliApiTraceLong(2, "QueryId", QueryId); },
               same, results);
}

int32_t EngApiGetData(engapica* ca, int32_t queryId, const void* ID, uint32_t cbID, uint64_t Offset, void* Data,
                      uint32_t cbData) {
  CliQueryValues q = request(EngApiGetDataCmd);
  q.QueryID = static_cast<uint32_t>(queryId);
  q.Data1 = const_cast<void*>(ID);
  q.cbData1 = cbID;
  q.lLong1 = static_cast<int64_t>(Offset);
  q.Data2 = Data;
  q.cbData2 = cbData;
  auto args = [&] {
    CliApiTraceBytes(2, "ID", ID, static_cast<int32_t>(cbID));
    CliApiTraceLong(2, "cbID", cbID);
    CliApiTraceInt64(2, "Offset", static_cast<int64_t>(Offset));
    CliApiTracePointer(2, "Data", Data);
    CliApiTraceLong(2, "cbData", cbData);
  };
  auto shape = [&](int32_t r) {
    if (r == 100) return 0;
    if (r < 0) return r;
    return static_cast<int32_t>(q.cbData2);
  };
  return frame(ca, "EngApiGetData", "EngApiGetData", &q, args, shape, noResults);
}

int32_t EngApiFreeCatalogs(engapica* ca, CatalogList* pCatalogs) {
  CliQueryValues q = request(97);
  q.Data1 = pCatalogs;
  auto shape = [&](int32_t r) {
    if (pCatalogs) {
      pCatalogs->nCatalogs = 0;
      pCatalogs->pFirst = nullptr;
    }
    return r;
  };
  return frame(ca, "EngApiFreeCatalogs", "EngApiFreeCatalogs", &q,
               [&] { CliApiTracePointer(2, "pCatalogs", pCatalogs); }, shape, noResults);
}

int32_t EngApiGetCatalogs(engapica* ca, const char* szConnection, uint32_t bSSL, CatalogList* pCatalogs,
                          int32_t* pbODDB) {
  CliQueryValues q = request(98);
  q.szString1 = const_cast<char*>(szConnection);
  q.Integer1 = bSSL;
  q.Data1 = pCatalogs;
  q.Data2 = pbODDB;
  if (ca && pCatalogs) {
    pCatalogs->nCatalogs = 0;
    pCatalogs->pFirst = nullptr;
  }
  auto args = [&] {
    CliApiTraceLong(2, "bSSL", bSSL);
    CliApiTraceString(2, "szConnection", szConnection);
    CliApiTracePointer(2, "pCatalogs", pCatalogs);
    CliApiTracePointer(2, "pbODDB", pbODDB);
  };
  auto shape = [&](int32_t r) {
    if (r < 0 && pCatalogs) {
      engapica fresh{};
      EngApiFreeCatalogs(&fresh, pCatalogs);
    }
    return r;
  };
  return frame(ca, "EngApiGetCatalogs", "EngApiGetCatalogs", &q, args, shape, noResults);
}

int32_t EngApiNetinfo(engapica* ca, NETINFO* pNetinfo) {
  CliQueryValues q = request(99);
  q.Data1 = pNetinfo;
  auto results = [&](int32_t r) {
    if (r < 0 || limited(ca)) return;
    CliApiTracePointer(2, "pNetinfo", pNetinfo);
    CliApiTraceNetinfo(3, pNetinfo, 0);
  };
  return frame(ca, "EngApiNetinfo", "EngApiNetinfo", &q, [&] { CliApiTracePointer(2, "pNetinfo", pNetinfo); }, same,
               results);
}

// The three-phase load of an IMPORT (-k): the row buffer in column layout
// feeds the column loader, which builds tokens and domains here and sends
// them to the server or a compressed column file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "loader/base/base.h"
#include "loader/columnload/columnload.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/satellite.h"
#include "loader/driver/units.h"

namespace loader {

namespace {

bool BreakSet(CDataLoader& l) { return (l.m_RunFlags.load() & kRunInterrupt) != 0; }

// The most rows one load may take; a test hook lowers it.
int64_t RowLimit() {
  if (const char* v = getenv("CORVLOAD_THREEPHASE_ROW_LIMIT"); v && atoll(v) > 0) return atoll(v);
  return INT64_C(0x7FFFFFFF);
}

struct SqldaFree {
  void operator()(sqlda* a) const { CliSqldaFree(a, 0); }
};

// The column loader places input column i at ColId i: the header's columns
// are numbered in the script's order (the header holds only used columns).
void NumberColumnsLikeScript(TABLE_HEADER* h, const std::vector<LoadColumn>& columns) {
  for (int32_t d = 0; d < h->NbDomains; ++d)
    for (int32_t c = 0; c < h->pDomHdr[d].NbColumns; ++c) {
      COLUMN_HEADER& col = h->pDomHdr[d].pColHdr[c];
      for (size_t i = 0; i < columns.size(); ++i)
        if (strcasecmp(col.ColName, columns[i].name.c_str()) == 0) col.ColId = static_cast<int32_t>(i);
    }
}

// The row buffer leaves dates, times and timestamps as wire texts; the
// column loader takes them as encoded decimals. Each slot is converted in
// place (a null, first byte 127, stays). A value the encoding refuses (a
// zone other than 0, an exponent out of range) would be loaded as its text:
// its column's name is returned instead (empty: all converted).
std::string EncodeDateColumns(const LoadDescriptors& d, const sqlda* values, int32_t rows) {
  for (size_t i = 0; i < d.layout.size(); ++i) {
    if (d.layout[i].alignment != 32) continue;
    const int32_t width = values->sqlvar[i].sqllen;
    char* slot = static_cast<char*>(values->sqlvar[i].sqldata);
    if (!slot || width <= 0) continue;
    char out[64];
    for (int32_t r = 0; r < rows; ++r, slot += width) {
      int32_t n = static_cast<int32_t>(strnlen(slot, static_cast<size_t>(width)));
      if (n == 0 || static_cast<unsigned char>(slot[0]) == 127) continue;
      if (ConvertWireDateTime(out, slot, &n) != 0 || n > width)
        return std::string(values->sqlvar[i].sqlname);
      memcpy(slot, out, static_cast<size_t>(n));
      memset(slot + n, 0, static_cast<size_t>(width - n));
    }
  }
  return {};
}

void CopyText(char* out, size_t size, const char* text) {
  snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

int32_t ThreePhaseLoad(CDataLoader& l, ImportTable* t, int64_t rowsPerChunk) {
  LOADER_TRACE(kTraceFinest, "CDataLoader::ThreePhaseLoad() table = %s", t->entry->name.c_str());
  PartitionState* part = l.m_bPartEnabled ? l.m_pPart.get() : nullptr;
  if (part) {
    // Every value reaches the rule as text or encoded decimal: no column is
    // read as a binary integer.
    std::vector<const char*> names;
    for (const LoadColumn& c : t->columns) names.push_back(c.name.c_str());
    part->params.SetPartColIdx(names.data(), static_cast<int32_t>(names.size()), nullptr);
  }
  int32_t rc = TyldApiInit(l, rowsPerChunk, t->columns, &t->header, true, false);
  if (rc == 11) {
    LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::ThreePhaseLoad() TyldApiInit() returned A_EOF");
    l.m_bEndOfInput = true;
    rc = 0;
  } else if (rc != 0) {
    LOADER_TRACE(kTraceError, "CDataLoader::ThreePhaseLoad() TyldApiInit() returned Error %d", rc);
    if (rc == 66) l.PrintMessage(true, 66, l.m_CurrentInput);
    else if (rc == 8 || rc == 18 || rc == 70) l.PrintMessage(true, rc);
    if (rc == 8 || rc == 18 || rc == 66 || rc == 70) l.m_nReportedStatus = rc;
    if (part && part->planet()) return FinishPlanet(l, rc);
    return rc;
  }
  if (part && part->planet()) {
    // The readers send every row; the load thread only waits for their end.
    std::vector<const char*> rows;
    int32_t chunkStatus = 0;
    while (TyldApiGetChunk(l, nullptr, &rows, &chunkStatus) > 0) {
    }
    return FinishPlanet(l, rc);
  }
  TABLE_HEADER* h = t->session.Table;
  const int32_t n = static_cast<int32_t>(t->columns.size());
  std::unique_ptr<sqlda, SqldaFree> values(AllocSqlda(n));
  if (!values) return 8;
  SetSqldaCounts(values.get(), n);
  for (int32_t i = 0; i < n; ++i) {
    sqlvar& v = values->sqlvar[i];
    InitSqlvar(&v, t->columns[static_cast<size_t>(i)].type, nullptr, t->columns[static_cast<size_t>(i)].length);
    CopyText(v.sqlname, sizeof v.sqlname, t->columns[static_cast<size_t>(i)].name.c_str());
  }
  if (h) NumberColumnsLikeScript(h, t->columns);

  LOAD_CONNECTION conn{};
  CopyText(conn.Connection, sizeof conn.Connection, l.m_ConnectionName.c_str());
  CopyText(conn.Database, sizeof conn.Database, l.m_DatabaseName.c_str());
  CopyText(conn.User, sizeof conn.User, l.m_UserName);
  CopyText(conn.Password, sizeof conn.Password, l.m_Password);
  conn.Receipt = l.m_pSession && l.m_pSession->open ? static_cast<int32_t>(l.m_pSession->ca.Receipt) : -1;
  conn.Table = h;
  conn.Input = values.get();
  LOAD_PARAMS p{};
  p.Connection = &conn;
  p.TargetPath = l.m_target_filename.empty() ? nullptr : l.m_target_filename.c_str();
  p.TempLocation = l.m_TempDrive.empty() ? nullptr : l.m_TempDrive.c_str();
  p.TimingFile = l.m_pTimingFile;
  p.DclFlags = static_cast<uint32_t>(t->loadFlags) & (h ? 0x300002u : 0x300000u);
  p.ChunkRows = static_cast<int32_t>(std::min<int64_t>(rowsPerChunk, INT32_MAX));
  p.Threads = l.m_nLoadThreads == 0 ? 1 : l.m_nLoadThreads;
  // The row buffer hands value-coded columns over as encoded decimals (the
  // partition rule compares them so); read as binary, their first four bytes
  // became the tokens.
  p.QbdKind = 1;
  memcpy(p.Key, l.m_Key, sizeof p.Key);
  p.KeyBits = l.m_nKeySize > 0 ? l.m_nKeySize : 0;
  p.KeyLevel = l.m_nKeyLevel > 0 ? l.m_nKeyLevel : 0;

  CDLoader loader;
  CDataPartitioner* partitioner = part ? part->partitioner.get() : nullptr;
  const bool initialised = loader.Init(&p, l.m_pErrorLog, partitioner, nullptr);
  explicit_bzero(&p.Key, sizeof p.Key);
  explicit_bzero(conn.Password, sizeof conn.Password);
  if (!initialised) {
    LOADER_TRACE(kTraceError, "%s", "CDataLoader::ThreePhaseLoad - ERROR: Failed to initialize CDLoader");
    if (loader.GetMessage()[0]) fputs(loader.GetMessage(), stderr);
    fputs("CDataLoader::ThreePhaseLoad - ERROR: Failed to initialize CDLoader\n", stdout);
    return -1;
  }
  // The flag is process-wide and outlives the loader object: a Ctrl-C after
  // the load ends the run in order instead of ending the process.
  l.m_pDCFBreak.store(loader.GetCancelFlag());
  loader.SetQuiet(0);
  loader.GetTimer()->Stop(0);
  loader.GetTimer()->Start(1);
  if (BreakSet(l)) loader.GetCancelFlag()->store(1);  // a Ctrl-C before the flag was published

  if ((rc = loader.Start()) != 0) {
    LOADER_TRACE(kTraceError, "CDataLoader::ThreePhaseLoad - stcCDL.Start() returned %d", rc);
    return rc;
  }
  LOADER_TRACE(kTraceInfo, "%s", "CDataLoader::ThreePhaseLoad() Starting phase 0");
  fputs("\nPhase 0:\n", stdout);
  fflush(stdout);
  std::vector<BOUND_COLUMN> bound(static_cast<size_t>(std::max(n, 1)));
  BOUND_CHUNK chunk{0, 0, bound.data()};
  const int64_t limit = RowLimit();
  int64_t total = 0;
  int32_t status = 0;
  for (;;) {
    LOADER_TRACE(kTraceFinest,
                 "CDataLoader::ThreePhaseLoad() while(m_in_procrows(%d)>0 && !(m_status(%d) & SIG_BREAK) && "
                 "!m_in_eof(%d)",
                 static_cast<int32_t>(std::min<int64_t>(l.m_nProcessRows, INT32_MAX)), l.m_RunFlags.load(),
                 l.m_bEndOfInput ? 1 : 0);
    if (!(l.m_nProcessRows > 0 && !BreakSet(l) && !l.m_bEndOfInput)) break;
    std::vector<const char*> rows;
    int32_t chunkStatus = 0;
    const int32_t got = TyldApiGetChunk(l, values.get(), &rows, &chunkStatus);
    LOADER_TRACE(kTraceFinest, "CDataLoader::ThreePhaseLoad() TyldApiGetChunk() returned %d rows", got);
    if (got > 0 && !BreakSet(l)) {
      values->sqlrows = got;
      if (const LoadDescriptors* d = TyldApiDescriptors()) {
        const std::string refused = EncodeDateColumns(*d, values.get(), got);
        if (!refused.empty()) {
          l.PrintMessage(true, 112, "Column " + refused + ": a date or time value the three-phase load cannot encode");
          status = 114;
          break;
        }
      }
      if (partitioner && !ApplyRuleToRows(l, values.get(), got)) {
        status = 102;
        break;
      }
      loader.BindChunk(values.get(), &chunk);
      if (!loader.Accumulate(&chunk, got)) {
        status = 114;
        break;
      }
      total += got;
      LOADER_TRACE(kTraceFinest, "CDataLoader::ThreePhaseLoad() Got a partial total of %d rows",
                   static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
      loader.AddInputRows(static_cast<uint32_t>(got));
      if (total > limit) {
        status = 110;
        break;
      }
    }
    // Row errors were reported when the buffer was delivered; a fatal code
    // or the error limit ends the input.
    if (chunkStatus == 18 || chunkStatus == 66 || chunkStatus == 70) break;
    // A broken satellite stream: what arrived is not the destination's rows.
    if (chunkStatus == 120) {
      status = 120;
      break;
    }
    if (chunkStatus == 43) {
      status = 43;
      break;
    }
    if (got <= 0 && chunkStatus != 0) {
      status = chunkStatus;
      break;
    }
  }
  LOADER_TRACE(kTraceFine,
               "CDataLoader::ThreePhaseLoad() Got a final total of %d rows, got out because (%d>0 && !(%d & "
               "SIG_BREAK) && !%d)",
               static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)),
               static_cast<int32_t>(std::min<int64_t>(l.m_nProcessRows, INT32_MAX)), l.m_RunFlags.load(),
               l.m_bEndOfInput ? 1 : 0);
  fputs("\n", stdout);
  fflush(stdout);
  if (partitioner) {
    partitioner->SetRowCount(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
    if (part->rule != kPartRuleRoundRobin && part->index && part->index->StopSetIdx() == -1) {
      LOADER_TRACE(kTraceError, "%s", "CDataLoader::ThreePhaseLoad() StopSetPartIdx returned -1");
      if (status == 0) status = 102;
    }
  }

  if ((rc = loader.Stop()) != 0) {
    LOADER_TRACE(kTraceError, "CDataLoader::ThreePhaseLoad()stcCDL.Stop() returned %d", rc);
    return rc;
  }
  loader.GetTimer()->Stop(1);

  fputs("\nPhase 1:\n", stdout);
  fflush(stdout);
  LOADER_TRACE(kTraceInfo, "%s", "CDataLoader::ThreePhaseLoad() Starting phase 1");
  if (BreakSet(l) || status != 0) {
    if (BreakSet(l)) {
      LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::ThreePhaseLoad() status & SIG_BREAK");
      status = 12;
    }
    // Nothing was loaded: the finish step treats the load as two-phase.
    if (total == 0) l.m_nFuncCode = 0;
    return status;
  }
  if ((rc = loader.MergeDomains()) != 0) {
    LOADER_TRACE(kTraceFinest, "CDataLoader::ThreePhaseLoad() stcCDL.MergeDomains() failed Res=%d", rc);
    return rc;
  }
  if ((rc = loader.Done(partitioner)) != 0) {
    LOADER_TRACE(kTraceFinest, "CDataLoader::ThreePhaseLoad() stcCDL.Done() failed Res=%d", rc);
    return rc < -1 ? 114 : rc;
  }
  return 0;
}

}  // namespace loader

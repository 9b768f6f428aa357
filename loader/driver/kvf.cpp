// KVFEXPORT (a server table or query copied into a new compressed column
// file through two DCL sessions) and the set-up of KVFIMPORT.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "loader/base/base.h"
#include "loader/columnload/columnload.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/script.h"

namespace loader {

namespace {

bool Stopped(CDataLoader& l) { return (l.m_RunFlags.load() & kRunInterrupt) != 0; }

int32_t Seconds(int64_t fromMs) { return static_cast<int32_t>((LoaderNowMs() - fromMs) / 1000); }

void Timing(CDataLoader& l, const char* format, const char* name, int32_t seconds) {
  if (!l.m_pTimingFile) return;
  fprintf(l.m_pTimingFile, format, name, seconds);
  fflush(l.m_pTimingFile);
}

// The export query: the script from the parser's position to the first ";"
// or "}", each whitespace character a blank.
std::string ExportQuery(CDataLoader& l) {
  std::string q;
  if (!l.m_pScript || !l.m_pScript->ScriptText()) return q;
  const char* text = l.m_pScript->ScriptText();
  const int64_t length = l.m_pScript->ScriptTextLength();
  for (int64_t i = l.m_pScript->GetQueryPosition(); i >= 0 && i < length; ++i) {
    const char c = text[i];
    if (c == ';' || c == '}' || c == '\0') break;
    q += isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  }
  return q;
}

// The two sessions of an export; each ended when open, then the logout.
struct ExportSessions {
  CDataLoader& l;
  SESSION_PARAMS source{};
  SESSION_PARAMS target{};
  std::vector<uint32_t> zeros;
  explicit ExportSessions(CDataLoader& loader) : l(loader) {}
  ~ExportSessions() {
    if (target.Handle) DCL_End(&target);
    target.Table = nullptr;  // the source's, freed with it
    if (source.Handle) DCL_End(&source);
    TYLD_EngApiLogout(l);
  }
};

int32_t ApiFailure(CDataLoader& l, int32_t rc, const SESSION_PARAMS& s) {
  l.PrintApiError(rc, s.szState, s.szError, nullptr);
  return 102;
}

// One domain and its columns from the source into the target: 0, 8, 12 or
// 102 (printed).
int32_t CopyDomain(ExportSessions& x, int32_t d) {
  CDataLoader& l = x.l;
  TABLE_HEADER* t = x.source.Table;
  DOMAIN_HEADER dom = t->pDomHdr[d];
  bool delivered = false;
  int32_t rc = 0;
  if (dom.DomainType != 1) {
    for (;;) {
      const int64_t at = LoaderNowMs();
      rc = DCL_ExportDomain(&x.source, &dom);
      if (rc != kDclOk) break;
      Timing(l, "Export domain %s: %06d\n", dom.DomName, Seconds(at));
      delivered = delivered || dom.NbEle > 0;
      const int64_t in = LoaderNowMs();
      if ((rc = DCL_ImportDomain(&x.target, &dom)) < 0) return ApiFailure(l, rc, x.target);
      Timing(l, "Import domain %s: %06d\n", dom.DomName, Seconds(in));
      if (Stopped(l)) return 12;
    }
    if (rc != kDclNoData) return ApiFailure(l, rc, x.source);
    DOMAIN_HEADER end = t->pDomHdr[d];
    end.NbEle = 0;
    end.ChunkSize = 0;
    end.DataPtr = nullptr;
    if ((rc = DCL_ImportDomain(&x.target, &end)) < 0) return ApiFailure(l, rc, x.target);
  }
  if (!delivered && dom.DomainType != 1) return 0;
  for (int32_t c = 0; c < t->pDomHdr[d].NbColumns; ++c) {
    const COLUMN_HEADER& header = t->pDomHdr[d].pColHdr[c];
    COLUMN_HEADER col = header;
    int64_t rows = 0;
    for (;;) {
      const int64_t at = LoaderNowMs();
      rc = DCL_ExportColumn(&x.source, &col);
      if (rc != kDclOk) break;
      Timing(l, "Export column %s: %06d\n", col.ColName, Seconds(at));
      rows += col.NbRows;
      const int64_t in = LoaderNowMs();
      if ((rc = DCL_ImportColumn(&x.target, &col)) < 0) return ApiFailure(l, rc, x.target);
      Timing(l, "Import column %s: %06d\n", col.ColName, Seconds(in));
      if (Stopped(l)) return 12;
    }
    if (rc != kDclNoData) return ApiFailure(l, rc, x.source);
    const std::vector<int32_t> chunks = ZeroTokenChunks(t->Rows - rows);
    if (!chunks.empty()) {
      // One zeroed buffer of the largest chunk, released with the sessions.
      x.zeros.clear();
      try {
        x.zeros.resize(static_cast<size_t>(chunks.front()));
      } catch (const std::bad_alloc&) {
        return 8;
      }
      for (int32_t n : chunks) {
        COLUMN_HEADER z = header;
        z.NbRows = n;
        z.TokenSize = 4;
        z.ChunkSize = n * 4;
        z.DataPtr = x.zeros.data();
        const int64_t in = LoaderNowMs();
        if ((rc = DCL_ImportColumn(&x.target, &z)) < 0) return ApiFailure(l, rc, x.target);
        Timing(l, "Import column %s: %06d\n", header.ColName, Seconds(in));
        if (Stopped(l)) return 12;
      }
      std::vector<uint32_t>().swap(x.zeros);
    }
    COLUMN_HEADER close = header;
    close.NbRows = 0;
    close.ChunkSize = 0;
    close.TokenSize = 4;
    close.DataPtr = nullptr;
    if ((rc = DCL_ImportColumn(&x.target, &close)) < 0) return ApiFailure(l, rc, x.target);
  }
  return 0;
}

int32_t RunExport(CDataLoader& l, ExportSessions& x, int64_t startMs) {
  (void)startMs;
  const std::string query = ExportQuery(l);
  if (int32_t rc = TYLD_EngApiLogin(l); rc != 0) return Stopped(l) ? 12 : rc;
  if (l.m_pSession && l.m_pSession->open) x.source.Receipt = l.m_pSession->ca.Receipt;
  DCL_PARAMS p{};
  p.Flags = 0x100109;
  p.BeginRetries = std::max(l.m_nReconnectAttempts, 0);
  p.szCommand = query.c_str();  // a table name here would export the whole table instead
  int32_t rc = DCL_Begin(&x.source, reinterpret_cast<const int32_t*>(&l.m_BreakFlag), &p);
  if (Stopped(l)) return 12;
  if (rc < 0) return ApiFailure(l, rc, x.source);
  TABLE_HEADER* t = x.source.Table;
  if (!t) return 102;
  for (int32_t d = 0; d < t->NbDomains; ++d)
    if (t->pDomHdr[d].CollTab != kCollBinary) {
      l.PrintMessage(true, 113);
      l.m_nReportedStatus = 113;
      return 113;
    }
  if (int32_t check = CheckKvfRowCount(t->Rows)) return check;

  fputs("\nQuery execution started...\n", stdout);
  fflush(stdout);
  const int64_t queryStart = LoaderNowMs();
  rc = DCL_Execute(&x.source, nullptr);
  if (Stopped(l)) return 12;
  if (rc < 0) return ApiFailure(l, rc, x.source);
  if (rc == 0 || strcmp(x.source.szMessage, "0 rows selected") == 0) return 108;
  if (int32_t check = CheckKvfRowCount(t->Rows)) return check;
  if (l.m_pTimingFile) {
    fprintf(l.m_pTimingFile, "\nQuery execution: %06d\n\n", Seconds(queryStart));
    fflush(l.m_pTimingFile);
  }
  fputs("\nQuery execution finished.\n", stdout);
  fflush(stdout);

  if (!l.m_TableName.empty()) snprintf(t->name, sizeof t->name, "%s", l.m_TableName.c_str());
  x.target.Table = t;
  DCL_PARAMS q{};
  q.Flags = 0x20020A;
  q.szTable = t->name;
  q.szKVFPath = l.m_target_filename.c_str();
  memcpy(q.Key, l.m_Key, sizeof q.Key);
  q.KeyBits = l.m_nKeySize > 0 ? l.m_nKeySize : 0;
  q.KVFKeyLevel = l.m_nKeyLevel > 0 ? l.m_nKeyLevel : 0;
  rc = DCL_Begin(&x.target, reinterpret_cast<const int32_t*>(&l.m_BreakFlag), &q);
  explicit_bzero(q.Key, sizeof q.Key);
  if (Stopped(l)) return 12;
  if (rc < 0) return ApiFailure(l, rc, x.target);

  printf("\nExport data from table:%s to:%s  started...\n", t->name, l.m_target_filename.c_str());
  fflush(stdout);
  for (int32_t d = 0; d < t->NbDomains; ++d) {
    if (Stopped(l)) return 12;
    if ((rc = CopyDomain(x, d)) != 0) return rc;
  }
  const int64_t indexStart = LoaderNowMs();
  if ((rc = DCL_Index(&x.target, 1)) < 0) return ApiFailure(l, rc, x.target);
  if (l.m_pTimingFile) {
    fprintf(l.m_pTimingFile, "\nIndex : %06d\n", Seconds(indexStart));
    fflush(l.m_pTimingFile);
  }
  return 0;
}

}  // namespace

int32_t CheckKvfRowCount(int64_t rows) {
  if (rows > 2147483647 || rows == -2) return 107;
  if (rows == 0) return 108;
  return 0;
}

std::vector<int32_t> ZeroTokenChunks(int64_t missing) {
  constexpr int64_t kChunk = 9863168;
  std::vector<int32_t> out;
  for (; missing > 0; missing -= kChunk) out.push_back(static_cast<int32_t>(std::min(missing, kChunk)));
  return out;
}

int32_t KeyBitsOfBytes(int32_t bytes) {
  if (bytes <= 0) return 0;
  if (bytes <= 16) return 128;
  if (bytes <= 24) return 192;
  return 256;
}

int32_t KvfExport(CDataLoader& l) {
  const int64_t start = LoaderNowMs();
  struct stat st;
  int32_t status = 99;
  if (l.m_target_filename.empty() || stat(l.m_target_filename.c_str(), &st) != 0) {
    ExportSessions x(l);
    status = RunExport(l, x, start);
  }
  if (status == 0) fputs("\nData export finished successfully.\n", stdout);
  else if (status != 108) fputs("\nError(s) occured during data export.\n", stdout);
  if (l.m_pTimingFile) {
    fprintf(l.m_pTimingFile, "\nTotal data export time: %06d\n", Seconds(start));
    fflush(l.m_pTimingFile);
  }
  printf("\nExport time: %06d\n", Seconds(start));
  fflush(stdout);
  // The run ends on its success path for 108; the worst status keeps the
  // warning for the exit code.
  if (status == 108) l.SetStatus(108);
  return status;
}

int32_t KvfImport(CDataLoader& l) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::KVF_Import() IN");
  // One source per input file with its own key.
  std::vector<KVF_SOURCE> sources;
  const ScriptSettings* set = l.m_pScript ? &l.m_pScript->Settings() : nullptr;
  for (size_t i = 0; i < l.m_Inputs.size(); ++i) {
    KVF_SOURCE s{};
    s.Path = l.m_Inputs[i].name.c_str();
    const KeySlot* key = !set ? nullptr : i == 0 ? &set->firstKey : i - 1 < set->further.size() ? &set->further[i - 1].key : nullptr;
    if (key && key->state == kKeyGiven) {
      memcpy(s.Key, key->key, sizeof s.Key);
      s.KeyBits = static_cast<uint32_t>(KeyBitsOfBytes(key->bytes));
      s.KeyLevel = static_cast<uint32_t>(l.m_nKeyLevel > 0 ? l.m_nKeyLevel : 0);
    }
    sources.push_back(s);
  }
  if (l.m_bPartEnabled) {
    if (sources.size() > 1) {
      fputs("\nPartitioning is not supported for multiple input KVF files.\n", stdout);
      return 102;
    }
    const int32_t status = KvfImportPartitioned(l, sources[0]);
    explicit_bzero(sources[0].Key, sizeof sources[0].Key);
    return status;
  }
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::KVF_Import() Partition is not enabled");
  const char* target = l.m_target_filename.empty() ? nullptr : l.m_target_filename.c_str();
  const int32_t loadFlags = !target ? 0 : l.m_nLoadMode >= 0 ? kDclServerTarget | kDclKvfTarget : kDclKvfTarget;
  int64_t rows = 0;
  const int32_t rc =
      LoadKVFFiles(sources.data(), static_cast<int32_t>(sources.size()), l.m_ConnectionName.c_str(),
                   l.m_DatabaseName.c_str(), l.m_UserName, l.m_Password, l.m_TableName.c_str(), l.m_pTimingFile,
                   l.m_bDisconnectUsers ? 1 : 0, static_cast<uint32_t>(l.m_nSessionTrace), loadFlags, target,
                   l.m_nLoadThreads, &rows);
  for (KVF_SOURCE& s : sources) explicit_bzero(s.Key, sizeof s.Key);
  l.m_nRowsLoaded = rows;
  if (rc == 0) return 0;
  return Stopped(l) ? 12 : 102;
}

}  // namespace loader

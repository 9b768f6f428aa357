#include "server/jastrel/ddl/table/testing/dispatch.h"

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/util/except.h"

namespace {

const std::vector<DdlTestStatement> kStatements = {
    {2010, ddlTestRecordingEntry, 10006},
    {2047, ddlTestRecordingEntry, 10006},
};

}  // namespace

std::vector<DdlTestStatement>& ddlTestStatements() {
  static std::vector<DdlTestStatement> table = kStatements;
  return table;
}

DdlTestRecord& ddlTestRecord() {
  static DdlTestRecord record;
  return record;
}

int64_t ddlTestRecordingEntry(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery) {
  memBeginReadingChunks(envptr, Chunkmgr);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  const int64_t read = prsReadChunk(envptr, Chunkmgr, &buffer, &hdr);
  XASSERT(read == 1);
  const auto* base = static_cast<const char*>(buffer) - hdr->rpBase;
  ddlTestRecord().kinds.push_back(read == 1 ? *reinterpret_cast<const int64_t*>(base + hdr->rpRoot) : 0);
  ddlTestRecord().texts.emplace_back(pszQuery);
  if (ddlTestRecord().raiseCode != 0) excJump(envptr->exceptions, excError(envptr, ddlTestRecord().raiseCode, "recorded"));
  return 1;
}

int64_t ddlTestDispatch(envblock* envptr, const char* pszQuery) {
  CHUNK chunks = nullptr;
  parsecb pcb{};
  int64_t result = -1;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        const int64_t kind = ParseSQL(envptr, pszQuery, &chunks, &pcb);
        for (const DdlTestStatement& s : ddlTestStatements()) {
          if (s.tag != kind) continue;
          s.entry(envptr, chunks, pszQuery);
          result = s.completion;
          break;
        }
      },
      [&](excStatus_t& s) {
        result = s.eType == excERROR ? reinterpret_cast<struct excERROR*>(s.peType)->error : -1;
        s.peType = nullptr;
      },
      [&](excStatus_t&) {
        if (chunks) memDestroyChunkSource(envptr, chunks);
      });
  return result;
}

void ddlTestDispatchInstall() {
  ddlTestStatements() = kStatements;
  ddlTestRecord() = DdlTestRecord{};
  ddNeighbours().dispatch = ddlTestDispatch;
}

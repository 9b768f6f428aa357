// The request builders, generated from the table in memres.h.
#include <cstring>

#include "server/comm/memres/memres.h"

namespace {

// A text sent as a data block travels with its NUL.
int32_t mrTextSize(const char* text) { return text ? static_cast<int32_t>(std::strlen(text) + 1) : 0; }

// The user name a login sends: the record's, else "PUBLIC".
const char* mrUserName(const mpasswd* passwd) {
  return passwd && passwd->username && *passwd->username ? passwd->username : "PUBLIC";
}

// The record's pointers are not const: the engine reads what a caller sends.
char* mrText(const char* p) { return const_cast<char*>(p); }
void* mrBlock(const void* p) { return const_cast<void*>(p); }

}  // namespace

void InitQueryValues(QueryValues* pstQV) {
  std::memset(pstQV, 0, sizeof *pstQV);
  pstQV->iQueryId = 10000;
  pstQV->iRealQueryId = 10000;
  pstQV->iReturnCode = -363;
  pstQV->iStructVersion = 4;
}

#define MR_NONE
#define MR_QD(v) pstQV->iQueryId = pstQV->iRealQueryId = (v);
#define MR_LONG(v) pstQV->lLong1 = static_cast<int64_t>(v);
#define MR_INT(v) pstQV->iInteger1 = static_cast<int32_t>(v);
#define MR_S1(p, c) pstQV->pcString1 = mrText(p), pstQV->byControlString1 = (c);
#define MR_S2(p, c) pstQV->pcString2 = mrText(p), pstQV->byControlString2 = (c);
#define MR_S3(p, c) pstQV->pcString3 = mrText(p), pstQV->byControlString3 = (c);
#define MR_D1(p, n, c) \
  pstQV->pvData1 = mrBlock(p), pstQV->iData1Size = static_cast<int32_t>(n), pstQV->byControlData1 = (c);
#define MR_D1IF(p, n, c) \
  if (p) { MR_D1(p, n, c) }
#define MR_D2(p, n, c) \
  pstQV->pvData2 = mrBlock(p), pstQV->iData2Size = static_cast<int32_t>(n), pstQV->byControlData2 = (c);
#define MR_A1(p, c) pstQV->pstSqlda = (p), pstQV->byControlSqlda = (c);
#define MR_A2(p, c) pstQV->pstSqlda2 = (p), pstQV->byControlSqlda2 = (c);
#define MR_ROWS(d, n) (d)->sqlabc = static_cast<int32_t>(n);

#define MR_DEFINE_BUILDER(name, cmd, params, args, fill, wrap) \
  void Setup_EngApi##name(MR_JOIN(QueryValues* pstQV, params)) {  \
    InitQueryValues(pstQV);                                       \
    pstQV->iCommand = (cmd);                                      \
    fill                                                          \
  }
MEMRES_BUILDERS(MR_DEFINE_BUILDER)

// The table description of a session: built from a DDL file or the server,
// or empty, and freed again; the type table both builders share.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "loader/columnload/dclint.h"

namespace loader {

TABLE_HEADER* DclAllocTable(int32_t domains) {
  auto* t = static_cast<TABLE_HEADER*>(calloc(1, sizeof(TABLE_HEADER)));
  if (!t || domains <= 0) return t;
  t->pDomHdr = static_cast<DOMAIN_HEADER*>(calloc(static_cast<size_t>(domains), sizeof(DOMAIN_HEADER)));
  if (!t->pDomHdr) {
    free(t);
    return nullptr;
  }
  t->NbDomains = domains;
  return t;
}

bool DclDescribeType(COLUMN_HEADER* c, int32_t domainType, int32_t* numConv) {
  bool qbdOrCardinal = domainType == kDclKindQbd || domainType == kDclKindCardinal;
  int32_t precision = c->Precision, scale = c->Scale;
  c->Precision = 0;
  c->Scale = -1;
  c->TokenSize = 4;
  int32_t length = c->DataLen;
  switch (c->DataType) {
    case CORVANE_TYPE_SMALLINT:
      c->Precision = 5, c->Scale = 0, c->DataLen = 6;
      if (!qbdOrCardinal) *numConv = 1;
      break;
    case CORVANE_TYPE_INTEGER:
      c->Precision = 10, c->Scale = 0, c->DataLen = 11;
      if (!qbdOrCardinal) *numConv = 1;
      break;
    case CORVANE_TYPE_DOUBLE:
      c->Precision = 15, c->DataLen = 22, *numConv = 1;
      break;
    case CORVANE_TYPE_DATE:
      c->DataLen = 9;
      break;
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_VARCHAR:
    case CORVANE_TYPE_VARBINARY:
      c->DataLen = length;
      break;
    case CORVANE_TYPE_TIME:
      c->DataLen = 17;
      break;
    case CORVANE_TYPE_DECIMAL:
      // The caller has set Precision and Scale; the text width must fit.
      if (precision < 0 || precision > INT32_MAX - 3) return false;
      c->Precision = precision, c->Scale = scale, c->DataLen = precision + 3;
      *numConv = 1;
      break;
    case CORVANE_TYPE_TIMESTAMP:
      c->DataLen = 28;
      break;
    case CORVANE_TYPE_REAL:
      c->Precision = 6, c->DataLen = 13, *numConv = 1;
      break;
    case CORVANE_TYPE_BIGINT:
      c->Precision = 19, c->Scale = 0, c->DataLen = 19;
      if (qbdOrCardinal)
        c->TokenSize = 8;
      else
        *numConv = 1;
      break;
    case CORVANE_TYPE_BLOB:
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB:
      c->DataLen = 256;
      break;
    case CORVANE_TYPE_QELTIMESTAMP:
      c->DataType = CORVANE_TYPE_TIMESTAMP, c->DataLen = 32;
      break;
    default:
      return false;
  }
  return true;
}

void DCL_FreeTableHeader(TABLE_HEADER* t) {
  if (!t) return;
  if (DCL_PARTITIONS* p = t->partitions) {
    free(p->Destinations);
    if (p->Kind == kDclPartHash) free(p->Hash.HashColumns);
    free(p->RangeBounds);
    free(p);
  }
  if (t->pDomHdr)
    for (int32_t i = 0; i < t->NbDomains; i++) free(t->pDomHdr[i].pColHdr);
  free(t->pDomHdr);
  free(t);
}

int32_t DCL_BuildTableHeader(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p) {
  s->Table = nullptr;
  if (!h) return DclFail(s, "Invalid session");
  h->ExportQuery = 0;
  if (h->KvfTarget) h->QelTimestamp = 1;
  if (p->Flags & kDclDdlFile) return DCL_ReadDdlFile(s, h, p);
  if (p->Flags & (kDclExport | kDclImport)) return DclDescribeFromServer(s, h, p);
  TABLE_HEADER* t = DclAllocTable(0);
  if (!t) return kDclNoMemory;
  t->Rows = -1;
  s->Table = t;
  return kDclOk;
}

}  // namespace loader

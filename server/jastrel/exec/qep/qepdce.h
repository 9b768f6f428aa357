// The column export's state as the plan handle holds it (qepSo::dce): one
// block, a cursor per result column trailing the header. The export
// commands (api/export.h) build and read it; the executor frees it with the
// plan (FreeDCFetch, qepexec.h).
#pragma once

#include <cstdint>

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"

struct dc_cur {
  int32_t bDomainProcessed;
  int32_t bColumnProcessed;
  DID DomainID;  // a temporary domain id replaced by a created domain
  CID ColumnSel;  // rows whose tokens go out; 0: all
  CID ColumnCID;
  CID PermutationCID;  // the group's value ids in value order
  CID DomainCID;
  int64_t TokenFetchSize, ValueFetchSize;
  int64_t TokenSendSize, ValueSendSize;
  int64_t CurrentValue;  // from 1
  int64_t CurrentToken;  // from 1
  int64_t MaxValues;
  int64_t MaxTokens;
  int32_t bNumeric;
  int32_t bQuasiBinary;  // tokens are the values' own entities; no value list
  int64_t DomainIndex;   // ncols + the group's ordinal; 0 before the export runs
  int64_t sqltype, sqllen, sqlflags;
  DID sqldomainid;
  int64_t sqlcollation;
  char domain[258];     // name, '"', schema
  char name[645];       // label, then '"'-separated column, table, schema, database
  char shortname[129];  // label after its first '.'
  EID* ValuePerm;       // the value stream's entities in value order (C heap)
  int64_t TokenBase;    // a shared group: tuples before the column's rows in the holder's union
  CID UnionCID;         // a shared group: its columns' rows one after the other; 0 otherwise
};

struct dc_export {
  int64_t TableID[2];  // the single base table (first word 0: none), the database
  char schema[129];
  char table[129];
  int64_t ncols;
  RID holder;  // token and permutation columns of the group processed last
  char* FetchBuf;  // may be SendBuf itself
  char* SendBuf;
  uint64_t SendSize, FetchSize;
  dc_cur* curs() { return reinterpret_cast<dc_cur*>(this + 1); }
  const dc_cur* curs() const { return reinterpret_cast<const dc_cur*>(this + 1); }
};
static_assert(sizeof(dc_export) % alignof(dc_cur) == 0);

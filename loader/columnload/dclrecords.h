// The DCL layer's table description and chunk records, shared by the column
// load engine and the compressed column files it writes. Only records: no
// code of either side lives here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client/library/engapi.h"

namespace loader {

struct COLUMN_HEADER;
struct DCL_TARGET;

// One destination of a partitioned table; PWD is always empty (the password
// column is never fetched into the loader).
struct DCL_DESTINATION {
  char Connection[129];
  char Database[129];
  char UID[129];
  char PWD[129];
  char Schema[129];
  char Table[129];
};
static_assert(sizeof(DCL_DESTINATION) == 6 * 129);

struct DCL_RANGE_BOUND {
  int32_t PartSeq;
  char Value[4060];  // at most 4056 characters
};
static_assert(offsetof(DCL_RANGE_BOUND, Value) == 4);
static_assert(sizeof(DCL_RANGE_BOUND) == 4064);

constexpr int32_t kDclPartRoundRobin = 1;
constexpr int32_t kDclPartRange = 2;
constexpr int32_t kDclPartHash = 3;

// The partition description: RANGE uses RangeColumn and RangeBounds, HASH
// the column names, both in the same place.
struct DCL_PARTITIONS {
  int32_t Kind;
  int32_t DestinationCount;
  DCL_DESTINATION* Destinations;
  union {
    char RangeColumn[131];
    struct {
      int32_t HashColumnCount;
      char (*HashColumns)[129];
    } Hash;
  };
  DCL_RANGE_BOUND* RangeBounds;  // DestinationCount records (RANGE)
};
static_assert(offsetof(DCL_PARTITIONS, Destinations) == 8);
static_assert(offsetof(DCL_PARTITIONS, RangeColumn) == 16);
static_assert(offsetof(DCL_PARTITIONS, Hash.HashColumns) == 24);
static_assert(offsetof(DCL_PARTITIONS, RangeBounds) == 152);

struct DOMAIN_HEADER {
  char DomName[132];
  int32_t DomIdx;
  int32_t DomID;
  int32_t CollTab;
  int32_t MaxLen;     // description: the widest column; chunk: bytes per value slot
  int32_t NbColumns;
  COLUMN_HEADER* pColHdr;
  int32_t NbEle;      // chunk: values; -1 a binary chunk without values
  int32_t ChunkSize;  // chunk: bytes at DataPtr
  void* DataPtr;
  int32_t Compress;   // values without their NUL: the receiver appends one
  int32_t NumConv;
  int32_t DomainType;  // 0 regular, 1 QBD, 2 Cardinal, 3 binary or large text, 6 as 3
  const uint8_t* collationTable;
};

struct COLUMN_HEADER {
  char DomName[131];
  char ColName[131];
  int32_t DataType;
  int32_t DataLen;
  int32_t Scale;
  int32_t Precision;
  int32_t Nulls;  // 1 nullable
  int32_t DomIdx;
  int32_t ColIdx;  // ColId + 1
  int32_t ColId;
  int32_t NbRows;     // chunk: tokens
  int32_t TokenSize;  // 4, or 8 for 64-bit QBD and Cardinal columns
  int32_t ChunkSize;
  void* DataPtr;
  int32_t Compress;
};

struct TABLE_HEADER {
  char name[264];
  int64_t Rows;
  int32_t NbColumns;
  int32_t NbDomains;
  int32_t flags;
  DOMAIN_HEADER* pDomHdr;
  DCL_PARTITIONS* partitions;
};

// The caller's session record: allocated and zeroed by the caller, who fills
// the connection texts before DCL_Begin; DCL never frees it.
struct SESSION_PARAMS {
  TABLE_HEADER* Table;      // built by DCL_Begin, or the caller's (flag 0x2)
  NETINFO NetInfo;          // the password text is cleared after the login
  uint32_t Receipt;         // an existing client session (flag 0x1)
  int64_t KvfTrailerKind;   // a file's header tag when 1 to 4
  int32_t KvfTrailerValue;  // its companion value, sign-extended
  char szMessage[32];
  char szError[513];
  char szState[6];
  void* Handle;  // the open session (a DCL_HANDLE); it also keys the file writer

  // The session wrappers, defined by the column load engine (columnload.h
  // has their contracts).
  void Init(const char* connection, const char* database, const char* user, const char* password);
  int32_t Begin(int32_t flags, const char* table, const char* ddlFile, const DCL_TARGET* target,
                uint32_t traceValue);
  int32_t End(uint32_t traceValue);
  int32_t Index(int32_t argument);
  int32_t Commit();
  int32_t RollBack();
};

}  // namespace loader

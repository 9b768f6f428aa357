// The DCL layer's table description and chunk records, shared by the column
// load engine and the compressed column files it writes. Only records: no
// code of either side lives here.
#pragma once

#include <stdint.h>

#include "client/library/engapi.h"

namespace loader {

struct DCL_PARTITIONS;
struct COLUMN_HEADER;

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
};

}  // namespace loader

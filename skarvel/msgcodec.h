// The router's request record codec: a packet of the request protocol
// decoded into a `QueryValues` whose pointers point into the packet (the
// descriptor pointers only mark presence), the capture of execute
// parameters as display texts, the size rule and the encoder, the router's
// seven packets, in-place patches of single fields, the header readers and
// the one-line text of a diagnostics record.
//
// The decoder reads through a cursor bounded by the packet's length: a
// string without its NUL, a block, a descriptor or a value that runs past
// the packet makes it answer kMsgMalformed, with nothing read outside.
// Well-formed packets decode as the protocol lays them out.
//
// The codec decodes into the protocol's shared `QueryValues`
// (`common/protocol/engrequest.h`) with pointers into the packet; the
// descriptor pointers only mark presence and the packet is relayed as it
// came. It reads through a cursor bounded by the packet's length: a string
// without its NUL, a block, descriptor count or value length past the end
// answers `kMsgMalformed`, and the caller ends the connection as for a failed
// read. Offsets of the fixed part are one table per layout (`kMsgLayout3`,
// `kMsgLayout2`: lLong1 is 4 bytes below protocol version 3). The router's
// packets carry header version 255, msgflags 0, iStructVersion 4, "SKARVEL"
// as the command function of a reply without one, and application ids
// "SKARVELIN_ID%06d" from an atomic counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/protocol/engrequest.h"
#include "skarvel/lllist.h"

constexpr int kMsgMalformed = -1;

// The packet header (10 bytes).
struct MsgHdr {
  uint16_t version;
  uint32_t pktsize;
  uint32_t msgflags;
};

// Offsets of the fixed part (the second column below protocol version 3,
// where lLong1 is 4 bytes).
struct MsgLayout {
  int lLong1, notices, returnCode, integer1, presence, dataSizes, dataPresence, controls, receipt, bulkFlag, filler,
      variable;
};
constexpr MsgLayout kMsgLayout3{18, 26, 30, 32, 34, 54, 62, 70, 77, 81, 83, 115};
constexpr MsgLayout kMsgLayout2{18, 22, 26, 28, 30, 50, 58, 66, 73, 77, 79, 111};
constexpr const MsgLayout& MsgLayoutOf(int version) { return version < 3 ? kMsgLayout2 : kMsgLayout3; }

// One captured execute parameter. Kinds: 0 null, 1 multi-row, 2 character,
// 3 integer, 4 64-bit integer, 5 decimal, 6 floating point, 7 date, 8 time,
// 9 timestamp, 10 binary (`Text` points into the packet, `Length` bytes).
struct MsgParam {
  llLink link;
  int Kind;
  const char* Text;  // owned copies live in LocalPtr[0]
  size_t Length;
};
// Appends an element; `copy` makes an owned copy of `length` bytes of
// `text` (NUL added), else the element points at `text`.
MsgParam* llAddValueLink(llLink** head, int kind, const char* text, size_t length, int copy);

// Decodes `length` bytes of `packet` (its whole length). 0, or kMsgMalformed.
int MsgUnpackQv(const void* packet, size_t length, QueryValues* qv, MsgHdr* hdr, int reply, llLink** params,
                int swap, int version);
// The parameters of commands 24 and 49 from the first descriptor area at
// `offset`. 0, or kMsgMalformed.
int MsgCaptureParams(const void* packet, size_t length, size_t offset, const QueryValues* qv, llLink** params,
                     int version, int swap);
// A packed decimal (`length`: precision * 256 + scale) as text into `out`
// (at least 70 bytes). 0, or -5 with an empty text.
int MsgDecimalText(const uint8_t* packed, int length, char* out);

// The packed size of a record. 0 and `*size`, or a negative code.
int MsgPacketSize(const QueryValues* qv, int* size, int reply, int version);
// Packs the record into `packet` (`size` bytes, header written):
// `pktsize` becomes size - 10.
void MsgPackQv(void* packet, int size, const QueryValues* qv, int reply, int swap, int version);
// Adds a descriptor area's request-form size to `*length`; 0 or negative.
int MsgSqldaSize(const QueryValues* qv, sqlda* area, uint8_t control, int* length, int version);
// Packs one descriptor area in reply form at `*pos` of `packet`.
void MsgPackSqlda(const QueryValues* qv, const sqlda* area, uint8_t control, int returnCode, uint8_t* packet,
                  size_t* pos, int version, int swap);

// The router's packets (heap, the caller frees them; null and `*length` 0
// on failure).
uint8_t* MsgBuildServerError(int* length, const QueryValues* client, const char* text, int error, int swap,
                             int version);
uint8_t* MsgBuildApi(int* length, const void* data1, int size1, int64_t long1, int returnCode, const void* data2,
                     int size2, const char* string1, int swap, int version);
uint8_t* MsgBuildServerRetOk(int* length, const QueryValues* client, int returnCode, const char* hardError,
                             const char* filler, int swap, int version);
uint8_t* MsgBuildSqlStatesRequest(int* length, const QueryValues* client, int swap, int version);
uint8_t* MsgBuildApiLogin(int* length, int notices, const char* user, const void* password, int passwordSize,
                          const char* database, const char* applicationId, const char* data1, int swap, int version);
uint8_t* MsgBuildExecCommand(int* length, const char* sql, const QueryValues* previous, int swap, int version);
uint8_t* MsgBuildApiCancel(int* length, int receipt, int queryId, int swap, int version);

// "message details" of the diagnostics record at `record` (`length`
// bytes there), heap (free it); null when it is malformed or memory runs
// out.
char* MsgFormatDiagnostics(const void* record, size_t length, int swap);

void MsgPatchReceipt(void* packet, int receipt, int version, int swap);
void MsgPatchLong1(void* packet, int64_t value, int version, int swap);
void MsgPatchReturnCode(void* packet, int value, int version, int swap);
void MsgPatchRealQueryId(void* packet, int value, int swap);
void MsgPatchCommand(void* packet, int value, int swap);
// `pktsize` + 10, and `msgflags`.
int MsgHdrPacketSize(const void* packet, int swap);
uint32_t MsgHdrFlags(const void* packet, int swap);

// Request packing: which commands the server serves, the control words of a
// request, its exact length, and the packet itself in the session's order.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "client/library/wire/cliwire.h"
#include "client/library/wire/cliwireio.h"

namespace {

// Returned after CliWireRefuse has been given a message for the caller's communication area.
constexpr int32_t kErrText = -10000;
// The command is unknown here or the server is too old for it.
constexpr int32_t kErrNotServed = -10002;
constexpr int32_t kErrServerType = -10510;
constexpr int32_t kMaxVarchar = 4050;
// Besides limiting a value, this is the length announced for VARBINARY columns above protocol
// version 3.
constexpr int32_t kMaxVarbinary = 8388608;

// Lowest server version per server type; major -1: never served.
struct MinVersion {
  int8_t major, minor;
};
// One command with its lowest protocol version and the lowest server version for ServerType 1, 2
// and 4.
struct SupportRow {
  int16_t command;
  int8_t protocol;  // lowest protocol version, 0 any
  MinVersion type1, type2, type4;
};
// Version 0.0 is met by every server whose major version is not negative.
constexpr MinVersion kAll{0, 0};
constexpr MinVersion kNo{-1, 0};
// Command 48, for example, needs protocol 3 and server version 4.0 for types 1 and 2, but 2.3 for
// type 4. A command without a row is refused like one marked kNo.
constexpr SupportRow kSupport[] = {
    {1, 0, kAll, kAll, kAll},          {2, 0, kAll, kAll, kAll},
    {3, 0, kAll, kAll, kNo},           {4, 0, kAll, kAll, kAll},
    {6, 0, kAll, kAll, kNo},           {8, 0, kAll, kAll, kAll},
    {9, 0, kAll, kAll, kNo},           {14, 0, kAll, kAll, kNo},
    {18, 0, kAll, kAll, kAll},         {20, 0, kAll, kAll, kNo},
    {23, 0, kAll, kAll, kAll},         {24, 0, kAll, kAll, kAll},
    {25, 0, kAll, kAll, kAll},         {27, 0, kAll, kAll, kAll},
    {28, 0, {3, 3}, {3, 3}, kNo},      {32, 0, kAll, kNo, kNo},
    {35, 0, kAll, kAll, kAll},         {38, 0, kAll, kAll, {3, 0}},
    {39, 0, kAll, kAll, {3, 0}},       {40, 0, kAll, kAll, {3, 0}},
    {41, 0, kAll, kAll, kNo},          {42, 0, kAll, kAll, kNo},
    {43, 0, kAll, kAll, kNo},          {44, 0, kAll, kAll, kNo},
    {46, 0, kAll, kAll, kNo},          {47, 0, kAll, kAll, kNo},
    {48, 3, {4, 0}, {4, 0}, {2, 3}},   {49, 2, {3, 2}, {3, 2}, {3, 0}},
    {50, 2, {3, 2}, {3, 2}, {3, 0}},   {51, 2, {3, 2}, {3, 2}, {3, 0}},
    {52, 0, {3, 2}, {3, 2}, kAll},     {53, 2, {3, 2}, {3, 2}, kAll},
    {54, 0, {4, 0}, {4, 0}, kAll},     {55, 0, {4, 0}, {4, 0}, kAll},
    {56, 0, {4, 0}, {4, 0}, kAll},     {57, 0, {4, 0}, kNo, kAll},
    {58, 0, {4, 3}, {4, 3}, {2, 3}},   {59, 0, kNo, kNo, kNo},
    {60, 0, kNo, kNo, {2, 3}},         {61, 0, kNo, kNo, {3, 1}},
    {62, 0, kAll, kAll, kNo},          {63, 0, kNo, kNo, {3, 1}},
    {100, 0, kNo, kAll, kNo},          {102, 0, kNo, kAll, kNo},
};

bool isMultiRow(int32_t control) { return (control & CTL_SEND_BULK_COLLAPSE_SQLVARS) != 0; }
// Either bit puts the item into the packet. CliRequestSize and CliPackRequest both ask this, so
// they agree on what travels.
bool sends(int32_t control) { return (control & (CTL_SEND_PTR_DATA | CTL_SEND_NON_PTR)) != 0; }

// Without the multi-row bit an area holds one row, whatever sqlrows says. With it, a count of zero
// or less means no values at all.
int32_t areaRows(int32_t control, const sqlda* area) {
  if (!isMultiRow(control)) return 1;
  return area->sqlrows > 0 ? area->sqlrows : 0;
}
// EngApiDCDescribeCmd sends twice as many entries as the area has: sqln 5 gives 10. A negative
// sqln counts as 0.
int32_t areaEntries(const CliQueryValues* request, const sqlda* area) {
  int32_t n = area->sqln > 0 ? area->sqln : 0;
  return request->Command == EngApiDCDescribeCmd ? 2 * n : n;
}
// Entries whose values travel: below sqln and sqld.
int32_t valueEntries(const sqlda* area) {
  int32_t n = area->sqln < area->sqld ? area->sqln : area->sqld;
  return n > 0 ? n : 0;
}

// Bytes before the first string, packet header included. The 4 extra bytes come from the request
// argument, which is 8 bytes wide from protocol version 3 and 4 before. The writes in
// CliPackRequest must add up to this.
int32_t fixedSize(const CliSession* session) { return session->ProtocolVersion >= 3 ? 115 : 111; }

// Wire width of one value of the fixed-width types; -1 for the others.
int32_t fixedWireWidth(const CliSession* session, int32_t type) {
  switch (type) {
    case CORVANE_TYPE_SMALLINT: return 2;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_REAL: return 4;
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_BIGINT: return 8;
    case CORVANE_TYPE_DATE: return 6;
    case CORVANE_TYPE_TIME: return 3;
    case CORVANE_TYPE_TIMESTAMP: case CORVANE_TYPE_QELTIMESTAMP: return CliTimestampWireSize(session);
    default: return -1;
  }
}

// Servers of type 4 take decimals as text, the others in packed form.
int32_t decimalWireWidth(const CliSession* session, int32_t sqllen) {
  return session->ServerType == 4 ? CliDecimalTextWidth(sqllen) : CliDecimalPackedWidth(sqllen);
}

// With unit 8, 13 becomes 16 and 16 stays 16. The unit need not be a power of two but must be
// positive.
int64_t roundUpTo(int64_t n, int32_t unit) { return (n + unit - 1) / unit * unit; }

const uint8_t* bytesOf(const void* p) { return static_cast<const uint8_t*>(p); }
// Copied bytewise, because the offset need not be aligned for an int32_t.
int32_t int32At(const void* base, int64_t offset) {
  int32_t v;
  std::memcpy(&v, bytesOf(base) + offset, sizeof v);
  return v;
}
void setInt32At(void* base, int64_t offset, int32_t v) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}

}  // namespace

// Returns 0 when the connected server serves the command, otherwise a negative code. The two
// exceptions are tested before the table, so they win over its rows.
int32_t CliCommandSupported(const CliSession* session, int32_t command) {
  int32_t type = session->ServerType;
  const int32_t* v = session->ServerVersion;
  // Servers of type 1 and 2 at exactly 3.2.1 serve this command, although the table starts it at
  // 3.3.
  if (command == EngApiMovefetchCmd && (type == 1 || type == 2) && v[0] == 3 && v[1] == 2 &&
      v[2] == 1)
    return 0;
  if (command == EngApiQelPrepareFetchCmd && (session->features & kCliFeaturePrepareFetch)) return 0;
  for (const SupportRow& row : kSupport) {
    if (row.command != command) continue;
    // The protocol is tested before the server type, so an unknown type with too old a protocol
    // gives kErrNotServed.
    if (session->ProtocolVersion < row.protocol) return kErrNotServed;
    MinVersion min;
    switch (type) {
      case 1: min = row.type1; break;
      case 2: min = row.type2; break;
      case 4: min = row.type4; break;
      default: return kErrServerType;
    }
    if (min.major < 0) return kErrNotServed;
    // The minor version counts only when the major ones are equal: 4.0 meets a minimum of 3.2, 3.1
    // does not.
    bool meets = v[0] > min.major || (v[0] == min.major && v[1] >= min.minor);
    return meets ? 0 : kErrNotServed;
  }
  return kErrNotServed;
}

// Chooses the control words for the command and refuses a request that lacks a required item. It
// has to run before CliRequestSize and CliPackRequest, which take from these words what to count
// and what to write.
int32_t CliPrepareRequest(engapica* ca, const CliSession* session, CliQueryValues* request) {
  CliQueryValues* q = request;
  // A request record may be used again, so words left from an earlier command are cleared before a
  // single one is set.
  q->ControlString1 = q->ControlString2 = q->ControlString3 = 0;
  q->ControlData1 = q->ControlData2 = q->ControlSqlda = q->ControlSqlda2 = 0;
  int32_t supported = CliCommandSupported(session, static_cast<int32_t>(q->Command));
  if (supported < 0) return supported;
  auto refuse = [&](const char* text) {
    CliWireRefuse(ca, text);
    return kErrText;
  };
  // For optional items: with a null pointer the control word stays 0 and the item is neither
  // counted nor sent.
  auto ifSet = [](int32_t* control, const void* item) {
    if (item) *control = 0x18;
  };
  switch (q->Command) {
    case 1: case 2: case 8: case 9: case 14: case 40: case 44: case 45: case 47: case 56:
    case 57: case 61: case 100:
      break;
    case 3:
      ifSet(&q->ControlString1, q->szString1);
      ifSet(&q->ControlString2, q->szString2);
      break;
    case 4: case 28:
      if (!q->sqlda1) return refuse("No SQLDA for EngApiFetch or EngApiMovefetch");
      q->ControlSqlda = q->sqlda1->sqld < 100 ? 0x33 : 0x1B;
      // Makes CliPackRequest send lLong1 as the argument in place of Integer1.
      q->bUseLong1 = 1;
      break;
    case 6:
      ifSet(&q->ControlString1, q->szString1);
      ifSet(&q->ControlString2, q->szString2);
      ifSet(&q->ControlData1, q->Data1);
      ifSet(&q->ControlData2, q->Data2);
      break;
    case 18: case 19:
      if (!q->Data1) return refuse("No data for EngApiGetstat of EngApiStates");
      q->ControlData1 = 0x07;
      break;
    case 20:
      if (!q->Data1) return refuse("No data for EngApiStatus");
      q->ControlData1 = 0x18;
      break;
    case 23: case 25:
      if (!q->szString1) return refuse("No string for EngApiCommand or EngApiPrepare");
      q->ControlString1 = 0x18;
      ifSet(&q->ControlData1, q->Data1);
      ifSet(&q->ControlData2, q->Data2);  // a piece of a client file the server asked for
      break;
    case 24:
      ifSet(&q->ControlSqlda, q->sqlda1);
      ifSet(&q->ControlData1, q->Data1);
      break;
    case 27: case 53:
      if (!q->sqlda1) return refuse("No SQLDA for EngApiDescribeColumns or EngApiDescribeParameters");
      q->ControlSqlda = 0x12;
      break;
    case 32: case 54:
      if (!q->szString1) return refuse("No string for EngApiRDBAFunction or EngApiSyntax");
      q->ControlString1 = 0x18;
      break;
    case 35:
      if (!q->sqlda2) return refuse("No SQLDA for EngApiBlockFetch");
      q->ControlSqlda2 = 0x53;
      q->bUseLong1 = 1;
      break;
    case 38: case 41: {
      bool three = q->Command == 41;
      if (!q->szString1)
        return refuse(three ? "No table name for EngApiLoadBegin3" : "No table name for EngApiLoadBegin");
      if (!q->sqlda1)
        return refuse(three ? "No Input SQLDA for EngApiLoadBegin3" : "No Input SQLDA for EngApiLoadBegin");
      if (!q->sqlda2)
        return refuse(three ? "No Output SQLDA for EngApiLoadBegin3" : "No Output SQLDA for EngApiLoadBegin");
      q->ControlString1 = 0x18;
      q->ControlSqlda = 0x18;
      // Of the two load commands handled here, 41 gets a control word of its own for the output
      // area.
      q->ControlSqlda2 = three ? 0x5B : 0x12;
      break;
    }
    case 39:
      if (!q->sqlda1) return refuse("No Input SQLDA for EngApiLoadData");
      if (!q->sqlda2) return refuse("No Error SQLDA for EngApiLoadData");
      q->ControlSqlda = 0x58;
      q->ControlSqlda2 = 0x5B;
      break;
    case 42:
      // An area without columns is refused as well, not just a missing one.
      if (!q->sqlda1 || q->sqlda1->sqld <= 0) return refuse("Missing or invalid SQLDA for EngApiLoadDomain3");
      q->ControlSqlda = 0x58;
      break;
    case 43:
      if (!q->sqlda1 || q->sqlda1->sqld <= 0) return refuse("Missing or invalid SQLDA for EngApiLoadToken3");
      q->ControlSqlda = 0x58;
      // sqln is tested first because sqlvar[0] exists only in an area with at least one entry. The
      // flag travels in iInteger2 of the request record.
      if (q->sqlda1->sqln > 0 && (q->sqlda1->sqlvar[0].sqlflags & (QUASIBINARY | NATURAL))) q->iInteger2 = 1;
      break;
    case 46:
      if (!q->sqlda1) return refuse("No SQLDA for EngApiLoadError3");
      q->ControlSqlda = 0x53;
      break;
    case 48:
      if (!q->sqlda1) return refuse("No SQLDA for EngApiDCDescribe");
      q->ControlSqlda = 0x12;
      // Overwrites whatever the caller had put into Integer1.
      q->Integer1 = 1;
      break;
    case 49:
      ifSet(&q->ControlSqlda, q->sqlda1);
      break;
    case 50: case 51:
      if (!q->sqlda1) return refuse("No SQLDA for EngApiDCTokens or EngApiDCValues");
      q->ControlSqlda = 0x53;
      break;
    case 52:
      if (!q->szString1) return refuse("No SQL string for EngApiPreparVar");
      q->ControlString1 = 0x18;
      if (q->sqlda1) q->ControlSqlda = 0x12;
      ifSet(&q->ControlData1, q->Data1);
      ifSet(&q->ControlData2, q->Data2);
      break;
    case 55:
      ifSet(&q->ControlString1, q->szString1);
      ifSet(&q->ControlString2, q->szString2);
      ifSet(&q->ControlString3, q->szString3);
      ifSet(&q->ControlData1, q->Data1);
      ifSet(&q->ControlData2, q->Data2);
      break;
    case 58:
      ifSet(&q->ControlString1, q->szString1);
      break;
    case 59:
      ifSet(&q->ControlString1, q->szString1);
      if (q->Data1) {
        q->ControlData1 = 0x18;
        // With a null writer CliPackCatalogInfo just measures. CliPackRequest later compares the
        // bytes written with this number, so the catalog strings must not change in between.
        q->cbData1 = static_cast<uint32_t>(
            CliPackCatalogInfo(session, static_cast<const CliCatalogInfo*>(q->Data1), nullptr));
      }
      break;
    case 60:
      q->ControlData1 = 0x03;
      ifSet(&q->ControlData2, q->Data2);
      q->bUseLong1 = 1;
      break;
    case 62:
      if (!q->szString1) return refuse("missing receipt");
      if (!q->sqlda1) return refuse("No Input SQLDA for EngApiLoadColumn");
      q->ControlString1 = 0x18;
      q->ControlSqlda = 0x58;
      break;
    case 63:
      if (q->Data1) q->ControlData1 = 0x18;
      if (q->Data2) q->ControlData2 = 0x07;
      q->bUseLong1 = 1;
      break;
    case 102:
      q->ControlData1 = 0x03;
      break;
    default:
      return kErrNotServed;
  }
  return 0;
}

// Adds the packed size of one area to length and returns the new total, or a negative code. It
// needs the running total because alignment depends on the place in the packet. Its steps mirror
// CliPackSqlda and packValues; change them together.
int32_t CliSqldaSize(engapica* ca, const CliSession* session, const CliStatement*,
                     const CliQueryValues* request, int32_t length, int32_t control, sqlda* area) {
  int64_t size = length;
  int32_t rows = areaRows(control, area);
  bool multi = isMultiRow(control);
  int32_t n = areaEntries(request, area);
  // The head is 8 zero bytes, sqlrows in 4 bytes and two 16-bit counts. An entry is 2 bytes longer
  // from protocol version 3, where its length field has 4 bytes in place of 2.
  size += 16 + static_cast<int64_t>(n) * (session->ProtocolVersion >= 3 ? 10 : 8);
  // Without this bit just the description of the columns travels.
  if (!(control & CTL_SEND_PTR_DATA)) return static_cast<int32_t>(size);
  int32_t longSize = session->LongSize;
  for (int32_t i = 0; i < valueEntries(area); ++i) {
    sqlvar* v = &area->sqlvar[i];
    if (v->sqltype == CORVANE_TYPE_NULL) continue;
    // Indicators are 2 bytes per row and start at a multiple of 8. From 117, one indicator and an
    // INTEGER give 120, 122, 128 and finally 132.
    if (v->sqlind) {
      if (!multi) {
        size = CliRoundUp8(size) + 2;
        // A null value in a single row sends no data. If the server is to fill the value, the room
        // is still counted. Null rows of a multi-row area keep their place.
        if (!(control & CTL_RECEIVE_PTR_DATA) && v->sqlind[0] == -1) continue;
      } else {
        size = CliRoundUp8(size) + int64_t{2} * rows;
      }
    }
    size = CliRoundUp8(size);
    int32_t width = fixedWireWidth(session, v->sqltype);
    if (width > 0) {
      size += int64_t{width} * rows;
      continue;
    }
    switch (v->sqltype) {
      case CORVANE_TYPE_DECIMAL:
        size += int64_t{rows} * decimalWireWidth(session, v->sqllen);
        break;
      case CORVANE_TYPE_VARCHAR:
        if (multi) {
          // Two length bytes plus the text padded to an even size: sqllen 5 takes 8 bytes, sqllen
          // 4 takes 6.
          size += int64_t{rows} * ((int64_t{v->sqllen} + 3) & ~int64_t{1});
        } else if (control & CTL_RECEIVE_PTR_DATA) {
          size += int64_t{v->sqllen} + 2;
        } else {
          // Client data of this type begins with a 4-byte length, so the real length is counted
          // and not the declared one.
          int32_t len = int32At(v->sqldata, 0);
          if (len < 0 || len > kMaxVarchar) {
            CliWireRefuse(ca, "CHAR data is too large -- Maximum 4050 (column %ld)", i);
            return kErrText;
          }
          size += int64_t{len} + 2;
        }
        break;
      case CORVANE_TYPE_VARBINARY:
        if (!multi) {
          int32_t len = v->sqllen;
          if (!(control & CTL_RECEIVE_PTR_DATA)) {
            len = int32At(v->sqldata, 0);
            if (len < 0 || len > kMaxVarbinary) {
              CliWireRefuse(ca, "BINARY data is too large -- Maximum 8MB (column %ld)", i);
              return kErrText;
            }
          }
          // On the wire the length prefix of a binary value is LongSize bytes wide, whatever its 4
          // bytes in client memory.
          size += int64_t{len} + longSize;
        } else if (control & CTL_RECEIVE_PTR_DATA) {
          // Room for the server to fill: every row as large as it may get.
          size += int64_t{rows} * roundUpTo(int64_t{v->sqllen} + longSize, longSize);
        } else {
          // In client memory the rows lie at a fixed stride, while on the wire a row takes just
          // its own rounded length.
          int64_t stride = CliVarRowStride(v->sqllen);
          for (int32_t r = 0; r < rows; ++r) {
            int32_t len = int32At(v->sqldata, r * stride);
            // A row length below zero or above sqllen is replaced by sqllen in the caller's own
            // data. packValues would refuse the old length, and it now reads the same number that
            // was counted here.
            if (len < 0 || len > v->sqllen) {
              len = v->sqllen;
              setInt32At(v->sqldata, r * stride, len);
            }
            // With LongSize 8 a row of 5 bytes takes 13, rounded up to 16.
            size += roundUpTo(int64_t{len} + longSize, longSize);
          }
        }
        break;
      default:
        // The remaining types have sqllen bytes per row and no length prefix.
        size += int64_t{rows} * v->sqllen;
        break;
    }
    // Stops as soon as the total leaves the 32-bit range, so that further columns cannot push the
    // 64-bit sum on; the refusal follows below the loop.
    if (size > INT32_MAX) break;
  }
  if (size > INT32_MAX) {
    CliWireRefuse(ca, "Internal error (invalid pack size)");
    return kErrText;
  }
  return static_cast<int32_t>(size);
}

// Computes the exact packet length, header included, in the order in which CliPackRequest writes.
// The conditions for each item are the same there, and a difference makes the final check of the
// packing fail.
int32_t CliRequestSize(engapica* ca, const CliSession* session, const CliStatement* statement,
                       CliQueryValues* request) {
  const CliQueryValues* q = request;
  int64_t size = fixedSize(session);
  const char* strings[3] = {q->szString1, q->szString2, q->szString3};
  int32_t controls[3] = {q->ControlString1, q->ControlString2, q->ControlString3};
  for (int i = 0; i < 3; ++i) {
    // The terminating zero travels with the string.
    if (sends(controls[i]) && strings[i]) size += static_cast<int64_t>(std::strlen(strings[i])) + 1;
  }
  // The status block counts with its wire size and not with cbData1, which gives the size of the
  // client's form.
  if (sends(q->ControlData1) && q->Data1 && q->cbData1 > 0)
    size = CliRoundUp8(size) + (q->Command == EngApiStatusCmd ? kCliStatusWireSize : q->cbData1);
  if (sends(q->ControlData2) && q->Data2 && q->cbData2 > 0) size = CliRoundUp8(size) + q->cbData2;
  // Checked before the total is narrowed to 32 bits, which is what CliSqldaSize works on.
  if (size > INT32_MAX) {
    CliWireRefuse(ca, "Internal error (invalid pack size)");
    return kErrText;
  }
  int32_t length = static_cast<int32_t>(size);
  // The first area has to be measured before the second, since its end decides the padding of the
  // second one's values.
  if (sends(q->ControlSqlda) && q->sqlda1) {
    length = CliSqldaSize(ca, session, statement, q, length, q->ControlSqlda, q->sqlda1);
    if (length < 0) return length;
  }
  if (sends(q->ControlSqlda2) && q->sqlda2) {
    length = CliSqldaSize(ca, session, statement, q, length, q->ControlSqlda2, q->sqlda2);
  }
  return length;
}

void CliPackStatus(const CliSession*, const CliQueryValues* request, CliWireWriter* w) {
  const uint8_t* c = bytesOf(request->Data1);
  int32_t start = w->position;
  // Reserves the whole block as zeros and moves w behind it. Bytes that no field covers stay zero.
  CliWriteZeros(w, kCliStatusWireSize);
  if (w->failed) return;
  // A copy of the writer goes back into the block to fill it, while w keeps its place at the end.
  CliWireWriter f = *w;
  for (const CliStatusField& field : kCliStatusFields) {
    // Client and wire layouts differ, so a field is found by one offset in each.
    f.position = start + field.wire;
    for (int32_t i = 0; i < field.count; ++i) {
      // Kind 0 narrows 4-byte client integers to 16 bits, kind 2 copies 16-bit ones, and kind 1
      // below takes count as a number of bytes.
      if (field.kind == 0) {
        CliWrite16(&f, int32At(c, field.client + 4 * i));
      } else if (field.kind == 2) {
        int16_t v;
        std::memcpy(&v, c + field.client + 2 * i, 2);
        CliWrite16(&f, v);
      }
    }
    if (field.kind == 1) CliWriteBytes(&f, c + field.client, field.count);
  }
  f.position = start + 286;
  CliWrite16(&f, kCliStatusWireSize);
}

// Writes the catalog parameters, or just returns their length when w is null. Six 32-bit words
// come first, then six string offsets of LongSize bytes, then the strings.
int32_t CliPackCatalogInfo(const CliSession* session, const CliCatalogInfo* info, CliWireWriter* w) {
  int32_t longSize = session->LongSize;
  int64_t length = 24 + 6 * longSize;
  int64_t offsets[6];
  for (int i = 0; i < 6; ++i) {
    // Offsets count from the start of the block. With LongSize 8 the first string lies at 24 + 48
    // = 72, and if it is "ABC" the second lies at 76.
    offsets[i] = length;
    length += (info->szParam[i] ? static_cast<int64_t>(std::strlen(info->szParam[i])) : 0) + 1;
  }
  if (!w) return static_cast<int32_t>(length);
  int32_t start = w->position;
  CliWrite32(w, info->Function);
  CliWrite32(w, info->bMetadata);
  CliWrite32(w, info->iParam1);
  CliWrite32(w, info->iParam2);
  CliWrite32(w, info->iParam3);
  CliWrite32(w, 0);
  for (int64_t offset : offsets) CliWriteUnsigned(w, static_cast<uint64_t>(offset), longSize);
  // A null string is sent as a lone terminator, so on the wire it equals an empty one.
  for (const char* text : info->szParam) CliWriteBytes(w, text ? text : "", (text ? std::strlen(text) : 0) + 1);
  return w->position - start;
}

namespace {

void writeNumbers(CliWireWriter* w, const void* data, int32_t rows, int32_t width) {
  // When session and host share a byte order the rows can go out as one block. Otherwise they are
  // written number by number in the session's order.
  if (w->bigEndian == (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)) {
    CliWriteBytesInPlace(w, data, int64_t{rows} * width);
    return;
  }
  for (int32_t r = 0; r < rows; ++r) {
    // Cleared for each row, so that a 2 or 4-byte number leaves no old bytes in the upper part.
    uint64_t v = 0;
    std::memcpy(&v, bytesOf(data) + int64_t{r} * width, width);  // little-endian host
    CliWriteUnsigned(w, v, width);
  }
}

// Writes the values of one column for all rows. The number of bytes must equal what CliSqldaSize
// counted for the same type, control word and row count. A bad value gives kErrText with a message
// that names the column.
int32_t packValues(engapica* ca, const CliSession* session, CliWireWriter* w, int32_t control,
                   const sqlvar* v, int32_t column, int32_t rows) {
  bool multi = isMultiRow(control);
  const void* data = v->sqldata;
  int32_t type = v->sqltype;
  int32_t longSize = session->LongSize;
  if (control & CTL_RECEIVE_PTR_DATA) {
    // Sent only to be filled: zeros of the size the server will write.
    int32_t width = fixedWireWidth(session, type);
    if (width > 0) {
      CliWriteZeros(w, int64_t{width} * rows);
      return 0;
    }
    if (type == CORVANE_TYPE_DECIMAL) {
      CliWriteZeros(w, int64_t{rows} * decimalWireWidth(session, v->sqllen));
      return 0;
    }
    if (type == CORVANE_TYPE_VARCHAR) {
      CliWriteZeros(w, multi ? int64_t{rows} * ((int64_t{v->sqllen} + 3) & ~int64_t{1}) : int64_t{v->sqllen} + 2);
      return 0;
    }
    if (type == CORVANE_TYPE_VARBINARY) {
      CliWriteZeros(w, multi ? int64_t{rows} * roundUpTo(int64_t{v->sqllen} + longSize, longSize)
                             : int64_t{v->sqllen} + longSize);
      return 0;
    }
    // Types outside this range, such as 24 and 25, get no zeros here and go on to the switch,
    // which sends the client's bytes.
    if ((type >= 1 && type <= 23) || type == CORVANE_TYPE_QELTIMESTAMP) {
      CliWriteZeros(w, int64_t{rows} * v->sqllen);
      return 0;
    }
  }
  switch (type) {
    case CORVANE_TYPE_SMALLINT: writeNumbers(w, data, rows, 2); break;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_REAL: writeNumbers(w, data, rows, 4); break;
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_BIGINT: writeNumbers(w, data, rows, 8); break;
    case CORVANE_TYPE_DATE:
      // A client date is three 4-byte integers, 12 bytes a row; on the wire they are three 16-bit
      // numbers, 6 bytes. TIME below does the same with single bytes.
      for (int32_t r = 0; r < rows; ++r)
        for (int k = 0; k < 3; ++k) CliWrite16(w, int32At(data, int64_t{r} * 12 + 4 * k));
      break;
    case CORVANE_TYPE_TIME:
      for (int32_t r = 0; r < rows; ++r)
        for (int k = 0; k < 3; ++k) CliWrite8(w, int32At(data, int64_t{r} * 12 + 4 * k));
      break;
    case CORVANE_TYPE_DECIMAL: {
      int32_t textWidth = CliDecimalTextWidth(v->sqllen);
      if (session->ServerType == 4) {
        CliWriteBytesInPlace(w, data, int64_t{rows} * textWidth);
        break;
      }
      for (int32_t r = 0; r < rows; ++r) {
        char text[260];
        // Client rows are textWidth apart, so the text is copied out and given a terminator before
        // the conversion.
        std::memcpy(text, bytesOf(data) + int64_t{r} * textWidth, textWidth);
        text[textWidth] = 0;
        uint8_t packed[130];
        if (CliTextToPacked(text, v->sqllen, packed) < 0) {
          CliWireRefuse(ca, "Invalid DECIMAL value (column %ld, row %ld)", column, r);
          // Six bytes: the five characters of the state and its terminator.
          if (ca) std::memcpy(ca->szSQLState, "22018", 6);
          return kErrText;
        }
        CliWriteBytes(w, packed, CliDecimalPackedWidth(v->sqllen));
      }
      break;
    }
    case CORVANE_TYPE_VARCHAR: {
      // A single row is read at offset 0, so the stride is of no use there.
      int64_t stride = multi ? CliVarRowStride(v->sqllen) : 0;
      for (int32_t r = 0; r < rows; ++r) {
        int32_t len = int32At(data, r * stride);
        if (len < 0 || len > kMaxVarchar || len > v->sqllen) {
          if (multi) {
            CliWireRefuse(ca, "VARCHAR data is too large -- Maximum 4050 (column %ld, row: %ld)", column, r);
          } else {
            CliWireRefuse(ca, "VARCHAR data is too large -- Maximum 4050 (column %ld)", column);
          }
          return kErrText;
        }
        CliWrite16(w, len);
        CliWriteBytes(w, bytesOf(data) + r * stride + 4, len);
        // Pads to the even column width. With sqllen 5 and a text of 3, three zeros follow, and 2
        // + 3 + 3 makes the 8 bytes counted in CliSqldaSize.
        if (multi) CliWriteZeros(w, ((int64_t{v->sqllen} + 1) & ~int64_t{1}) - len);
      }
      break;
    }
    case CORVANE_TYPE_TIMESTAMP: case CORVANE_TYPE_QELTIMESTAMP: {
      bool wide = session->bQELTimestamp != 0;
      // Both client forms start with six 4-byte parts. The fraction at offset 24 has 4 bytes in a
      // TIMESTAMP and 8 in a QELTIMESTAMP.
      int32_t clientSize = type == CORVANE_TYPE_TIMESTAMP ? 28 : 32;
      for (int32_t r = 0; r < rows; ++r) {
        int64_t at = int64_t{r} * clientSize;
        // The wire form is one 16-bit part, five single bytes and a zero byte, followed by a
        // fraction of 4 or 8 bytes.
        CliWrite16(w, int32At(data, at));
        for (int k = 1; k < 6; ++k) CliWrite8(w, int32At(data, at + 4 * k));
        CliWrite8(w, 0);
        int64_t fraction;
        if (type == CORVANE_TYPE_TIMESTAMP) {
          fraction = int32At(data, at + 24);
          // Scales to the finer unit of the wide form: 123 becomes 123000000. The other way
          // divides, so 123456789 becomes 123 and the lower digits are lost.
          if (wide) fraction *= 1000000;
        } else {
          std::memcpy(&fraction, bytesOf(data) + at + 24, 8);
          if (!wide) fraction /= 1000000;
        }
        if (wide) {
          CliWrite64(w, fraction);
        } else {
          CliWrite32(w, fraction);
        }
      }
      break;
    }
    case CORVANE_TYPE_VARBINARY: {
      int64_t stride = multi ? CliVarRowStride(v->sqllen) : 0;
      for (int32_t r = 0; r < rows; ++r) {
        int32_t len = int32At(data, r * stride);
        if (len < 0 || len > kMaxVarbinary || (multi && len > v->sqllen)) {
          if (multi) {
            CliWireRefuse(ca, "VARBINARY data is too large -- Maximum 8MB (column %ld, row %ld)", column, r);
          } else {
            CliWireRefuse(ca, "VARBINARY data is too large -- Maximum 8MB (column %ld)", column);
          }
          return kErrText;
        }
        // The 4-byte client length is widened to LongSize on the wire; the data itself starts 4
        // bytes into the client row.
        CliWriteUnsigned(w, static_cast<uint64_t>(static_cast<int64_t>(len)), longSize);
        CliWriteBytes(w, bytesOf(data) + r * stride + 4, len);
        // Padding goes by the position in the packet. That matches the per-row rounding in
        // CliSqldaSize because the column starts at an aligned position.
        if (multi) CliWriteZeros(w, roundUpTo(w->position, longSize) - w->position);
      }
      break;
    }
    default:
      CliWriteBytesInPlace(w, data, int64_t{rows} * v->sqllen);
      break;
  }
  return 0;
}

}  // namespace

// Writes the head of an area, its entries and then, if the control word asks for them, its values.
// CliSqldaSize must have accepted the same area before, because it also settles the row lengths of
// VARBINARY columns.
int32_t CliPackSqlda(engapica* ca, const CliSession* session, const CliStatement*,
                     const CliQueryValues* request, CliWireWriter* w, int32_t control,
                     const sqlda* area) {
  int32_t command = static_cast<int32_t>(request->Command);
  int32_t rows = areaRows(control, area);
  int32_t n = areaEntries(request, area);
  // These describe commands ask the server for the columns, so the area goes out with a count of 0
  // and blank entries.
  int32_t d = (command == 27 || command == 48 || command == 53) ? 0 : area->sqld;
  int32_t described = d < area->sqln ? d : area->sqln;
  CliWriteZeros(w, 8);
  CliWrite32(w, area->sqlrows);
  CliWrite16(w, n);
  CliWrite16(w, d);
  for (int32_t i = 0; i < n; ++i) {
    if (i < described) {
      const sqlvar* v = &area->sqlvar[i];
      int32_t type = v->sqltype;
      int32_t length = v->sqllen;
      // The length announced for a fixed-width type is its wire width, not the client's sqllen: a
      // DATE is announced with 6.
      int32_t width = fixedWireWidth(session, type);
      if (type == CORVANE_TYPE_NULL) length = 0;
      else if (width > 0) length = width;
      else if (type == CORVANE_TYPE_VARBINARY && session->ProtocolVersion >= 3)
        length = session->ProtocolVersion == 3 ? 0 : kMaxVarbinary;
      // The server is told TIMESTAMP for both types, which share one wire width in a session.
      CliWrite16(w, type == CORVANE_TYPE_QELTIMESTAMP ? CORVANE_TYPE_TIMESTAMP : type);
      if (session->ProtocolVersion >= 3) {
        CliWrite32(w, length);
      } else {
        CliWrite16(w, length);
      }
      // The address means nothing to the server; what travels is whether there is an indicator.
      CliWritePresence(w, v->sqlind);
    } else {
      // Entries beyond the described ones are sent as CHAR of length 0 without an indicator, so
      // the count n written above holds.
      CliWrite16(w, CORVANE_TYPE_CHAR);
      if (session->ProtocolVersion >= 3) {
        CliWrite32(w, 0);
      } else {
        CliWrite16(w, 0);
      }
      CliWritePresence(w, nullptr);
    }
  }
  CliTraceSqlda(ca, request, area, described > 0 ? described : 0, 0);
  if (!(control & CTL_SEND_PTR_DATA)) return 0;
  // The order per column is indicator, alignment, values, as in CliSqldaSize.
  for (int32_t i = 0; i < valueEntries(area); ++i) {
    const sqlvar* v = &area->sqlvar[i];
    if (v->sqltype == CORVANE_TYPE_NULL) continue;
    if (v->sqlind) {
      CliWriterAlign(w);
      if (isMultiRow(control)) {
        for (int32_t r = 0; r < rows; ++r) CliWrite16(w, v->sqlind[r]);
      } else {
        CliWrite16(w, v->sqlind[0]);
        // The null indicator is sent and the value left out, unless the server is to fill the
        // place.
        if (!(control & CTL_RECEIVE_PTR_DATA) && v->sqlind[0] == -1) continue;
      }
    }
    CliWriterAlign(w);
    int32_t result = packValues(ca, session, w, control, v, i, rows);
    if (result < 0) return result;
  }
  return 0;
}

// Builds the packet in session->packet and returns its length, or a negative code. The control
// words must have been set by CliPrepareRequest. QueryID, Retcode and Receipt of the request are
// overwritten.
int32_t CliPackRequest(engapica* ca, CliSession* session, const CliStatement* statement,
                       CliQueryValues* request) {
  CliQueryValues* q = request;
  // Without a statement, or with a negative id, the request goes out as belonging to no query.
  q->QueryID = statement && statement->QueryID >= 0 ? static_cast<uint32_t>(statement->QueryID)
                                                     : ENGAPI_NO_QUERY;
  q->Retcode = -10511;
  q->Receipt = session->ServerReceipt;
  CliTraceQueryValues(ca, "Sending CliQueryValues", q);
  // Has to come before the writing: besides the length it may settle VARBINARY row lengths in the
  // client's data.
  int32_t expected = CliRequestSize(ca, session, statement, q);
  if (expected < 0) return expected;
  // The buffer is not enlarged here, so the caller must have provided room for the whole request.
  if (!session->packet || session->packetSize < expected) {
    CliWireRefuse(ca, "Internal error (invalid pack size)");
    return kErrText;
  }
  session->sendSpanCount = 0;
  // Writing starts behind the header, which is filled in at the end when the length is known.
  CliWireWriter w{session->packet, ENGAPI_HEADER_SIZE, session->packetSize, session->bBigEndian, 0, session};
  bool v3 = session->ProtocolVersion >= 3;
  CliWrite16(&w, 4);
  CliWrite16(&w, q->QueryID);
  CliWrite16(&w, q->QueryID);
  CliWrite16(&w, q->Command);
  // Going through int32_t keeps the sign: an Integer1 of 0xFFFFFFFF is sent as -1 and not as
  // 4294967295 in the 8-byte form.
  int64_t argument = q->bUseLong1 ? q->lLong1 : static_cast<int64_t>(static_cast<int32_t>(q->Integer1));
  if (v3) {
    CliWrite64(&w, argument);
  } else {
    CliWrite32(&w, argument);
  }
  CliWrite32(&w, q->EngineNotices);
  CliWrite16(&w, q->Retcode);
  CliWrite16(&w, q->iInteger2);
  // Pointers are sent as marks of presence; the contents follow after the fixed part.
  CliWritePresence(&w, q->szString1);
  CliWritePresence(&w, q->szString2);
  CliWritePresence(&w, q->szString3);
  CliWritePresence(&w, q->sqlda1);
  CliWritePresence(&w, q->sqlda2);
  // The status block travels in its 720-byte wire form: the size says so.
  const bool statusSent = q->Command == EngApiStatusCmd && sends(q->ControlData1) && q->Data1 && q->cbData1 > 0;
  CliWrite32(&w, statusSent ? static_cast<uint32_t>(kCliStatusWireSize) : q->cbData1);
  CliWrite32(&w, q->cbData2);
  CliWritePresence(&w, q->Data1);
  CliWritePresence(&w, q->Data2);
  // One byte per control word. The order is part of the packet layout.
  for (int32_t control : {q->ControlString1, q->ControlString2, q->ControlString3, q->ControlData1,
                          q->ControlData2, q->ControlSqlda, q->ControlSqlda2})
    CliWrite8(&w, control);
  CliWrite32(&w, q->Receipt);
  CliWrite16(&w, session->LoadFlags);
  CliWriteZeros(&w, 32);

  const char* strings[3] = {q->szString1, q->szString2, q->szString3};
  int32_t controls[3] = {q->ControlString1, q->ControlString2, q->ControlString3};
  static const char* const kLabels[3] = {"szString1: ", "szString2: ", "szString3: "};
  for (int i = 0; i < 3; ++i) {
    if (!sends(controls[i]) || !strings[i]) continue;
    CliWriteBytes(&w, strings[i], static_cast<int64_t>(std::strlen(strings[i])) + 1);
    // The packet gets the string as it is, and the trace gets the masked copy.
    CliTraceStatementText(ca, kLabels[i], strings[i]);
  }
  if (sends(q->ControlData1) && q->Data1 && q->cbData1 > 0) {
    CliWriterAlign(&w);
    if (q->Command == EngApiStatusCmd) {
      // CliPackStatus reads fields at fixed offsets in the client's block, so a shorter block is
      // refused before it is touched.
      if (q->cbData1 < static_cast<uint32_t>(kCliStatusClientSize)) {
        CliWireRefuse(ca, "No data for EngApiStatus");
        return kErrText;
      }
      CliPackStatus(session, q, &w);
    } else if (q->Command == EngApiCatalogCmd) {
      int32_t written = CliPackCatalogInfo(session, static_cast<const CliCatalogInfo*>(q->Data1), &w);
      // The size was measured in CliPrepareRequest. A difference means that the catalog
      // information has changed since then.
      if (static_cast<uint32_t>(written) != q->cbData1) {
        CliWireRefuse(ca, "Internal error (invalid pack size of catalog information)");
        return kErrText;
      }
    } else {
      CliWriteBytes(&w, q->Data1, q->cbData1);
    }
  }
  if (sends(q->ControlData2) && q->Data2 && q->cbData2 > 0) {
    CliWriterAlign(&w);
    CliWriteBytes(&w, q->Data2, q->cbData2);
  }
  // Both areas follow in the order in which CliRequestSize measured them, because their padding
  // depends on it.
  if (sends(q->ControlSqlda) && q->sqlda1) {
    int32_t result = CliPackSqlda(ca, session, statement, q, &w, q->ControlSqlda, q->sqlda1);
    if (result < 0) return result;
  }
  if (sends(q->ControlSqlda2) && q->sqlda2) {
    int32_t result = CliPackSqlda(ca, session, statement, q, &w, q->ControlSqlda2, q->sqlda2);
    if (result < 0) return result;
  }
  // Last check that measuring and writing agree to the byte. A field added to one of the two
  // without the other makes the request fail here, before it gets a header.
  if (w.failed || w.position != expected) {
    CliWireRefuse(ca, "Internal error (invalid pack size)");
    return kErrText;
  }
  CliPackHeader(session, session->packet, w.position);
  CliTraceFile* trace = CliCommTrace();
  // Level 2 shows just this total; the dumps of records, areas and statements start at level 3.
  if (CliTraceIsOnAt(trace, 2)) {
    char line[64];
    std::snprintf(line, sizeof line, "Total data packed: %ld\n\n", static_cast<long>(w.position));
    CliTraceWriteLocked(trace, 2, line);
  }
  return w.position;
}

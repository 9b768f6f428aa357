#include "skarvel/msgcodec.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/protocol/protocol.h"
#include "skarvel/skarvel.h"

namespace {

constexpr uint8_t kRequestBits = CTL_SEND_PTR_DATA | CTL_SEND_NON_PTR;      // 0x18
constexpr uint8_t kReplyBits = CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR;  // 0x03
constexpr uint8_t kBothWays = 27;
constexpr int kApiCommand = 101;
const char kNoFunction[] = "SKARVEL";

// ---- a read position bounded by the packet's end
struct Cursor {
  const uint8_t* base;
  size_t pos, end;
  bool swap;
  bool bad = false;
  bool room(size_t n) {
    if (bad || n > end || pos > end - n) bad = true;
    return !bad;
  }
  uint64_t get(int width) {
    if (!room(static_cast<size_t>(width))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      uint64_t b = base[pos + static_cast<size_t>(swap ? width - 1 - i : i)];
      v |= b << (8 * i);
    }
    pos += static_cast<size_t>(width);
    return v;
  }
  int16_t i16() { return static_cast<int16_t>(get(2)); }
  int32_t i32() { return static_cast<int32_t>(get(4)); }
  int64_t i64() { return static_cast<int64_t>(get(8)); }
  // A NUL-terminated text inside the packet.
  const char* text() {
    if (bad || pos >= end) {
      bad = true;
      return nullptr;
    }
    const void* nul = std::memchr(base + pos, '\0', end - pos);
    if (!nul) {
      bad = true;
      return nullptr;
    }
    const char* t = reinterpret_cast<const char*>(base + pos);
    pos = static_cast<size_t>(static_cast<const uint8_t*>(nul) - base) + 1;
    return t;
  }
  void align(size_t n) {
    size_t p = (pos + n - 1) / n * n;
    if (p > end) bad = true;
    else pos = p;
  }
  const uint8_t* skip(size_t n) {
    if (!room(n)) return nullptr;
    const uint8_t* p = base + pos;
    pos += n;
    return p;
  }
};

// ---- a write position
struct Writer {
  uint8_t* base;
  size_t pos;
  bool swap;
  void put(uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
      base[pos + static_cast<size_t>(swap ? width - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
    pos += static_cast<size_t>(width);
  }
  void bytes(const void* p, size_t n) {
    std::memcpy(base + pos, p, n);
    pos += n;
  }
  void text(const char* t) { bytes(t, std::strlen(t) + 1); }
  void align(size_t n) { pos = (pos + n - 1) / n * n; }
};

void putAt(void* packet, size_t offset, uint64_t v, int width, int swap) {
  Writer w{static_cast<uint8_t*>(packet), offset, swap != 0};
  w.put(v, width);
}

uint64_t getAt(const void* packet, size_t offset, int width, int swap) {
  Cursor c{static_cast<const uint8_t*>(packet), offset, offset + static_cast<size_t>(width), swap != 0};
  return c.get(width);
}

bool replyPart(const QueryValues* qv, int reply) { return reply && qv->iCommand != kApiCommand; }

const char* functionText(const QueryValues* qv) {
  return qv->stApiCA.pszCommandFunction ? qv->stApiCA.pszCommandFunction : kNoFunction;
}

// Bytes of a descriptor value in reply form.
size_t valueSize(int type, int length, const uint8_t* value) {
  if (type == 5 || type == 8) return static_cast<size_t>(((length >> 9) & 127) + 1);
  if (type == 9 || type == 10) return static_cast<size_t>((value[0] | value[1] << 8) + 2);
  return static_cast<size_t>(length);
}

std::atomic<int> applicationCounter{0};

QueryValues blank() {
  QueryValues qv{};
  qv.iStructVersion = 4;
  return qv;
}

uint8_t* build(int* length, const QueryValues& qv, int reply, int swap, int version) {
  *length = 0;
  int size = 0;
  if (MsgPacketSize(&qv, &size, reply, version) < 0) return nullptr;
  auto* p = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(size)));
  if (!p) return nullptr;
  putAt(p, 0, 255, 2, swap);
  putAt(p, 2, static_cast<uint64_t>(size), 4, swap);
  putAt(p, 6, 0, 4, swap);
  MsgPackQv(p, size, &qv, reply, swap, version);
  *length = size;
  return p;
}

void copyCut(char* out, size_t capacity, const char* text) {
  std::snprintf(out, capacity, "%s", text ? text : "");
}

}  // namespace

MsgParam* llAddValueLink(llLink** head, int kind, const char* text, size_t length, int copy) {
  auto* e = static_cast<MsgParam*>(std::malloc(sizeof(MsgParam)));
  if (!e) return nullptr;
  llInitLink(e, sizeof *e);
  e->Kind = kind;
  e->Length = length;
  if (copy) {
    char* owned = static_cast<char*>(std::malloc(length + 1));
    if (!owned) {
      std::free(e);
      return nullptr;
    }
    std::memcpy(owned, text, length);
    owned[length] = '\0';
    llAddLocalPtr2Link(&e->link, owned);
    e->Text = owned;
  } else {
    e->Text = text;
  }
  llAddLink(head, &e->link);
  return e;
}

int MsgDecimalText(const uint8_t* packed, int length, char* out) {
  out[0] = '\0';
  if (length == 0) return 0;
  int precision = (length >> 8) & 0xFF, scale = length & 0xFF;
  if (scale > precision) return -5;
  int sign = packed[precision / 2] & 0x0F;
  if (sign != 12 && sign != 13) return -5;
  std::string digits;
  for (int i = precision % 2 ? 0 : 1; static_cast<int>(digits.size()) < precision; ++i) {
    int nibble = i % 2 ? packed[i / 2] & 0x0F : packed[i / 2] >> 4;
    digits += static_cast<char>('0' + nibble);
  }
  std::string whole = digits.substr(0, static_cast<size_t>(precision - scale));
  size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  std::string text = whole + "." + digits.substr(static_cast<size_t>(precision - scale));
  if (text.back() == '.') text.pop_back();
  if (sign == 13 && text != "0.0") text = "-" + text;
  std::snprintf(out, 70, "%s", text.c_str());
  return 0;
}

int MsgCaptureParams(const void* packet, size_t length, size_t offset, const QueryValues* qv, llLink** params,
                     int version, int swap) {
  if (qv->iCommand != 24 && qv->iCommand != 49) return 0;
  Cursor c{static_cast<const uint8_t*>(packet), offset, length, swap != 0};
  c.skip(8);
  c.get(4);
  int sqln = c.i16(), sqld = c.i16();
  int n = sqln < sqld ? sqln : sqld;
  if (n < 0) n = 0;
  size_t each = version < 3 ? 8 : 10;
  if (c.bad || static_cast<size_t>(n) * each > c.end - c.pos) return kMsgMalformed;
  struct Column {
    int type, length, indicator;
  };
  Column* cols = static_cast<Column*>(std::malloc(sizeof(Column) * static_cast<size_t>(n ? n : 1)));
  if (!cols) return kMsgMalformed;
  for (int i = 0; i < n; ++i) {
    cols[i].type = c.i16();
    cols[i].length = version < 3 ? static_cast<uint16_t>(c.get(2)) : c.i32();
    cols[i].indicator = c.i32();
  }
  bool pci = CvtAllocated && cvt && cvt->PCIFeature;
  for (int i = 0; i < n && !c.bad; ++i) {
    if (qv->byControlSqlda & CTL_SEND_BULK_COLLAPSE_SQLVARS) {
      llAddValueLink(params, 1, "BULK", 4, 0);
      continue;
    }
    c.align(8);
    if (cols[i].indicator) {
      if (c.i16() == -1) {
        llAddValueLink(params, 0, "NULL", 4, 0);
        continue;
      }
    }
    c.align(8);
    int len = cols[i].length;
    char text[80];
    switch (cols[i].type) {
      case 1: std::snprintf(text, sizeof text, "%d", c.i16()); break;
      case 2: std::snprintf(text, sizeof text, "%d", c.i32()); break;
      case 3: {
        uint64_t bits = c.get(8);
        double d;
        std::memcpy(&d, &bits, 8);
        std::snprintf(text, sizeof text, "%f", d);
        break;
      }
      case 15: {
        uint32_t bits = static_cast<uint32_t>(c.get(4));
        float f;
        std::memcpy(&f, &bits, 4);
        std::snprintf(text, sizeof text, "%f", static_cast<double>(f));
        break;
      }
      case 21: std::snprintf(text, sizeof text, "%" PRId64, c.i64()); break;
      case 4: {
        int year = c.i16(), month = static_cast<int>(c.get(1)), day = static_cast<int>(c.get(1));
        std::snprintf(text, sizeof text, "%d-%02d-%02d", year, month, day);
        break;
      }
      case 7: {
        int h = static_cast<int>(c.get(1)), m = static_cast<int>(c.get(1)), s = static_cast<int>(c.get(1));
        std::snprintf(text, sizeof text, "%d:%02d:%02d", h, m, s);
        break;
      }
      case 11: {
        const uint8_t* start = c.base + c.pos;
        if (!c.room(12)) break;
        Cursor t{start, 0, 12, swap != 0};
        int year = t.i16(), mo = static_cast<int>(t.get(1)), d = static_cast<int>(t.get(1)),
            h = static_cast<int>(t.get(1)), mi = static_cast<int>(t.get(1)), s = static_cast<int>(t.get(1));
        t.pos = 8;
        int micro = t.i32();
        c.pos += 12;
        std::snprintf(text, sizeof text, "%d-%02d-%02d-%02d.%02d.%02d.%06d", year, mo, d, h, mi, s, micro);
        break;
      }
      case 6: {
        if (len < 0) len = 0;
        const uint8_t* p = c.skip(static_cast<size_t>(len));
        if (!p) break;
        size_t used = static_cast<size_t>(len);
        while (used && p[used - 1] == ' ') --used;
        if (pci) llAddValueLink(params, 2, "******", 6, 0);
        else llAddValueLink(params, 2, reinterpret_cast<const char*>(p), used, 1);
        continue;
      }
      case 9: {
        int vlen = static_cast<uint16_t>(c.get(2));
        const uint8_t* p = c.skip(static_cast<size_t>(vlen));
        if (!p) break;
        if (pci) llAddValueLink(params, 2, "******", 6, 0);
        else llAddValueLink(params, 2, reinterpret_cast<const char*>(p), static_cast<size_t>(vlen), 1);
        continue;
      }
      case 8: {
        const uint8_t* p = c.skip(static_cast<size_t>(((len >> 9) & 127) + 1));
        if (!p) break;
        char dec[80];
        if (MsgDecimalText(p, len, dec) != 0) dec[0] = '\0';
        llAddValueLink(params, 5, dec, std::strlen(dec), 1);
        continue;
      }
      case 22: {
        if (len < 0) len = 0;
        const uint8_t* p = c.skip(static_cast<size_t>(len));
        if (p) llAddValueLink(params, 10, reinterpret_cast<const char*>(p), static_cast<size_t>(len), 0);
        continue;
      }
      case 23: {
        uint32_t vlen = static_cast<uint32_t>(c.get(4));
        const uint8_t* p = c.skip(vlen);
        if (!p) break;
        size_t shown = len >= 0 && vlen > static_cast<uint32_t>(len) ? static_cast<size_t>(len) : vlen;
        llAddValueLink(params, 10, reinterpret_cast<const char*>(p), shown, 0);
        c.align(4);
        continue;
      }
      default:
        if (len < 0) len = 0;
        c.skip(static_cast<size_t>(len));
        if (!c.bad) llAddValueLink(params, 0, "NULL", 4, 0);
        continue;
    }
    if (c.bad) break;
    int kind = cols[i].type == 1 || cols[i].type == 2 ? 3
               : cols[i].type == 3 || cols[i].type == 15 ? 6
               : cols[i].type == 21 ? 4
               : cols[i].type == 4 ? 7
               : cols[i].type == 7 ? 8
                                   : 9;
    // The fixed kinds move by their declared length.
    int read = cols[i].type == 1 ? 2 : cols[i].type == 2 || cols[i].type == 15 ? 4 : cols[i].type == 7 ? 3
               : cols[i].type == 4 ? 4 : cols[i].type == 11 ? 12 : 8;
    if (len > read) c.skip(static_cast<size_t>(len - read));
    if (c.bad) break;
    llAddValueLink(params, kind, text, std::strlen(text), 1);
  }
  std::free(cols);
  return c.bad ? kMsgMalformed : 0;
}

int MsgUnpackQv(const void* packet, size_t length, QueryValues* qv, MsgHdr* hdr, int reply, llLink** params,
                int swap, int version) {
  const MsgLayout& l = MsgLayoutOf(version);
  *qv = QueryValues{};
  Cursor c{static_cast<const uint8_t*>(packet), 0, length, swap != 0};
  hdr->version = static_cast<uint16_t>(c.get(2));
  hdr->pktsize = static_cast<uint32_t>(c.get(4));
  hdr->msgflags = static_cast<uint32_t>(c.get(4));
  qv->iStructVersion = c.i16();
  qv->iQueryId = c.i16();
  qv->iRealQueryId = c.i16();
  qv->iCommand = c.i16();
  qv->lLong1 = version < 3 ? c.i32() : c.i64();
  qv->engine_notices = c.i32();
  qv->iReturnCode = c.i16();
  qv->iInteger1 = c.i16();
  int32_t present[5];
  for (int32_t& p : present) p = c.i32();
  qv->iData1Size = c.i32();
  qv->iData2Size = c.i32();
  int32_t dataPresent[2] = {c.i32(), c.i32()};
  uint8_t* controls[7] = {&qv->byControlString1, &qv->byControlString2, &qv->byControlString3, &qv->byControlData1,
                          &qv->byControlData2,   &qv->byControlSqlda,   &qv->byControlSqlda2};
  for (uint8_t* b : controls) *b = static_cast<uint8_t>(c.get(1));
  qv->stApiCA.receipt = c.i32();
  qv->stApiCA.sBulkFlag = c.i16();
  if (c.room(32)) {
    for (int i = 0; i < 32; ++i) qv->stApiCA.acFiller[i] = c.base[c.pos + static_cast<size_t>(swap ? 31 - i : i)];
    c.pos += 32;
  }
  if (c.bad || c.pos != static_cast<size_t>(l.variable) || qv->iData1Size < 0 || qv->iData2Size < 0)
    return kMsgMalformed;
  qv->stApiCA.pszPriority = nullptr;
  if (replyPart(qv, reply)) {
    const char* hard = c.text();
    if (hard) copyCut(qv->stApiCA.acHardError, 128, hard);
    qv->stApiCA.sNumber = c.i16();
    qv->stApiCA.sMore = c.i16();
    qv->stApiCA.pszCommandFunction = c.text();
    qv->stApiCA.lCommandFunctionCode = c.i32();
    qv->stApiCA.lRowCount = version == 1 ? c.i32() : c.i64();
    qv->stApiCA.lTransactionActive = c.i32();
  }
  uint8_t mask = reply ? kReplyBits : kRequestBits;
  char** strings[3] = {&qv->pcString1, &qv->pcString2, &qv->pcString3};
  for (int i = 0; i < 3; ++i) {
    if ((*controls[i] & mask) && present[i]) *strings[i] = const_cast<char*>(c.text());
  }
  if (qv->iData1Size != 0 && (qv->iCommand == kApiCommand || (qv->byControlData1 & mask))) {
    c.align(8);
    qv->pvData1 = const_cast<uint8_t*>(c.skip(static_cast<size_t>(qv->iData1Size)));
  }
  if ((qv->byControlData2 & mask) && dataPresent[1] && qv->iData2Size != 0) {
    c.align(8);
    qv->pvData2 = const_cast<uint8_t*>(c.skip(static_cast<size_t>(qv->iData2Size)));
  }
  (void)dataPresent[0];
  if (c.bad) return kMsgMalformed;
  if (qv->byControlSqlda & mask) {
    sqlda* marker = reinterpret_cast<sqlda*>(const_cast<uint8_t*>(c.base + c.pos));
    if (present[4]) qv->pstSqlda2 = marker;
    if (present[3]) {
      qv->pstSqlda = marker;
      if (params && MsgCaptureParams(packet, length, c.pos, qv, params, version, swap) != 0) return kMsgMalformed;
    }
  }
  return 0;
}

int MsgSqldaSize(const QueryValues* qv, sqlda* area, uint8_t control, int* length, int version) {
  (void)qv;
  if (!area || !(control & CTL_SEND_NON_PTR)) return 0;
  int n = area->sqln < area->sqld ? area->sqln : area->sqld;
  if (n < 0) return -1;
  int64_t total = *length + 16 + static_cast<int64_t>(n) * (version < 3 ? 8 : 10);
  if (control & CTL_SEND_PTR_DATA) {
    bool multi = control & CTL_SEND_BULK_COLLAPSE_SQLVARS;
    int rows = multi ? area->sqlabc : 1;
    for (int i = 0; i < n; ++i) {
      sqlvar* v = sqlda_var(area, i);
      for (int r = 0; r < rows; ++r) {
        bool null = false;
        if (v->sqlind) {
          total = (total + 7) / 8 * 8 + 2;
          null = v->sqlind[multi ? r : 0] == -1;
        }
        if (null && !(control & CTL_RECEIVE_PTR_DATA)) continue;
        total = (total + 7) / 8 * 8;
        if ((v->sqltype == 9 || v->sqltype == 10) && !multi && v->sqldata) {
          int current = static_cast<uint8_t>(v->sqldata[0]) | static_cast<uint8_t>(v->sqldata[1]) << 8;
          if (current > v->sqllen) {
            v->sqldata[0] = static_cast<char>(v->sqllen & 0xFF);
            v->sqldata[1] = static_cast<char>(v->sqllen >> 8);
          }
        }
        total += v->sqldata ? static_cast<int64_t>(valueSize(v->sqltype, v->sqllen,
                                                             reinterpret_cast<const uint8_t*>(v->sqldata)))
                            : v->sqllen;
      }
    }
  }
  if (total > INT32_MAX) return -1;
  *length = static_cast<int>(total);
  return 0;
}

void MsgPackSqlda(const QueryValues* qv, const sqlda* area, uint8_t control, int returnCode, uint8_t* packet,
                  size_t* pos, int version, int swap) {
  (void)qv;
  Writer w{packet, *pos, swap != 0};
  char id[8];
  std::memcpy(id, area->sqldaid, 8);
  if (swap)
    for (int i = 0; i < 4; ++i) std::swap(id[i], id[7 - i]);
  w.bytes(id, 8);
  w.put(static_cast<uint32_t>(area->sqlabc), 4);
  w.put(static_cast<uint16_t>(area->sqln), 2);
  w.put(static_cast<uint16_t>(area->sqld), 2);
  int n = area->sqln < area->sqld ? area->sqln : area->sqld;
  for (int i = 0; i < n; ++i) {
    const sqlvar* v = sqlda_var(area, i);
    w.put(static_cast<uint16_t>(v->sqltype), 2);
    w.put(static_cast<uint32_t>(v->sqllen), version < 3 ? 2 : 4);
    w.text(v->sqlname ? v->sqlname : "");
  }
  bool values = (control & CTL_RECEIVE_PTR_DATA) && !((returnCode < 0 || returnCode == 100) && returnCode != -811);
  for (int i = 0; values && i < n; ++i) {
    const sqlvar* v = sqlda_var(area, i);
    if (v->sqlind) {
      w.align(8);
      w.put(static_cast<uint16_t>(v->sqlind[0]), 2);
      if (v->sqlind[0] == -1) continue;
    }
    w.align(8);
    if (v->sqldata)
      w.bytes(v->sqldata, valueSize(v->sqltype, v->sqllen, reinterpret_cast<const uint8_t*>(v->sqldata)));
  }
  *pos = w.pos;
}

int MsgPacketSize(const QueryValues* qv, int* size, int reply, int version) {
  int64_t n = MsgLayoutOf(version).variable;
  if (replyPart(qv, reply)) {
    n += static_cast<int64_t>(std::strlen(qv->stApiCA.acHardError)) + 1 + 4;
    n += static_cast<int64_t>(std::strlen(functionText(qv))) + 1;
    n += 4 + (version == 1 ? 4 : 8) + 4;
  }
  const char* strings[3] = {qv->pcString1, qv->pcString2, qv->pcString3};
  const uint8_t controls[3] = {qv->byControlString1, qv->byControlString2, qv->byControlString3};
  for (int i = 0; i < 3; ++i)
    if ((controls[i] & kRequestBits) && strings[i]) n += static_cast<int64_t>(std::strlen(strings[i])) + 1;
  if ((qv->byControlData1 & kRequestBits) && qv->pvData1 && qv->iData1Size > 0) n = (n + 7) / 8 * 8 + qv->iData1Size;
  if ((qv->byControlData2 & kRequestBits) && qv->pvData2 && qv->iData2Size > 0) n = (n + 7) / 8 * 8 + qv->iData2Size;
  int len = static_cast<int>(n);
  int rc = MsgSqldaSize(qv, qv->pstSqlda, qv->byControlSqlda, &len, version);
  if (rc < 0) return rc;
  rc = MsgSqldaSize(qv, qv->pstSqlda2, qv->byControlSqlda2, &len, version);
  if (rc < 0) return rc;
  *size = len;
  return 0;
}

void MsgPackQv(void* packet, int size, const QueryValues* qv, int reply, int swap, int version) {
  uint8_t* p = static_cast<uint8_t*>(packet);
  putAt(p, 2, static_cast<uint64_t>(size - 10), 4, swap);
  Writer w{p, 10, swap != 0};
  w.put(static_cast<uint16_t>(qv->iStructVersion), 2);
  w.put(static_cast<uint16_t>(qv->iQueryId), 2);
  w.put(static_cast<uint16_t>(qv->iRealQueryId), 2);
  w.put(static_cast<uint16_t>(qv->iCommand), 2);
  w.put(static_cast<uint64_t>(qv->lLong1), version < 3 ? 4 : 8);
  w.put(static_cast<uint32_t>(qv->engine_notices), 4);
  w.put(static_cast<uint16_t>(qv->iReturnCode), 2);
  w.put(static_cast<uint16_t>(qv->iInteger1), 2);
  const void* present[5] = {qv->pcString1, qv->pcString2, qv->pcString3, qv->pstSqlda, qv->pstSqlda2};
  for (const void* x : present) w.put(x ? 0xFFFFFFFFu : 0u, 4);
  w.put(static_cast<uint32_t>(qv->iData1Size), 4);
  w.put(static_cast<uint32_t>(qv->iData2Size), 4);
  w.put(qv->pvData1 ? 0xFFFFFFFFu : 0u, 4);
  w.put(qv->pvData2 ? 0xFFFFFFFFu : 0u, 4);
  for (uint8_t b : {qv->byControlString1, qv->byControlString2, qv->byControlString3, qv->byControlData1,
                    qv->byControlData2, qv->byControlSqlda, qv->byControlSqlda2})
    w.put(b, 1);
  w.put(static_cast<uint32_t>(qv->stApiCA.receipt), 4);
  w.put(static_cast<uint16_t>(qv->stApiCA.sBulkFlag), 2);
  for (int i = 0; i < 32; ++i) p[w.pos + static_cast<size_t>(i)] = qv->stApiCA.acFiller[swap ? 31 - i : i];
  w.pos += 32;
  if (replyPart(qv, reply)) {
    w.text(qv->stApiCA.acHardError);
    w.put(static_cast<uint16_t>(qv->stApiCA.sNumber), 2);
    w.put(static_cast<uint16_t>(qv->stApiCA.sMore), 2);
    w.text(functionText(qv));
    w.put(static_cast<uint32_t>(qv->stApiCA.lCommandFunctionCode), 4);
    w.put(static_cast<uint64_t>(qv->stApiCA.lRowCount), version == 1 ? 4 : 8);
    w.put(static_cast<uint32_t>(qv->stApiCA.lTransactionActive), 4);
  }
  const char* strings[3] = {qv->pcString1, qv->pcString2, qv->pcString3};
  const uint8_t controls[3] = {qv->byControlString1, qv->byControlString2, qv->byControlString3};
  for (int i = 0; i < 3; ++i)
    if ((controls[i] & kRequestBits) && strings[i]) w.text(strings[i]);
  if ((qv->byControlData1 & kRequestBits) && qv->pvData1 && qv->iData1Size > 0) {
    w.align(8);
    w.bytes(qv->pvData1, static_cast<size_t>(qv->iData1Size));
  }
  if ((qv->byControlData2 & kRequestBits) && qv->pvData2 && qv->iData2Size > 0) {
    w.align(8);
    w.bytes(qv->pvData2, static_cast<size_t>(qv->iData2Size));
  }
  size_t pos = w.pos;
  if (qv->pstSqlda && (qv->byControlSqlda & kReplyBits))
    MsgPackSqlda(qv, qv->pstSqlda, qv->byControlSqlda, qv->iReturnCode, p, &pos, version, swap);
  if (qv->pstSqlda2 && (qv->byControlSqlda2 & kReplyBits))
    MsgPackSqlda(qv, qv->pstSqlda2, qv->byControlSqlda2, qv->iReturnCode, p, &pos, version, swap);
}

uint8_t* MsgBuildServerError(int* length, const QueryValues* client, const char* text, int error, int swap,
                             int version) {
  QueryValues qv = *client;
  qv.iReturnCode = -12000 - error;
  copyCut(qv.stApiCA.acHardError, 128, text);
  qv.pcString1 = qv.pcString2 = qv.pcString3 = nullptr;
  qv.pvData1 = qv.pvData2 = nullptr;
  qv.pstSqlda = qv.pstSqlda2 = nullptr;
  qv.iData1Size = qv.iData2Size = 0;
  qv.stApiCA.pszPriority = nullptr;
  qv.stApiCA.pszCommandFunction = nullptr;
  qv.byControlString1 = qv.byControlString2 = qv.byControlString3 = 0;
  qv.byControlData1 = qv.byControlData2 = qv.byControlSqlda = qv.byControlSqlda2 = 0;
  return build(length, qv, 1, swap, version);
}

uint8_t* MsgBuildApi(int* length, const void* data1, int size1, int64_t long1, int returnCode, const void* data2,
                     int size2, const char* string1, int swap, int version) {
  QueryValues qv = blank();
  qv.iCommand = kApiCommand;
  qv.lLong1 = long1;
  qv.iReturnCode = returnCode;
  if (string1) {
    qv.pcString1 = const_cast<char*>(string1);
    qv.byControlString1 = kBothWays;
  }
  qv.pvData1 = const_cast<void*>(data1);
  qv.iData1Size = size1;
  qv.byControlData1 = kBothWays;
  if (data2 && size2 > 0) {
    qv.pvData2 = const_cast<void*>(data2);
    qv.iData2Size = size2;
    qv.byControlData2 = kBothWays;
  }
  return build(length, qv, 0, swap, version);
}

uint8_t* MsgBuildServerRetOk(int* length, const QueryValues* client, int returnCode, const char* hardError,
                             const char* filler, int swap, int version) {
  QueryValues qv = blank();
  qv.iCommand = 23;
  qv.iQueryId = client->iQueryId;
  qv.iRealQueryId = returnCode;
  qv.iReturnCode = returnCode;
  qv.engine_notices = returnCode == 10040 ? 16 : 0;
  qv.stApiCA.receipt = client->stApiCA.receipt;
  qv.stApiCA.sBulkFlag = client->stApiCA.sBulkFlag;
  if (hardError) copyCut(qv.stApiCA.acHardError, 128, hardError);
  if (filler) copyCut(reinterpret_cast<char*>(qv.stApiCA.acFiller), 32, filler);
  return build(length, qv, 1, swap, version);
}

uint8_t* MsgBuildSqlStatesRequest(int* length, const QueryValues* client, int swap, int version) {
  QueryValues qv = blank();
  qv.iCommand = 18;
  qv.iQueryId = qv.iRealQueryId = 10001;
  qv.iReturnCode = -10201;
  qv.stApiCA.receipt = client->stApiCA.receipt;
  qv.stApiCA.sBulkFlag = client->stApiCA.sBulkFlag;
  qv.byControlData1 = 7;
  qv.iData1Size = 0;
  return build(length, qv, 0, swap, version);
}

uint8_t* MsgBuildApiLogin(int* length, int notices, const char* user, const void* password, int passwordSize,
                          const char* database, const char* applicationId, const char* data1, int swap, int version) {
  QueryValues qv = blank();
  qv.iCommand = 55;
  qv.iQueryId = qv.iRealQueryId = 10000;
  qv.iReturnCode = -10206;
  qv.engine_notices = notices;
  char id[32];
  if (!applicationId) {
    std::snprintf(id, sizeof id, "SKARVELIN_ID%06d", applicationCounter.fetch_add(1));
    applicationId = id;
  }
  qv.pcString1 = const_cast<char*>(database ? database : "");
  qv.pcString2 = const_cast<char*>(user ? user : "");
  qv.pcString3 = const_cast<char*>(applicationId);
  static const uint8_t noPassword[128] = {};
  if (data1) {
    qv.pvData1 = const_cast<char*>(data1);
    qv.iData1Size = static_cast<int>(std::strlen(data1)) + 1;
  }
  qv.pvData2 = const_cast<void*>(password ? password : noPassword);
  qv.iData2Size = password ? passwordSize : 128;
  qv.byControlString1 = qv.byControlString2 = qv.byControlString3 = kRequestBits;
  qv.byControlData1 = qv.byControlData2 = kRequestBits;
  qv.stApiCA.pszCommandFunction = "ENG_API_LOGIN";
  return build(length, qv, 0, swap, version);
}

uint8_t* MsgBuildExecCommand(int* length, const char* sql, const QueryValues* previous, int swap, int version) {
  QueryValues qv = blank();
  qv.iCommand = 23;
  qv.iQueryId = qv.iRealQueryId = 10001;
  qv.iReturnCode = -10201;
  qv.pcString1 = const_cast<char*>(sql);
  qv.byControlString1 = kRequestBits;
  qv.stApiCA.receipt = previous->stApiCA.receipt;
  qv.stApiCA.sBulkFlag = previous->stApiCA.sBulkFlag;
  return build(length, qv, 0, swap, version);
}

uint8_t* MsgBuildApiCancel(int* length, int receipt, int queryId, int swap, int version) {
  QueryValues qv = blank();
  qv.iCommand = 57;
  qv.iQueryId = qv.iRealQueryId = 10000;
  qv.iReturnCode = -10206;
  qv.lLong1 = receipt;
  qv.stApiCA.receipt = receipt;
  qv.iInteger1 = queryId;
  return build(length, qv, 0, swap, version);
}

char* MsgFormatDiagnostics(const void* record, size_t length, int swap) {
  Cursor c{static_cast<const uint8_t*>(record), 0, length, swap != 0};
  c.get(2);
  c.skip(6);
  const char* t[14];
  for (const char*& s : t) s = c.text();
  c.get(4);
  const char* parameter = c.text();
  const char* database = c.text();
  if (c.bad) return nullptr;
  enum { CS, CN, DS, DN, TS, TN, AU, SN, TB, CO, CU, RS, RN, MT };
  std::string d;
  auto qualified = [&](const char* label, const char* q, const char* n) {
    if (*q) d += std::string("-- ") + label + q;
    if (*n) d += std::string(".") + n;
  };
  qualified("Constraint: ", t[CS], t[CN]);
  qualified("Domain: ", t[DS], t[DN]);
  qualified("Trigger: ", t[TS], t[TN]);
  if (*t[AU]) d += std::string("-- Authorization") + t[AU];
  if (*t[TB]) {
    d += "-- Table: ";
    if (*t[SN]) d += t[SN];
    d += std::string(".") + t[TB];
  } else if (*t[SN]) {
    d += std::string("-- Schema: ") + t[SN];
  }
  if (*t[CO]) d += std::string("-- Column: ") + t[CO];
  if (*t[CU]) d += std::string("-- Cursor:") + t[CU];
  qualified("Routine: ", t[RS], t[RN]);
  if (*parameter) d += std::string("-- Parameter: ") + parameter;
  if (*database) d += std::string("-- Database: ") + database;
  size_t size = std::strlen(t[MT]) + d.size() + 5;
  char* out = static_cast<char*>(std::malloc(size));
  if (out) std::snprintf(out, size, "%s %s", t[MT], d.c_str());
  return out;
}

void MsgPatchReceipt(void* packet, int receipt, int version, int swap) {
  putAt(packet, static_cast<size_t>(MsgLayoutOf(version).receipt), static_cast<uint32_t>(receipt), 4, swap);
}
void MsgPatchLong1(void* packet, int64_t value, int version, int swap) {
  putAt(packet, 18, static_cast<uint64_t>(value), version < 3 ? 4 : 8, swap);
}
void MsgPatchReturnCode(void* packet, int value, int version, int swap) {
  putAt(packet, static_cast<size_t>(MsgLayoutOf(version).returnCode), static_cast<uint16_t>(value), 2, swap);
}
void MsgPatchRealQueryId(void* packet, int value, int swap) { putAt(packet, 14, static_cast<uint16_t>(value), 2, swap); }
void MsgPatchCommand(void* packet, int value, int swap) { putAt(packet, 16, static_cast<uint16_t>(value), 2, swap); }
int MsgHdrPacketSize(const void* packet, int swap) { return static_cast<int>(getAt(packet, 2, 4, swap)) + 10; }
uint32_t MsgHdrFlags(const void* packet, int swap) { return static_cast<uint32_t>(getAt(packet, 6, 4, swap)); }

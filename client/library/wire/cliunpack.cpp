// Reply unpacking: the reply packet back into the request record, its data
// blocks and the caller's descriptor areas. The reply comes from outside:
// every read stays inside the received packet and every write inside the
// room the request offered, whatever the reply's sizes and counts say.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/library/wire/cliwire.h"
#include "client/library/wire/cliwireio.h"

namespace {

// Returned when the reply is refused with a message text, as opposed to kErrMemory, and kErrLink,
// which is recognised in the reply's own Retcode.
constexpr int32_t kCliunpackErrText = -10000;
constexpr int32_t kErrMemory = -10001;
constexpr int32_t kErrLink = -10511;

// The common exit for a malformed reply: it records the text and returns a negative code that
// callers can pass straight on.
int32_t invalidSize(engapica* ca) {
  CliWireRefuse(ca, "Internal error (invalid unpack size)");
  return kCliunpackErrText;
}

// Copies up to the first NUL, `max` characters or room - 1, whichever comes first, and terminates.
// The source needs no terminator within `max`; a null source gives an empty string. `room` must be
// at least 1.
void copyText(char* out, int32_t room, const char* text, int32_t max) {
  int32_t n = 0;
  if (text) {
    while (n < max && n < room - 1 && text[n]) ++n;
    std::memcpy(out, text, n);
  }
  out[n] = 0;
}

// Replies to these commands rewrite the caller's descriptor entries; for the others CliUnpackSqlda
// skips the descriptions and keeps the caller's types.
bool isDescribe(int32_t command) {
  switch (command) {
    case 27: case 38: case 48: case 50: case 51: case 52: case 53: return true;
    default: return false;
  }
}

// Bytes of one row of a type in the caller's area; -1 when unusable.
int64_t clientRowSize(int32_t type, int32_t sqllen) {
  // A nonzero fixed size settles it; zero means the size depends on the type or on sqllen.
  if (int32_t fixed = CliFixedElementSize(type)) return fixed;
  switch (type) {
    case CORVANE_TYPE_NULL: return 0;
    case CORVANE_TYPE_DECIMAL: return CliDecimalTextWidth(sqllen);
    case CORVANE_TYPE_VARCHAR: case CORVANE_TYPE_VARBINARY:
      return sqllen < 0 ? -1 : CliVarRowStride(sqllen);
    default: return sqllen < 0 ? -1 : sqllen;
  }
}

}  // namespace

// Unlike clientRowSize, which takes sqllen as the size of a type it does not know, this refuses
// types outside the list with -1.
int64_t CliRowElementSize(int32_t type, int32_t sqllen) {
  switch (type) {
    case CORVANE_TYPE_NULL: case CORVANE_TYPE_SMALLINT: case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_DOUBLE:
    case CORVANE_TYPE_DATE: case CORVANE_TYPE_CHAR: case CORVANE_TYPE_TIME: case CORVANE_TYPE_DECIMAL:
    case CORVANE_TYPE_VARCHAR: case CORVANE_TYPE_TIMESTAMP: case CORVANE_TYPE_REAL: case CORVANE_TYPE_BIGINT:
    case CORVANE_TYPE_VARBINARY: case CORVANE_TYPE_BLOB: case CORVANE_TYPE_CLOB: case CORVANE_TYPE_UDCLOB:
    case CORVANE_TYPE_QELTIMESTAMP:
      return clientRowSize(type, sqllen);
    default:
      return -1;
  }
}

namespace {

// What the caller's entry could hold before the reply described it anew.
struct EntryRoom {
  // Rows offered times row size, taken with the type and length the caller had set; 0 when that
  // type was unusable.
  int64_t data;  // bytes of sqldata
  int32_t hasData;
};

uint8_t* cliunpackBytesOf(void* p) { return static_cast<uint8_t*>(p); }
// memcpy because the caller's area need not be aligned for an int32_t.
void setInt32(void* base, int64_t offset, int32_t v) { std::memcpy(cliunpackBytesOf(base) + offset, &v, 4); }

// Fields of a block whose bounds were checked once; `swap` when the reply's
// byte order is not the host's.
inline uint16_t u16At(const uint8_t* p, bool swap) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return swap ? __builtin_bswap16(v) : v;
}
inline uint32_t u32At(const uint8_t* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? __builtin_bswap32(v) : v;
}
inline uint64_t u64At(const uint8_t* p, bool swap) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return swap ? __builtin_bswap64(v) : v;
}
// True when exactly one side is big-endian. A big-endian reply on a little-endian host swaps; two
// big-endian sides do not.
bool swapsBytes(const CliWireReader* r) { return (r->bigEndian != 0) != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__); }

// The element reader is a template argument, so each width gets its own loop with the swap built
// in. Values go through memcpy because neither side need be aligned.
template <typename T, T (*at)(const uint8_t*, bool)>
void swapEach(uint8_t* out, const uint8_t* p, int32_t rows) {
  for (int32_t i = 0; i < rows; ++i) {
    T v = at(p + int64_t{i} * sizeof(T), true);
    std::memcpy(out + int64_t{i} * sizeof(T), &v, sizeof(T));
  }
}

// One bounds check covers the whole run of rows. When it fails the area stays untouched, and
// readValues learns of it from r->failed. Widths are 2, 4 or 8; the swapped path writes nothing
// for others.
void readNumbers(CliWireReader* r, void* data, int32_t rows, int32_t width) {
  const uint8_t* p = CliReadBytes(r, int64_t{rows} * width);
  if (!p) return;
  if (!swapsBytes(r)) {
    std::memcpy(data, p, static_cast<size_t>(rows) * width);
    return;
  }
  if (width == 2) swapEach<uint16_t, u16At>(cliunpackBytesOf(data), p, rows);
  if (width == 4) swapEach<uint32_t, u32At>(cliunpackBytesOf(data), p, rows);
  if (width == 8) swapEach<uint64_t, u64At>(cliunpackBytesOf(data), p, rows);
}

// Splits "a\"b\"c" into up to `count` fields of 129 bytes.
void splitQuoted(const char* text, char* const* fields, int32_t count) {
  // Emptied first, so fields the text does not reach come out as empty strings. With five fields,
  // T"C gives "T", "C" and three empty ones.
  for (int32_t k = 0; k < count; ++k) fields[k][0] = 0;
  int32_t k = 0;
  const char* start = text;
  for (const char* c = text;; ++c) {
    if (*c == '"' || *c == 0) {
      // Fields past `count` are dropped, and longer ones are cut to 128 characters plus
      // terminator.
      if (k < count) copyText(fields[k], 129, start, static_cast<int32_t>(c - start) < 128 ? static_cast<int32_t>(c - start) : 128);
      ++k;
      if (*c == 0) break;
      start = c + 1;
    }
  }
}

// Rewrites the entries from one of two reply forms, then normalises lengths and names. Entries
// must be sized by area->sqln; n is the number of records in the plain form. It runs after
// CliUnpackSqlda has measured the caller's room, because the old types and lengths are lost here.
int32_t describeEntries(CliSession* session, const CliQueryValues* request, CliWireReader* r,
                        sqlda* area, int32_t sqldReceived, int32_t n) {
  bool v3 = session->ProtocolVersion >= 3;
  int32_t sqln = area->sqln > 0 ? area->sqln : 0;
  // All entries are wiped, including those the reply does not fill, so the flags below can be
  // or-ed in. The caller's two pointers are kept because the values are written through them
  // later.
  for (int32_t i = 0; i < sqln; ++i) {
    sqlvar* v = &area->sqlvar[i];
    int32_t* ind = v->sqlind;
    void* data = v->sqldata;
    std::memset(v, 0, sizeof *v);
    v->sqlind = ind;
    v->sqldata = data;
  }
  if (request->Command != EngApiDCDescribeCmd) {
    for (int32_t i = 0; i < n; ++i) {
      sqlvar* v = &area->sqlvar[i];
      // Before protocol 3 a record has a 16-bit type and a signed 16-bit length, without flags.
      if (!v3) {
        v->sqltype = static_cast<int32_t>(CliReadU16(r));
        v->sqllen = CliRead16(r);
      } else {
        uint32_t flags = CliReadU16(r);
        v->sqltype = static_cast<int32_t>(CliReadU16(r));
        v->sqllen = static_cast<int32_t>(CliRead32(r));
        // The bits differ from the describe form below: nullable is 0x02 here and 0x01 there.
        if (flags & 0x02) v->sqlflags |= NULLABLE;
        if (flags & 0x04) v->sqlflags |= UPDATABLE;
        if (flags & 0x10) v->sqlflags |= SEARCHABLE;
        if (flags & 0x01) v->sqlflags |= REFERENCE;
        if (flags & 0x08) v->sqlflags |= HASDEFAULT;
      }
      const char* name = CliReadText(r);
      if (!name) return -1;
      copyText(v->sqlname, 129, name, 128);
    }
  } else {
    int32_t columns = sqldReceived < sqln ? sqldReceived : sqln;
    // Every received record is read, even when the caller has fewer entries, since what follows in
    // the packet starts after the last one. Records up to sqln describe columns; later ones
    // describe domains that columns refer to.
    for (int32_t j = 0; j < sqldReceived; ++j) {
      uint32_t flags = CliReadU16(r);
      uint32_t second = CliReadU16(r);
      uint32_t third = CliRead32(r);
      const char* text = CliReadText(r);
      if (!text) return -1;
      if (j < sqln) {
        sqlvar* v = &area->sqlvar[j];
        v->sqltype = static_cast<int32_t>(second);
        v->sqllen = static_cast<int32_t>(third);
        char* fields[5] = {v->sqlname, v->sqlcolumn, v->sqltable, v->sqlschema, v->sqlcatalog};
        splitQuoted(text, fields, 5);
        if (flags & 0x01) v->sqlflags |= NULLABLE;
        if (flags & 0x02) v->sqlflags |= UPDATABLE;
        if (flags & 0x04) v->sqlflags |= SEARCHABLE;
        // Holds the index of the column's domain record until that record arrives. With sqln 4 and
        // flags 0x0B the column is nullable and updatable, and 0x0B >> 3 is 1, so it waits for
        // record 5.
        v->sqlcollation = sqln + static_cast<int32_t>(flags >> 3);
        // A schema received without its catalog is taken to be in the session's catalog.
        if (v->sqlschema[0] && !v->sqlcatalog[0]) copyText(v->sqlcatalog, 129, session->szCatalog, 128);
        continue;
      }
      char name[129], schema[129];
      char* fields[2] = {name, schema};
      // In a domain record the text holds name and schema, the third number is the domain id, and
      // `second` is not used.
      splitQuoted(text, fields, 2);
      for (int32_t c = 0; c < columns; ++c) {
        sqlvar* v = &area->sqlvar[c];
        // A nonzero id marks a column as resolved. Without that test, its real collation number
        // could be mistaken for the index of a later record.
        if (v->sqldomainid != 0 || v->sqlcollation != j) continue;
        v->sqldomainid = static_cast<int32_t>(third);
        int32_t collation = static_cast<int32_t>(flags >> 1);
        // The flags have 16 bits, so the shifted value reaches 32767 at most, and that one value
        // becomes -1.
        v->sqlcollation = collation > 32766 ? -1 : collation;
        copyText(v->sqldomain, 129, name, 128);
        copyText(v->sqldomainschema, 129, schema, 128);
        // The first match wins: type 23 gets 2 even with collation 2270, and the collation
        // outranks the flag bit and the BIGINT case after it.
        if (v->sqltype == 23 || v->sqltype == 24) {
          v->sqldomaintype = 2;
        } else if (v->sqltype == 25 || v->sqltype == 26) {
          v->sqldomaintype = 6;
        } else if (v->sqlcollation == 2270) {
          v->sqldomaintype = 5;
        } else if (!(flags & 0x01)) {
          v->sqldomaintype = 1;
        } else if (v->sqltype == CORVANE_TYPE_BIGINT) {
          v->sqldomaintype = 3;
          v->sqlflags |= QUASIBINARY | NATURAL;
        } else {
          v->sqldomaintype = 4;
          v->sqlflags |= QUASIBINARY;
        }
      }
    }
    // The received count includes domain records; sqld is to count columns. With sqln 4 and 6
    // records it becomes 4.
    if (area->sqld > sqln) area->sqld = sqln;
    n = sqln;
  }
  for (int32_t i = 0; i < n; ++i) {
    sqlvar* v = &area->sqlvar[i];
    // sqllen becomes the size in the caller's area for fixed types, whatever the reply said. Types
    // in the list with an empty case keep the received length, and unlisted ones get 0.
    switch (v->sqltype) {
      case 0: v->sqllen = 0; break;
      case 1: v->sqllen = 2; break;
      case 2: case 15: v->sqllen = 4; break;
      case 3: case 21: v->sqllen = 8; break;
      case 4: case 7: v->sqllen = 12; break;
      case 6: case 8: case 9: case 24: case 25: case 26: break;
      case 11:
        // The wide form needs 32 bytes, six 32-bit fields and a 64-bit fraction, against 28 with a
        // 32-bit fraction. readValues checks the larger size against the room measured earlier.
        if (session->bQELTimestamp) {
          v->sqltype = CORVANE_TYPE_QELTIMESTAMP;
          v->sqllen = 32;
        } else {
          v->sqllen = 28;
        }
        break;
      case 23:
        if (v->sqllen == 0) v->sqllen = 8388608;
        break;
      default: v->sqllen = 0; break;
    }
    for (char* text : {v->sqlcatalog, v->sqldomain, v->sqlschema, v->sqltable, v->sqlcolumn, v->sqlname})
      CliTrimTrailingBlanks(text, static_cast<int32_t>(std::strlen(text)));
    // A nameless column gets its position counted from one, so the first is called "1".
    if (!v->sqlname[0]) std::snprintf(v->sqlname, sizeof v->sqlname, "%ld", static_cast<long>(i + 1));
  }
  return r->failed ? -1 : 0;
}

// The values of one variable; -1 when the reply does not fit.
int32_t readValues(engapica* ca, CliSession* session, const CliQueryValues* request, CliWireReader* r,
                   int32_t control, sqlvar* v, int32_t column, int32_t rows, const EntryRoom& room) {
  // Returns 0, -1 when the reply does not fit, or -2 when the refusal text is already recorded and
  // must not be replaced.
  bool multi = (control & CTL_SEND_BULK_COLLAPSE_SQLVARS) != 0;
  int32_t type = v->sqltype;
  // Such a column has no bytes in the reply, neither indicators nor values.
  if (type == CORVANE_TYPE_NULL) {
    if (v->sqlind)
      for (int32_t k = 0; k < rows; ++k) v->sqlind[k] = -1;
    return 0;
  }
  if (rows <= 0) return 0;
  // Indicators are read only if the caller supplied an indicator array, so that pointer decides
  // how the packet is parsed.
  if (v->sqlind) {
    CliReaderAlign(r);
    if (!multi) {
      int32_t indicator = CliRead16(r);
      if (r->failed) return -1;
      // A single null value ends here, before the alignment, because no value bytes follow it.
      if (indicator == -1) {
        v->sqlind[0] = -1;
        return 0;
      }
      v->sqlind[0] = 0;
    } else {
      // In bulk form the indicators of all rows stand together ahead of the values, and null rows
      // still occupy their place among the values.
      const uint8_t* p = CliReadBytes(r, int64_t{rows} * 2);
      if (!p) return -1;
      bool swap = swapsBytes(r);
      for (int32_t k = 0; k < rows; ++k) v->sqlind[k] = static_cast<int16_t>(u16At(p + 2 * k, swap));
    }
  }
  CliReaderAlign(r);
  int64_t rowSize = clientRowSize(type, v->sqllen);
  // The size uses the type as now described, the room the one offered. An area for 10 rows of 28
  // bytes holds 280; retyped to 32 bytes it would need 320 and is refused. The product is 64-bit,
  // so large counts do not wrap.
  if (rowSize < 0 || (rows > 0 && (!room.hasData || rowSize * rows > room.data))) return -1;
  void* data = v->sqldata;
  auto isNull = [&](int32_t k) { return multi && v->sqlind && v->sqlind[k] == -1; };
  switch (type) {
    case CORVANE_TYPE_SMALLINT: readNumbers(r, data, rows, 2); break;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_REAL: readNumbers(r, data, rows, 4); break;
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_BIGINT: readNumbers(r, data, rows, 8); break;
    case CORVANE_TYPE_DATE: case CORVANE_TYPE_TIME: {
      // Three signed 16-bit fields of a date, three bytes of a time.
      bool date = type == CORVANE_TYPE_DATE;
      int32_t width = date ? 2 : 1;
      // A date row takes 6 bytes and a time row 3, and each becomes three 32-bit fields, 12 bytes
      // in the caller's area.
      const uint8_t* p = CliReadBytes(r, int64_t{rows} * 3 * width);
      if (!p) return -1;
      bool swap = swapsBytes(r);
      for (int32_t k = 0; k < rows; ++k, p += 3 * width) {
        int32_t fields[3];
        for (int f = 0; f < 3; ++f) fields[f] = date ? static_cast<int16_t>(u16At(p + 2 * f, swap)) : p[f];
        std::memcpy(cliunpackBytesOf(data) + int64_t{k} * 12, fields, 12);
      }
      break;
    }
    case CORVANE_TYPE_CHAR: {
      int32_t len = v->sqllen;
      for (int32_t k = 0; k < rows; ++k) {
        const uint8_t* p = CliReadBytes(r, len);
        if (!p) return -1;
        uint8_t* out = cliunpackBytesOf(data) + int64_t{k} * len;
        // This command gets the raw bytes, without the blank filling applied to the others.
        if (request->Command == EngApiDCValuesCmd) {
          // Null rows, and values starting with byte 6 that the session cannot decrypt, are shown
          // as blanks. Their bytes have been read already, so the next row starts in the right
          // place.
          std::memcpy(out, p, len);
        } else if (isNull(k) || (len > 0 && p[0] == 6 && !session->bDecryption)) {
          std::memset(out, ' ', len);
        } else {
          std::memcpy(out, p, len);
          const void* nul = std::memchr(out, 0, len);
          if (nul) {
            // Everything from the first NUL on becomes blanks: six bytes "AB", NUL, "xyz" end as
            // "AB" and four blanks.
            int64_t at = static_cast<const uint8_t*>(nul) - out;
            std::memset(out + at, ' ', len - at);
          }
        }
      }
      break;
    }
    case CORVANE_TYPE_DECIMAL: {
      int32_t textWidth = CliDecimalTextWidth(v->sqllen);
      // Server type 4 sends decimals as text, others packed. The text form is packed first, so
      // both leave through the same conversion.
      bool textForm = session->ServerType == 4;
      int32_t wireWidth = textForm ? textWidth : CliDecimalPackedWidth(v->sqllen);
      for (int32_t k = 0; k < rows; ++k) {
        const uint8_t* p = CliReadBytes(r, wireWidth);
        if (!p) return -1;
        // The row's bytes are consumed but the caller's area keeps its old content; the indicator
        // alone reports the null.
        if (isNull(k)) continue;
        uint8_t packed[130];
        const uint8_t* value = p;  // the packed form is read where it stands
        if (textForm) {
          char text[260];
          std::memcpy(text, p, textWidth);
          text[textWidth] = 0;
          if (CliTextToPacked(text, v->sqllen, packed) < 0) {
            CliWireRefuse(ca, "Invalid DECIMAL value (column %ld, row %ld)", column, k);
            // Five characters of SQLSTATE and the terminator.
            if (ca) std::memcpy(ca->szSQLState, "22018", 6);
            return -2;
          }
          value = packed;
        }
        char text[264];
        // A packed value that cannot be converted yields an empty text, not a refusal.
        if (CliPackedToText(value, v->sqllen, text) < 0) text[0] = 0;
        uint8_t* out = cliunpackBytesOf(data) + int64_t{k} * textWidth;
        // A text that fills the whole width is stored without a terminator; a shorter one is
        // filled up with zeros.
        size_t n = strnlen(text, textWidth);
        std::memcpy(out, text, n);
        std::memset(out + n, 0, textWidth - n);
      }
      break;
    }
    case CORVANE_TYPE_VARCHAR: {
      int64_t stride = CliVarRowStride(v->sqllen);
      // In bulk replies up to protocol 3 each value occupies its full declared length, rounded up
      // to even: sqllen 5 takes 6 bytes, sqllen 6 also 6. Otherwise just the bytes in use follow
      // the length.
      bool padded = multi && session->ProtocolVersion <= 3;
      int64_t padTo = (int64_t{v->sqllen} + 1) & ~int64_t{1};
      for (int32_t k = 0; k < rows; ++k) {
        uint8_t* out = cliunpackBytesOf(data) + k * stride;
        if (isNull(k)) {
          std::memset(out, 0, stride);
          // Even a null row has its 16-bit length, plus the padding in the padded form, and both
          // must be stepped over.
          if (!CliReadBytes(r, padded ? 2 + padTo : 2)) return -1;
          continue;
        }
        int32_t len = CliRead16(r);
        // The length is a signed 16-bit number, so one above 32767 shows up negative and is
        // refused too.
        if (len < 0 || len > v->sqllen) return -1;
        const uint8_t* p = CliReadBytes(r, padded ? padTo : len);
        if (!p) return -1;
        // An encrypted value the session cannot read arrives empty.
        int32_t kept = len >= 1 && p[0] == 6 && !session->bDecryption ? 0 : len;
        // Each row is stored as a 32-bit length, the bytes, and zeros up to the stride, so nothing
        // of an earlier row remains visible.
        setInt32(out, 0, kept);
        std::memcpy(out + 4, p, kept);
        std::memset(out + 4 + kept, 0, stride - 4 - kept);
      }
      break;
    }
    case CORVANE_TYPE_TIMESTAMP: case CORVANE_TYPE_QELTIMESTAMP: {
      // A signed 16-bit year, five bytes, a spare byte, then the fraction
      // (32 bits, 64 in the wide form).
      bool wide = type == CORVANE_TYPE_QELTIMESTAMP;
      int32_t size = wide ? 32 : 28;
      int32_t wire = wide ? 16 : 12;
      const uint8_t* p = CliReadBytes(r, int64_t{rows} * wire);
      if (!p) return -1;
      bool swap = swapsBytes(r);
      for (int32_t k = 0; k < rows; ++k, p += wire) {
        // The year is signed; bytes 2 to 6 widen to 32 bits each, byte 7 is skipped, and the
        // fraction starts at 8.
        int32_t fields[6] = {static_cast<int16_t>(u16At(p, swap)), p[2], p[3], p[4], p[5], p[6]};
        uint8_t* out = cliunpackBytesOf(data) + int64_t{k} * size;
        std::memcpy(out, fields, 24);
        if (wide) {
          uint64_t fraction = u64At(p + 8, swap);
          std::memcpy(out + 24, &fraction, 8);
        } else {
          uint32_t fraction = u32At(p + 8, swap);
          std::memcpy(out + 24, &fraction, 4);
        }
      }
      break;
    }
    case CORVANE_TYPE_VARBINARY: {
      int64_t stride = CliVarRowStride(v->sqllen);
      for (int32_t k = 0; k < rows; ++k) {
        // The width of the length prefix depends on the session. Unlike VARCHAR, null rows are not
        // special here: they carry a length as well, and the area past `len` is left as it was.
        int32_t len = static_cast<int32_t>(CliReaderUnsigned(r, session->LongSize));
        if (len < 0 || len > v->sqllen) return -1;
        const uint8_t* p = CliReadBytes(r, len);
        if (!p) return -1;
        uint8_t* out = cliunpackBytesOf(data) + k * stride;
        setInt32(out, 0, len);
        std::memcpy(out + 4, p, len);
      }
      break;
    }
    case CORVANE_TYPE_BLOB: case CORVANE_TYPE_CLOB: case CORVANE_TYPE_UDCLOB: {
      const uint8_t* p = CliReadBytes(r, int64_t{rows} * v->sqllen);
      if (!p) return -1;
      std::memcpy(data, p, static_cast<size_t>(rows) * v->sqllen);
      break;
    }
    default:
      // Other types are stepped over to keep the reader in place, and the caller sees zeros.
      if (!CliReadBytes(r, int64_t{rows} * v->sqllen)) return -1;
      std::memset(data, 0, static_cast<size_t>(rows) * v->sqllen);
      break;
  }
  return r->failed ? -1 : 0;
}

}  // namespace

// Reads one descriptor: a header, the column descriptions, then the values. roomRows is the row
// count the request offered, taken by the caller before the reply's control bits replaced the
// request's. Returns 0 or a negative code.
int32_t CliUnpackSqlda(engapica* ca, CliSession* session, const CliStatement*,
                       const CliQueryValues* request, CliWireReader* r, int32_t control,
                       sqlda* area, int32_t roomRows) {
  int32_t sqln = area->sqln > 0 ? area->sqln : 0;
  // The caller's room, before a describe reply retypes the entries.
  EntryRoom rooms[1];
  std::unique_ptr<EntryRoom[]> owner;
  EntryRoom* room = rooms;
  // A descriptor with one entry does without a heap allocation.
  if (sqln > 1) {
    owner = std::make_unique<EntryRoom[]>(sqln);
    room = owner.get();
  }
  for (int32_t i = 0; i < sqln; ++i) {
    const sqlvar* v = &area->sqlvar[i];
    int64_t rowSize = clientRowSize(v->sqltype, v->sqllen);
    room[i] = EntryRoom{rowSize < 0 ? 0 : rowSize * roomRows, v->sqldata != nullptr};
  }
  if (!CliReadBytes(r, 8)) return invalidSize(ca);
  uint32_t rowsReceived = CliRead32(r);
  CliReadU16(r);
  int32_t sqld = CliRead16(r);
  if (r->failed) return invalidSize(ca);
  bool multi = (control & CTL_SEND_BULK_COLLAPSE_SQLVARS) != 0;
  int32_t rows;
  if (!(control & CTL_RECEIVE_PTR_DATA)) {
    rows = 0;
  } else if (!multi) {
    rows = 1;
  } else {
    // Compared unsigned, so a count above the int32_t range cannot turn negative in the cast and
    // slip through.
    if (rowsReceived > static_cast<uint32_t>(roomRows)) return invalidSize(ca);
    rows = static_cast<int32_t>(rowsReceived);
  }
  // Catches a bulk request that offered zero rows but got a single-row reply.
  if (rows > roomRows) return invalidSize(ca);
  area->sqlrows = rows;
  area->sqld = sqld;
  // No more entries than the caller has are touched. A negative count gives n = 0 here and is
  // refused outright for describe commands.
  int32_t n = sqld < sqln ? sqld : sqln;
  if (n < 0) n = 0;
  int32_t command = static_cast<int32_t>(request->Command);
  if (isDescribe(command)) {
    if (sqld < 0) return invalidSize(ca);
    if (describeEntries(session, request, r, area, sqld, n) < 0) return invalidSize(ca);
    // describeEntries may have lowered sqld to the number of columns, so n is taken again.
    if (command == EngApiDCDescribeCmd) n = area->sqld < sqln ? area->sqld : sqln;
  } else {
    // The same record sizes as in describeEntries: flags, type and 32-bit length make 8 bytes, the
    // older type and 16-bit length 4. The content is dropped because the caller's own types govern
    // the values.
    int32_t width = session->ProtocolVersion >= 3 ? 8 : 4;
    for (int32_t i = 0; i < n; ++i) {
      CliReadBytes(r, width);
      CliReadText(r);
    }
    if (r->failed) return invalidSize(ca);
  }
  CliTraceSqlda(ca, request, area, n, 1);
  // A failed request, or the no-data code 100, has descriptions but no values to read.
  if (!(control & CTL_RECEIVE_PTR_DATA) || request->Retcode < 0 || request->Retcode == 100) return 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t result = readValues(ca, session, request, r, control, &area->sqlvar[i], i, rows, room[i]);
    // The decimal message is already recorded; invalidSize would overwrite it.
    if (result == -2) return kCliunpackErrText;
    if (result < 0) return invalidSize(ca);
  }
  return 0;
}

// Fills an array of pointer-sized slots, kCliDiagnosticSlots per diagnostic, with iInteger2 as the
// count. Text slots point straight into the packet, so they hold only until the packet is reused.
// Returns -1 when the block is malformed or the slots exceed `room` bytes.
int32_t CliUnpackDiagnostics(CliSession*, CliQueryValues* request, CliWireReader* r, uint32_t room) {
  int32_t count = static_cast<int32_t>(static_cast<int16_t>(request->iInteger2));
  int32_t start = r->position;
  if (!CliReaderHas(r, request->cbData1)) return -1;
  // A second reader ending with the block keeps texts from running into the data behind it.
  CliWireReader block = *r;
  block.end = start + static_cast<int32_t>(request->cbData1);
  if (count < 0 || static_cast<uint64_t>(count) * kCliDiagnosticSlots * sizeof(uintptr_t) > room) return -1;
  auto* slots = static_cast<uintptr_t*>(request->Data1);
  for (int32_t e = 0; e < count; ++e) {
    uintptr_t* slot = slots + static_cast<int64_t>(e) * kCliDiagnosticSlots;
    slot[0] = static_cast<uintptr_t>(static_cast<intptr_t>(CliRead16(&block)));
    const uint8_t* state = CliReadBytes(&block, 6);
    // The state is handed out as a C string in place, so its sixth byte must be the terminator.
    if (!state || state[5] != 0) return -1;
    slot[1] = reinterpret_cast<uintptr_t>(state);
    for (int t = 2; t <= 15; ++t) {
      const char* text = CliReadText(&block);
      if (!text) return -1;
      slot[t] = reinterpret_cast<uintptr_t>(text);
    }
    slot[16] = CliRead32(&block);
    for (int t = 17; t <= 18; ++t) {
      const char* text = CliReadText(&block);
      if (!text) return -1;
      slot[t] = reinterpret_cast<uintptr_t>(text);
    }
    if (block.failed) return -1;
  }
  // The position moves past the whole block, however much of it the diagnostics used.
  r->position = start + static_cast<int32_t>(request->cbData1);
  return 0;
}

// Converts the status block field by field from a table of wire and client offsets. Kind 0 widens
// 16-bit numbers to 32 bits, kind 1 copies bytes, and the rest stay 16-bit. request->Data1 must be
// set.
int32_t CliUnpackStatus(CliSession*, CliQueryValues* request, CliWireReader* r, uint32_t room) {
  if (room < static_cast<uint32_t>(kCliStatusClientSize)) return -1;
  const uint8_t* wire = CliReadBytes(r, kCliStatusWireSize);
  if (!wire) return -1;
  auto* c = static_cast<uint8_t*>(request->Data1);
  std::memset(c, 0, kCliStatusClientSize);
  CliWireReader s = CliReaderOver(wire, kCliStatusWireSize, r->bigEndian);
  for (const CliStatusField& field : kCliStatusFields) {
    s.position = field.wire;
    if (field.kind == 1) {
      std::memcpy(c + field.client, wire + field.wire, field.count);
      continue;
    }
    for (int32_t i = 0; i < field.count; ++i) {
      int32_t v = CliRead16(&s);
      if (field.kind == 0) {
        setInt32(c, field.client + 4 * i, v);
      } else {
        auto shortValue = static_cast<int16_t>(v);
        std::memcpy(c + field.client + 2 * i, &shortValue, 2);
      }
    }
  }
  // Written after the loop so that no table field can replace it.
  setInt32(c, 312, kCliStatusClientSize);
  // cbData1 now gives the client size, which is why CliUnpackReply keeps the received size aside.
  request->cbData1 = kCliStatusClientSize;
  return 0;
}

// Reads the packet strictly in order: header, status part, three strings, two data blocks, two
// descriptors. Each step starts where the previous one stopped, so absent items must be skipped
// exactly as marked. Returns the position reached, or a negative code; fields already replaced in
// the request stay replaced.
int32_t CliUnpackReply(engapica* ca, CliSession* session, const CliStatement* statement,
                       CliQueryValues* request) {
  CliQueryValues* q = request;
  int32_t length = session->ReplyLength;
  if (length > session->packetSize) length = session->packetSize;
  if (!session->packet || length < 0) return invalidSize(ca);
  CliWireReader r = CliReaderOver(session->packet, length, session->bBigEndian);
  bool v3 = session->ProtocolVersion >= 3;
  // What the request offered, before the reply's fields replace it.
  const uint32_t data1Room = q->Data1 ? q->cbData1 : 0;
  const uint32_t data2Room = q->Data2 ? q->cbData2 : 0;
  const bool data1Given = q->Data1 != nullptr;
  // No descriptor offers 0 rows, a plain one 1, and a bulk one the caller's sqlrows, with negative
  // counts taken as 0.
  auto rowsOffered = [](int32_t control, const sqlda* area) {
    if (!area) return 0;
    if (!(control & CTL_SEND_BULK_COLLAPSE_SQLVARS)) return 1;
    return area->sqlrows > 0 ? area->sqlrows : 0;
  };
  const int32_t rows1 = rowsOffered(q->ControlSqlda, q->sqlda1);
  const int32_t rows2 = rowsOffered(q->ControlSqlda2, q->sqlda2);

  r.position = 14;
  q->QueryID = static_cast<uint32_t>(CliRead16(&r));
  uint32_t commandWord = CliReadU16(&r);
  // The field is 32 bits wide before protocol 3 and 64 from then on. Without bUseLong1 the low
  // half is kept, but all eight bytes are consumed.
  if (!v3) {
    q->Integer1 = CliRead32(&r);
  } else if (q->bUseLong1) {
    q->lLong1 = CliRead64(&r);
  } else {
    q->Integer1 = static_cast<uint32_t>(CliRead64(&r));
  }
  q->EngineNotices = CliRead32(&r);
  q->Retcode = CliRead16(&r);
  q->iInteger2 = static_cast<uint32_t>(CliRead16(&r));
  int32_t present[5];
  // Entries 0 to 2 tell whether the strings are present, 3 and 4 the descriptors.
  for (int32_t& p : present) p = CliReadPresence(&r);
  q->cbData1 = CliRead32(&r);
  q->cbData2 = CliRead32(&r);
  CliReadPresence(&r);
  CliReadPresence(&r);
  int32_t* controls[7] = {&q->ControlString1, &q->ControlString2, &q->ControlString3, &q->ControlData1,
                          &q->ControlData2, &q->ControlSqlda, &q->ControlSqlda2};
  // From here on the reply's control bits, not the request's, decide what is read.
  for (int32_t* control : controls) *control = CliRead8(&r);
  q->Receipt = CliRead32(&r);
  CliReadU16(&r);
  const uint8_t* message = CliReadBytes(&r, 32);
  // A failed read is remembered by the reader, so this one test covers the whole header.
  if (r.failed || !message) return invalidSize(ca);
  copyText(q->szMessage, sizeof q->szMessage, reinterpret_cast<const char*>(message), 32);
  q->szError[0] = 0;
  CliTraceQueryValues(ca, "Receiving CliQueryValues", q);
  // The connection is dropped and the rest of the packet left unread.
  if (q->Retcode == kErrLink) {
    CliSessionDropConnection(session);
    return kErrLink;
  }

  int32_t command = static_cast<int32_t>(q->Command);
  // With command word 101 this part is absent and the strings follow the header directly.
  if (commandWord != 101) {
    const char* error = CliReadText(&r);
    if (!error) return invalidSize(ca);
    copyText(q->szError, sizeof q->szError, error, 512);
    int32_t parameters = CliRead16(&r);
    q->nColumns = CliRead16(&r);
    if (!CliReadText(&r)) return invalidSize(ca);
    int32_t duration = static_cast<int32_t>(CliRead32(&r));
    // The row count grew from 32 to 64 bits after protocol 1.
    q->nRows = session->ProtocolVersion == 1 ? static_cast<int32_t>(CliRead32(&r)) : CliRead64(&r);
    uint32_t transaction = CliRead32(&r);
    if (r.failed) return invalidSize(ca);
    bool counts = command == 52 || (command == 25 && CliCommandSupported(session, 53) == 0);
    if (counts) {
      const int32_t* v = session->ServerVersion;
      // Server types 1 and 2 qualify from major version 4, type 4 from 1.2 on: 1.1 fails, 1.2 and
      // 2.0 pass. An older server's count is reported as -1.
      bool newer = ((session->ServerType == 1 || session->ServerType == 2) && v[0] > 3) ||
                   (session->ServerType == 4 && (v[0] > 1 || (v[0] == 1 && v[1] > 1)));
      q->nParameters = newer ? parameters : -1;
    } else {
      q->nParameters = 0;
    }
    if (!v3) {
      q->Duration = 0;
      q->Isolation = 0;
      q->ReadOnly = 0;
    } else {
      // Negative becomes 0, 0 becomes -1, and positive durations stay as they are.
      q->Duration = duration < 0 ? 0 : duration == 0 ? -1 : duration;
      int32_t view = 0;
      if (session->features & kCliFeatureCatalogView) {
        // With the feature, the second byte carries the view and the low byte the isolation.
        // 0x0103 gives high 1, so view 2, and low 3, so Isolation 3 and ReadOnly 2.
        uint32_t high = (transaction >> 8) & 0xFF;
        view = high == 1 ? 2 : high == 2 ? 1 : 0;
      } else {
        view = transaction == 101 ? 2 : transaction == 102 ? 1 : 0;
      }
      if (view) session->CatalogView = view;
      static const int8_t kIsolation[13][2] = {{0, 2}, {1, 2}, {5, 2}, {3, 2}, {2, 2}, {4, 2}, {5, 1},
                                               {6, 2}, {1, 1}, {3, 1}, {2, 1}, {4, 1}, {6, 1}};
      uint32_t low = transaction & 0xFF;
      // Keeps the index inside the 13-row table; 101 or 102 from the older form also lands on row
      // 0.
      if (low > 12) low = 0;
      q->Isolation = kIsolation[low][0];
      q->ReadOnly = kIsolation[low][1];
    }
  }

  char** strings[3] = {&q->szString1, &q->szString2, &q->szString3};
  for (int i = 0; i < 3; ++i) {
    if (!(*controls[i] & (CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR))) {
      *strings[i] = nullptr;
      continue;
    }
    // The text is read even when marked absent, because its bytes are in the packet. A present
    // string points into the packet and lasts no longer than its content.
    const char* text = CliReadText(&r);
    if (!text) return invalidSize(ca);
    *strings[i] = present[i] ? const_cast<char*>(text) : nullptr;
  }

  if ((q->ControlData1 & (CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR)) && q->cbData1 > 0) {
    CliReaderAlign(&r);
    // Checked before the allocation, so a false size cannot ask for more memory than the packet
    // has bytes.
    if (!CliReaderHas(&r, q->cbData1)) return invalidSize(ca);
    uint32_t room = data1Room;
    if (!data1Given) {
      // A caller without a buffer gets one allocated here. It stays in q->Data1, also when a later
      // step refuses the reply.
      q->Data1 = CliMemAlloc(static_cast<int32_t>(q->cbData1));
      if (!q->Data1) return kErrMemory;
      room = q->cbData1;
    }
    if (command == EngApiSqlstatesCmd) {
      if (CliUnpackDiagnostics(session, q, &r, room) < 0) return invalidSize(ca);
      CliTraceDiagnostics(ca, q);
    } else if (command == EngApiGetstatCmd) {
      int32_t start = r.position;
      // Saved because CliUnpackStatus changes cbData1; the reader has to advance by the size on
      // the wire.
      uint32_t size = q->cbData1;
      if (CliUnpackStatus(session, q, &r, room) < 0) return invalidSize(ca);
      r.position = start + static_cast<int32_t>(size);
    } else {
      if (q->cbData1 > room) return invalidSize(ca);
      // The read cannot fail here: CliReaderHas has just confirmed the same length.
      std::memcpy(q->Data1, CliReadBytes(&r, q->cbData1), q->cbData1);
    }
  }
  if ((q->ControlData2 & (CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR)) && q->cbData2 > 0) {
    CliReaderAlign(&r);
    const uint8_t* p = CliReadBytes(&r, q->cbData2);
    if (!p) return invalidSize(ca);
    // Unlike Data1, no buffer is allocated: without one the bytes are skipped and cbData2 still
    // tells their size.
    if (q->Data2) {
      if (q->cbData2 > data2Room) return invalidSize(ca);
      std::memcpy(q->Data2, p, q->cbData2);
    }
  }
  if ((q->ControlSqlda & (CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR)) && q->sqlda1 && present[3]) {
    q->sqlda1->sqlflags = 0;
    int32_t result = CliUnpackSqlda(ca, session, statement, q, &r, q->ControlSqlda, q->sqlda1, rows1);
    if (result < 0) return result;
    // Set after unpacking, from the header's notices, and for the first descriptor only.
    if (q->EngineNotices & 0x20) q->sqlda1->sqlflags |= 0x02;
    if (q->EngineNotices & 0x40) q->sqlda1->sqlflags |= 0x01;
  }
  if ((q->ControlSqlda2 & (CTL_RECEIVE_PTR_DATA | CTL_RECEIVE_NON_PTR)) && q->sqlda2 && present[4]) {
    int32_t result = CliUnpackSqlda(ca, session, statement, q, &r, q->ControlSqlda2, q->sqlda2, rows2);
    if (result < 0) return result;
  }

  CliTraceFile* trace = CliCommTrace();
  if (CliTraceIsOnAt(trace, 2)) {
    char text[1400];
    // Held across both writes so that lines from other threads do not come between them.
    CliTraceLock(trace);
    std::snprintf(text, sizeof text,
                  "EngApiCA\n\tReceipt:              %ld\n\tnParameters:          %ld\n"
                  "\tnColumns:             %ld\n\tnRows:                %lld\n"
                  "\tszError:              %s\n\tszMessage:            %s\n",
                  static_cast<long>(q->Receipt), static_cast<long>(q->nParameters),
                  static_cast<long>(q->nColumns), static_cast<long long>(q->nRows), q->szError,
                  q->szMessage);
    CliTraceWrite(trace, 3, text);
    std::snprintf(text, sizeof text, "Total data unpacked: %ld\n------------------------\n\n",
                  static_cast<long>(r.position));
    CliTraceWrite(trace, 2, text);
    CliTraceUnlock(trace);
  }
  // Fills an empty message only. Integer1 holds two 16-bit halves: 0x00020005 prints as "Snapshot:
  // 2.5".
  if (command != 55 && command != 3 && command != 6 && (q->EngineNotices & 0x08) && !q->szMessage[0] &&
      q->Integer1 != 0) {
    std::snprintf(q->szMessage, sizeof q->szMessage, "Snapshot: %u.%u", q->Integer1 >> 16,
                  q->Integer1 & 0xFFFF);
  }
  return r.position;
}

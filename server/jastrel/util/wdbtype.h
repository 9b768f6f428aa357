// SQL data type codes. A code below 0x10000000 is a fixed type (high byte the
// class, next byte the size in bytes); from 0x10000000 up the top four bits
// are the class and the low 28 bits the attributes (DECIMAL: precision byte
// 8-15, scale byte 0-7, precision 0 marking an approximate decimal whose
// digit count stands in the scale byte; INTERVAL: qualifier byte 8-15,
// fractional digits 0-7; strings: the length in bytes).
#pragma once

#include <cstdint>

using WdbDataType = uint32_t;

constexpr WdbDataType nullT = 0x00000000;          // the NULL literal; also "no type"
constexpr WdbDataType undeterminedT = 0x01000000;  // a parameter marker of open type
constexpr WdbDataType unsignedT = 0x01080000;
constexpr WdbDataType smallintT = 0x02020000;
constexpr WdbDataType integerT = 0x02080000;
constexpr WdbDataType floatT = 0x03040000;         // REAL
constexpr WdbDataType double_floatT = 0x03080000;  // FLOAT
constexpr WdbDataType timeT = 0x04030000;
constexpr WdbDataType dateT = 0x04060000;
constexpr WdbDataType timestampT = 0x040C0000;
constexpr WdbDataType booleanT = 0x05010000;
constexpr WdbDataType rowT = 0x06000000;
constexpr WdbDataType cursorT = 0x07000000;
constexpr WdbDataType decimalT = 0x10000000;
constexpr WdbDataType intervalT = 0x20000000;
constexpr WdbDataType characterT = 0x40000000;
constexpr WdbDataType binaryT = 0x50000000;  // the bare code is the blob
constexpr WdbDataType varcharT = 0x60000000;
constexpr WdbDataType varbinaryT = 0x70000000;  // the bare code is a blob too

constexpr WdbDataType WDB_VARTYPE_MASK = 0x0FFFFFFF;  // attributes of a variable type
constexpr uint32_t WDB_VARCHAR_DEFLEN = 4056;         // VARCHAR without a length

// Intervals a rule produces.
constexpr WdbDataType intervalYMT = 0x20000A00;     // years and months
constexpr WdbDataType intervalDaysT = 0x20000C00;   // days
constexpr WdbDataType intervalHMST = 0x20000E00;    // hours, minutes, seconds
constexpr WdbDataType intervalMicroT = 0x20001406;  // seconds with microseconds

// The class of a code: the low 28 bits cleared for a variable type.
constexpr WdbDataType TypeType(WdbDataType t) { return t >= decimalT ? (t & ~WDB_VARTYPE_MASK) : t; }

// ---- Layout of the codes ----------------------------------------------------
// A parameterised code (class 1 to 7 in bits 28-31) carries its parameters
// in the low 28 bits; a fixed code (class 0) its family in bits 24-27 and its
// byte size in bits 16-23.
constexpr uint32_t WdbTypeClass(WdbDataType t) { return t >> 28; }
constexpr uint32_t WdbTypeLength(WdbDataType t) { return t & WDB_VARTYPE_MASK; }  // char, binary, varchar, varbinary
constexpr uint32_t WdbTypePrecision(WdbDataType t) { return (t >> 8) & 0xFF; }    // decimal, interval
constexpr uint32_t WdbTypeScale(WdbDataType t) { return t & 0xFF; }
constexpr uint32_t WdbFixedSize(WdbDataType t) { return (t >> 16) & 0xFF; }

constexpr uint32_t WDB_DECIMAL_BYTES = 28;  // an engine decimal number (decimal and interval values)
constexpr uint32_t WDB_VARLEN_BYTES = 4;    // length word in front of a varchar or varbinary value

// Bytes of a value of the type, as every copy moves it: the declared length
// for the character and binary classes (a varchar's or varbinary's length
// word aside), the engine decimal for decimal and interval, otherwise the
// size bits of a fixed code (time 3, date 6, timestamp 12).
constexpr uint32_t WdbTypeBytes(WdbDataType t) {
  switch (TypeType(t)) {
    case decimalT:
    case intervalT:
      return WDB_DECIMAL_BYTES;
    case characterT:
    case binaryT:
    case varcharT:
    case varbinaryT:
      return WdbTypeLength(t);
    default:
      return WdbFixedSize(t);
  }
}

// ---- Value slot ---------------------------------------------------------------
// Wherever the SQL layer keeps a typed value: an 8-byte null flag (non-zero
// means NULL) followed by the value in its type's layout.
using NULLFLG = int64_t;
constexpr uint32_t WDB_SLOT_VALUE = sizeof(NULLFLG);  // offset of the value in a slot
constexpr uint32_t WdbSlotBytes(WdbDataType t) { return WDB_SLOT_VALUE + WdbTypeBytes(t); }

// ---- Engine value kinds ---------------------------------------------------------
// The engine's domain types; WdbKindName names them (kind minus 161 indexes
// the table), null outside 161..176.
constexpr uint32_t WDB_KIND_LOB = 161;
constexpr uint32_t WDB_KIND_TEXT = 162;
constexpr uint32_t WDB_KIND_NATURAL = 163;
constexpr uint32_t WDB_KIND_INTEGER = 164;
constexpr uint32_t WDB_KIND_NUMSTR = 165;
constexpr uint32_t WDB_KIND_DATETIME = 166;
constexpr uint32_t WDB_KIND_DATETIME_TZ = 167;
constexpr uint32_t WDB_KIND_INTERVAL = 168;
constexpr uint32_t WDB_KIND_NATIVE = 169;
constexpr uint32_t WDB_KIND_NATIVE_UPCASE = 170;
constexpr uint32_t WDB_KIND_LATIN1 = 171;
constexpr uint32_t WDB_KIND_LATIN1_UPCASE = 172;
constexpr uint32_t WDB_KIND_LATIN2 = 173;
constexpr uint32_t WDB_KIND_LATIN2_UPCASE = 174;
constexpr uint32_t WDB_KIND_UTF8_BINARY = 175;
constexpr uint32_t WDB_KIND_UTF8_COLLATE = 176;

constexpr const char* kWdbKindNames[] = {
    "LOB",     "TEXT",          "NATURAL", "INTEGER",        "NUMSTR",  "DATETIME",       "DATETIME+TZ",   "INTERVAL",
    "NATIVE",  "NATIVE UPCASE", "LATIN-1", "LATIN-1 UPCASE", "LATIN-2", "LATIN-2 UPCASE", "UTF-8 BINARY", "UTF-8 COLLATE",
};
constexpr const char* WdbKindName(uint32_t kind) {
  return kind >= WDB_KIND_LOB && kind <= WDB_KIND_UTF8_COLLATE ? kWdbKindNames[kind - WDB_KIND_LOB] : nullptr;
}

// ---- Built-in temporary domains -------------------------------------------------
// Reserved domain ids that stand, in plans and in attribute creation, for a
// temporary domain of a kind (the temporary object pool makes it real).
constexpr uint64_t TEMP_DOM_INTEGER = 0x7FFFFFFFFFFFFFFFull;
constexpr uint64_t TEMP_DOM_NUMSTR = 0x8000000000000000ull;
constexpr uint64_t TEMP_DOM_DATETIME = 0x8000000000000001ull;
constexpr uint64_t TEMP_DOM_DATIMETZ = 0x8000000000000002ull;
constexpr uint64_t TEMP_DOM_INTERVAL = 0x8000000000000003ull;
constexpr uint64_t TEMP_DOM_NATIVE = 0x8000000000000004ull;
constexpr uint64_t TEMP_DOM_LOB = 0x8000000000000005ull;
constexpr uint64_t TEMP_DOM_NATURAL = 0x8000000000000006ull;

struct WdbTempDom {
  uint64_t id;
  const char* name;  // as plan dumps show it
  uint32_t kind;
};
constexpr WdbTempDom kWdbTempDoms[] = {
    {TEMP_DOM_INTEGER, "TEMP_DOM_INTEGER", WDB_KIND_INTEGER},
    {TEMP_DOM_NUMSTR, "TEMP_DOM_NUMSTR", WDB_KIND_NUMSTR},
    {TEMP_DOM_DATETIME, "TEMP_DOM_DATETIME", WDB_KIND_DATETIME},
    {TEMP_DOM_DATIMETZ, "TEMP_DOM_DATIMETZ", WDB_KIND_DATETIME_TZ},
    {TEMP_DOM_INTERVAL, "TEMP_DOM_INTERVAL", WDB_KIND_INTERVAL},
    {TEMP_DOM_NATIVE, "TEMP_DOM_NATIVE", WDB_KIND_NATIVE},
    {TEMP_DOM_LOB, "TEMP_DOM_LOB", WDB_KIND_LOB},
    {TEMP_DOM_NATURAL, "TEMP_DOM_NATURAL", WDB_KIND_NATURAL},
};
// The row of a built-in id, or null for any other domain id.
constexpr const WdbTempDom* WdbTempDomOf(uint64_t id) {
  for (const WdbTempDom& d : kWdbTempDoms)
    if (d.id == id) return &d;
  return nullptr;
}

// ---- Pinned ----------------------------------------------------------------------
static_assert(nullT == 0 && undeterminedT == 0x01000000 && unsignedT == 0x01080000);
static_assert(smallintT == 0x02020000 && integerT == 0x02080000);
static_assert(floatT == 0x03040000 && double_floatT == 0x03080000);
static_assert(timeT == 0x04030000 && dateT == 0x04060000 && timestampT == 0x040C0000);
static_assert(booleanT == 0x05010000 && rowT == 0x06000000 && cursorT == 0x07000000);
static_assert(decimalT == 0x10000000 && intervalT == 0x20000000 && characterT == 0x40000000);
static_assert(binaryT == 0x50000000 && varcharT == 0x60000000 && varbinaryT == 0x70000000);
static_assert(WdbTypeBytes(unsignedT) == 8 && WdbTypeBytes(smallintT) == 2 && WdbTypeBytes(integerT) == 8);
static_assert(WdbTypeBytes(floatT) == 4 && WdbTypeBytes(double_floatT) == 8 && WdbTypeBytes(booleanT) == 1);
static_assert(WdbTypeBytes(timeT) == 3 && WdbTypeBytes(dateT) == 6 && WdbTypeBytes(timestampT) == 12);
static_assert(WdbTypeBytes(decimalT | 0x1202) == 28 && WdbTypeBytes(intervalMicroT) == 28);
static_assert(WdbTypeBytes(characterT | 10) == 10 && WdbTypeBytes(varcharT | 300) == 300);
static_assert(WdbTypeBytes(binaryT | 16) == 16 && WdbTypeBytes(nullT) == 0 && WdbTypeBytes(rowT) == 0);
static_assert(sizeof(NULLFLG) == 8 && WdbSlotBytes(integerT) == 16);
static_assert(WdbTempDomOf(TEMP_DOM_LOB)->kind == 161 && WdbTempDomOf(0x8000000000000007ull) == nullptr);
static_assert(sizeof kWdbKindNames / sizeof kWdbKindNames[0] == 16);

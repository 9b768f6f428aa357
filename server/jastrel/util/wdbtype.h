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

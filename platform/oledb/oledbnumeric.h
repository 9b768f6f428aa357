// The exact decimal text of a DB_NUMERIC, shared by the conversion library
// and the provider's type mapping and parameter conversion.
#pragma once

#include <cstddef>

#include "platform/oledb/oledb.h"

// The decimal digits of a 16-byte little-endian magnitude, most significant
// first, terminated; returns their count. More than 38 digits, or none,
// give "0" (count 1). `text` holds at least 65 bytes.
int UInt128ToDecimal(const BYTE magnitude[16], char* text);

// The text of a value: the scale is `scale` when above 0, else the value's
// own; a sign byte of 0 writes "-"; a scale at or above the digit count
// writes "0." and zeros first; a scale of 0 writes the digits and ".0".
// `text` holds at least 300 bytes (a scale byte up to 255 writes that many
// zeros). Returns the text's length.
int NumericToText(const DB_NUMERIC& value, int scale, char* text);

// The text rows of QELFETCH: each value a NUL-ended text (0x7F alone is
// NULL), row after row, converted into the fetch buffer's column types.
#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

// The translated message serves as the format, so it must take a long and then a string, in that
// order. The offending value is cut to 64 characters; without ca only the code is returned.
int32_t refuse(engapica* ca, const char* message, int32_t column, const char* text) {
  if (ca) {
    char shown[65];
    std::snprintf(shown, sizeof shown, "%s", text);
    std::snprintf(ca->szError, sizeof ca->szError, CliMessageTranslate(message), static_cast<long>(column), shown);
  }
  return -10000;
}

// The whole text is one integer (blanks around it allowed): a server's
// "12x" is no 12.
bool wholeInteger(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '-' || *p == '+') ++p;
  // At least one digit is required, so "", "+" and blanks alone are refused.
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  while (*p == ' ') ++p;
  // Anything left over fails: " 42 " passes, "4 2" does not.
  return *p == 0;
}

// Types other than SMALLINT and INTEGER have no narrower limit here, as the value is already an
// int64_t.
bool fits(int32_t type, int64_t v) {
  if (type == CORVANE_TYPE_SMALLINT) return v >= INT16_MIN && v <= INT16_MAX;
  if (type == CORVANE_TYPE_INTEGER) return v >= INT32_MIN && v <= INT32_MAX;
  return true;
}

// One value into row `row` of entry `v`; `column` is 1-based.
int32_t storeValue(engapica* ca, const CliSession* session, sqlvar* v, int32_t row, const char* text,
                   int32_t column) {
  int64_t size = CliRowElementSize(v->sqltype, v->sqllen);
  // Null if the entry has no data array. The date, time, decimal and timestamp cases still convert
  // the text then, so bad input is reported even when there is nowhere to put it.
  uint8_t* element = v->sqldata ? static_cast<uint8_t*>(v->sqldata) + size * row : nullptr;
  switch (v->sqltype) {
    case CORVANE_TYPE_SMALLINT:
    case CORVANE_TYPE_INTEGER:
    case CORVANE_TYPE_BIGINT: {
      int64_t value = 0;
      // The range check must come before CliColumnSetInt, which narrows without complaint: "40000"
      // for a SMALLINT is refused here instead of being stored as another number.
      if (!wholeInteger(text) || !CliParseInt64(&value, text) || !fits(v->sqltype, value))
        return refuse(ca, "could not convert fixed point integer data (column %ld): %s", column, text);
      // The setter also clears the null indicator, so this case returns directly; cases that copy
      // into the element themselves break to the call at the end.
      CliColumnSetInt(v, row, value);
      return 0;
    }
    case CORVANE_TYPE_DOUBLE:
    case CORVANE_TYPE_REAL: {
      double value = 0;
      if (!CliParseDouble(&value, text))
        return refuse(ca, "could not convert floating point data (column %ld): %s", column, text);
      CliColumnSetDouble(v, row, value);
      return 0;
    }
    case CORVANE_TYPE_DATE: {
      CliDate date{};
      if (!CliDateParse(&date, &session->stDatePicture, text))
        return refuse(ca, "could not convert date data (column %ld): %s", column, text);
      // memcpy is used because the row array promises no alignment for the struct.
      if (element) std::memcpy(element, &date, sizeof date);
      break;
    }
    case CORVANE_TYPE_TIME: {
      CliTimeOfDay time{};
      if (!CliTimeParse(&time, &session->stTimePicture, text))
        return refuse(ca, "could not convert time data (column %ld): %s", column, text);
      if (element) std::memcpy(element, &time, sizeof time);
      break;
    }
    case CORVANE_TYPE_DECIMAL: {
      char plain[kCliDecimalTextSize];
      // sqllen carries two numbers for a decimal: 2562 is passed on as 10 and 2. A text as long as
      // the element is accepted and then has no NUL after it.
      if (!CliDecimalParse(plain, &session->stDecimalPicture, text, v->sqllen / 256, v->sqllen % 256) ||
          static_cast<int64_t>(std::strlen(plain)) > size)
        return refuse(ca, "could not convert decimal data (column %ld): %s", column, text);
      if (element) {
        std::memset(element, 0, static_cast<size_t>(size));
        std::memcpy(element, plain, std::strlen(plain));
      }
      break;
    }
    case CORVANE_TYPE_TIMESTAMP: {
      CliTimestampUs value{};
      if (!CliTimestampParseUs(&value, text))
        return refuse(ca, "could not convert timestamp data (column %ld): %s", column, text);
      if (element) std::memcpy(element, &value, sizeof value);
      break;
    }
    case CORVANE_TYPE_QELTIMESTAMP: {
      CliTimestamp value{};
      if (!CliTimestampParse(&value, text))
        return refuse(ca, "could not convert timestamp data (column %ld): %s", column, text);
      if (element) std::memcpy(element, &value, sizeof value);
      break;
    }
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_VARCHAR:
      CliColumnSetText(v, row, text);
      return 0;
    case CORVANE_TYPE_BLOB:
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB:
      if (element) {
        // Text longer than sqllen is cut without an error, and shorter text is followed by zeros.
        size_t n = std::min(std::strlen(text), static_cast<size_t>(v->sqllen));
        std::memset(element, 0, static_cast<size_t>(v->sqllen));
        std::memcpy(element, text, n);
      }
      break;
    default:
      if (ca) {
        std::snprintf(ca->szError, sizeof ca->szError,
                      CliMessageTranslate("Internal error: invalid datatype (column %ld)"), static_cast<long>(column));
      }
      return -10000;
  }
  // Reached only after a successful conversion, so a refused value does not touch its indicator.
  CliColumnSetNotNull(v, row);
  return 0;
}

}  // namespace

int32_t CliQelRowsStore(engapica* ca, const CliSession* session, sqlda* buffer, const char* block, int64_t size,
                        int32_t rows) {
  // Never writes past the rows the arrays were allocated for; surplus rows in the block are
  // ignored.
  if (rows > buffer->sqlrows) rows = buffer->sqlrows;
  int64_t at = 0;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t c = 0; c < buffer->sqld; ++c) {
      // The search stops at the end of the block, so a value without its NUL is an error, not a
      // read beyond size. It also ensures that the string calls in storeValue end inside the
      // block.
      const void* end = at < size ? std::memchr(block + at, 0, static_cast<size_t>(size - at)) : nullptr;
      if (!end) {
        if (ca) std::snprintf(ca->szError, sizeof ca->szError, "%s", CliMessageTranslate("Invalid packet size"));
        return -10000;
      }
      const char* text = block + at;
      // Steps over the NUL: in a block of "7", NUL, "ab", NUL the offset goes from 0 to 2 to 5.
      at = static_cast<const char*>(end) - block + 1;
      sqlvar* v = &buffer->sqlvar[c];
      // Reading text[1] stays in the block, since a first byte of 0x7F means the NUL comes later.
      // Text that merely begins with 0x7F is ordinary data.
      if (text[0] == 0x7F && text[1] == 0) {
        CliColumnSetNull(v, row);
        continue;
      }
      int32_t rc = storeValue(ca, session, v, row, text, c + 1);
      // Values stored before the failure stay in the arrays, and sqlrows keeps its old count.
      if (rc < 0) return rc;
    }
  }
  // From here on sqlrows is the number of rows filled, which also caps the next call unless it is
  // set again.
  buffer->sqlrows = rows;
  return 0;
}

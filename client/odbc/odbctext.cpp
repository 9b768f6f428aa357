// Text between the application (ANSI or UTF-16) and the connection (the
// session's UTF-8 or ANSI), and the input length check.
#include <cstring>

#include "client/odbc/odbcdriver.h"

namespace {

// Bytes per code unit. Terminators and buffer rounding below are counted in these units.
int32_t unitSize(int32_t kind) { return kind == kOdbcUtf16 ? 2 : 1; }

// A failure of the entry layer, posted as its own call's record.
void postFailure(OdbcHandleHeader* handle, uint32_t packed, const char* message) {
  HandleLock(handle);
  // Dropping the older records first leaves this failure as the call's whole diagnosis.
  DiagReset(&handle->Diag);
  DiagPost(&handle->Diag, packed, nullptr, message, -1);
  DiagSetReturnCode(&handle->Diag, SQL_ERROR);
  HandleUnlock(handle);
}

// Adds a record without a reset, so what the implementation has already posted for the call stays.
void postOnly(OdbcHandleHeader* handle, uint32_t packed) {
  HandleLock(handle);
  DiagPostState(&handle->Diag, packed);
  HandleUnlock(handle);
}

// The application's and the driver's encoding kinds of a handle's texts.
void encodings(OdbcHandleHeader* handle, int32_t wide, int32_t* application, int32_t* driver) {
  OdbcConnection* dbc = OdbcOwningConnection(handle);
  // An environment handle has no connection, so its ANSI kind comes from CliResolveEncoding and
  // both sides match unless the application is wide.
  int32_t ansi = dbc && dbc->AnsiIsUtf8 ? kOdbcUtf8 : CliResolveEncoding(kOdbcAnsi);
  *application = wide ? kOdbcUtf16 : ansi;
  *driver = dbc && dbc->Netinfo.bUTF8 ? kOdbcUtf8 : ansi;
}

}  // namespace

// The casts rely on each of these handle structs beginning with its OdbcHandleHeader. Kinds
// without a connection, and a null handle, give null.
OdbcConnection* OdbcOwningConnection(OdbcHandleHeader* handle) {
  if (!handle) return nullptr;
  switch (handle->Kind) {
    case SQL_HANDLE_DBC:
      return reinterpret_cast<OdbcConnection*>(handle);
    case SQL_HANDLE_STMT:
      return reinterpret_cast<OdbcStatement*>(handle)->Connection;
    case SQL_HANDLE_DESC:
      return reinterpret_cast<OdbcDescriptor*>(handle)->Connection;
    default:
      return nullptr;
  }
}

int32_t OdbcDriverEncoding(OdbcHandleHeader* handle) {
  int32_t application = 0, driver = 0;
  encodings(handle, 0, &application, &driver);
  return driver;
}

// Brings an input text into the driver's encoding, with its length in bytes. Equal encodings lend
// the application's own buffer; different ones make a copy that out owns until OdbcTextInRelease.
SQLRETURN OdbcTextIn(OdbcHandleHeader* handle, int32_t wide, bool lengthCountsBytes,
                     const void* text, int32_t length, OdbcTextArg* out) {
  *out = OdbcTextArg{nullptr, 0, nullptr};
  if (!text || length == 0) return SQL_SUCCESS;
  if (length == SQL_NTS) {
    length = wide ? 2 * CliStrLenEncoded(text, kOdbcUtf16)
                  : CliStrLen(static_cast<const char*>(text));
  } else if (length < 0) {
    out->length = length;  // the implementation says what a missing text means
    return SQL_SUCCESS;
  } else if (wide && !lengthCountsBytes) {
    // Doubling anything above this would overflow int32_t.
    if (length > INT32_MAX / 2) {
      postFailure(handle, kStateHY090, nullptr);
      return SQL_ERROR;
    }
    length *= 2;
  }
  int32_t application = 0, driver = 0;
  encodings(handle, wide, &application, &driver);
  if (application == driver || length == 0) {
    *out = OdbcTextArg{length ? text : nullptr, length, nullptr};
    return SQL_SUCCESS;
  }
  // The first pass, with no target, only measures; the second fills a block of exactly that size.
  // No terminator is added, so the length is what bounds the copy.
  int32_t need = CliConvertEncoding(nullptr, nullptr, 0, nullptr, driver, text, length, nullptr,
                                    application, nullptr, 2);
  if (need <= 0) {
    postFailure(handle, kStateHY009, "unable to convert string");
    return SQL_ERROR;
  }
  void* copy = CliMemAlloc(need);
  if (!copy) {
    postFailure(handle, kStateHY001, nullptr);
    return SQL_ERROR;
  }
  int32_t written = CliConvertEncoding(nullptr, copy, need, nullptr, driver, text, length, nullptr,
                                       application, nullptr, 2);
  if (written <= 0) {
    CliMemFree(copy);
    postFailure(handle, kStateHY009, "unable to convert string");
    return SQL_ERROR;
  }
  *out = OdbcTextArg{copy, written, copy};
  return SQL_SUCCESS;
}

void OdbcTextInRelease(OdbcTextArg* arg) {
  CliMemFree(arg->owned);
  *arg = OdbcTextArg{nullptr, 0, nullptr};
}

// Returns 0 when the text fits or there is no buffer, 1 when it was cut, -1 when it cannot be
// converted. fullLength is the uncut length in target units, without the terminator.
int32_t OdbcTextConvertOut(const char* text, int32_t sourceKind, int32_t targetKind, void* buffer,
                           int64_t bufferBytes, int64_t* fullLength) {
  int32_t unit = unitSize(targetKind);
  *fullLength = 0;
  if (bufferBytes < 0) bufferBytes = 0;
  if (bufferBytes > INT32_MAX) bufferBytes = INT32_MAX;
  // Half a UTF-16 unit is unusable: 7 bytes become 6.
  bufferBytes -= bufferBytes % unit;
  auto size = int32_t(bufferBytes);
  int32_t textLength = CliStrLen(text);
  int32_t need = 0;
  if (textLength > 0) {
    need = CliConvertEncoding(nullptr, nullptr, 0, nullptr, targetKind, text, textLength, nullptr,
                              sourceKind, nullptr, 0);
    if (need <= 0) return -1;
  }
  *fullLength = need / unit;
  if (!buffer) return 0;
  auto* out = static_cast<char*>(buffer);
  // "abc" to UTF-16 needs 6 bytes plus 2: a buffer of 8 takes it whole, one of 6 leaves room for 4
  // and gets "ab".
  if (need + unit <= size) {
    if (need > 0) {
      int32_t written = CliConvertEncoding(nullptr, out, size, nullptr, targetKind, text, textLength,
                                           nullptr, sourceKind, nullptr, 0);
      if (written != need) return -1;
    }
    std::memset(out + need, 0, size_t(unit));
    return 0;
  }
  // Cut: whole characters up to the room the terminator leaves.
  int32_t room = size - unit;
  // Not even a terminator fits, so the buffer is left untouched.
  if (room < 0) return 1;
  int32_t consumed = 0;
  int32_t written = CliConvertEncoding(nullptr, out, room, nullptr, targetKind, text, textLength,
                                       &consumed, sourceKind, nullptr, 0);
  if (written < 0) written = 0;
  std::memset(out + written, 0, size_t(unit));
  return 1;
}

// A measuring pass alone answers this; nothing is written or posted.
bool OdbcTextConvertible(OdbcHandleHeader* handle, int32_t wide, const char* text) {
  int32_t application = 0, driver = 0;
  encodings(handle, wide, &application, &driver);
  int32_t length = CliStrLen(text);
  if (length == 0) return true;
  return CliConvertEncoding(nullptr, nullptr, 0, nullptr, application, text, length, nullptr,
                            driver, nullptr, 0) > 0;
}

// Delivers an output text after the implementation returned code. A failing code passes through
// with the length zeroed and the buffer untouched; a cut turns success into SQL_SUCCESS_WITH_INFO,
// with kState01004 posted unless quiet.
SQLRETURN OdbcTextOut(OdbcHandleHeader* handle, SQLRETURN code, int32_t wide,
                      bool lengthCountsBytes, bool quiet, const char* text, void* buffer,
                      int64_t bufferLength, int64_t* length) {
  if (code != SQL_SUCCESS && code != SQL_SUCCESS_WITH_INFO) {
    if (length) *length = 0;
    return code;
  }
  if (bufferLength < 0) {
    if (length) *length = 0;
    postOnly(handle, kStateHY090);
    return SQL_ERROR;
  }
  int32_t application = 0, driver = 0;
  encodings(handle, wide, &application, &driver);
  int64_t bufferBytes = wide && !lengthCountsBytes ? 2 * bufferLength : bufferLength;
  int64_t full = 0;
  int32_t result = OdbcTextConvertOut(text, driver, application, buffer, bufferBytes, &full);
  if (result < 0) {
    if (length) *length = 0;
    postOnly(handle, kStateHY090);
    return SQL_ERROR;
  }
  // full counts units, so a wide caller that counts bytes gets it doubled: 3 units report 6.
  if (length) *length = wide && lengthCountsBytes ? 2 * full : full;
  if (result == 1) {
    if (!quiet) postOnly(handle, kState01004);
    return SQL_SUCCESS_WITH_INFO;
  }
  return code;
}

// A null text counts as length 0 whatever the caller passed, SQL_NTS is replaced by the measured
// length, and a maximum of 0 or less means no upper limit.
SQLRETURN CheckInputLength(DiagArea* area, const void* text, int32_t* length, int32_t maximum) {
  if (!text) {
    *length = 0;
    return SQL_SUCCESS;
  }
  if (*length == SQL_NTS) *length = CliStrLen(static_cast<const char*>(text));
  if (*length < 0 || (maximum > 0 && *length > maximum)) {
    DiagPostState(area, kStateHY090);
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

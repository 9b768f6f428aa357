#include "skarvel/strmsg.h"

#include <malloc.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// A block of `size` bytes and one NUL behind them.
char* block(int size) {
  char* p = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (p) p[size] = '\0';
  return p;
}

int invalidate(StrMsg* msg) {
  std::free(msg->Buffer);
  msg->Buffer = nullptr;
  msg->Length = msg->Position = 0;
  msg->Valid = 0;
  return -1;
}

int appendField(StrMsg* msg, const char* text, size_t n) {
  if (msg->Length == 0) {
    if (!StrMsgSetBufferEx(msg, 0, nullptr, StrMsgDefaultVersion)) return -1;
  } else if (!msg->Valid) {
    return -1;
  }
  int grown = msg->Length + static_cast<int>(n) + 1;
  char* p = msg->Buffer;
  // The record keeps no capacity: the allocation's own size stands for it,
  // and the buffer grows by half again so that long answers append in
  // amortised constant time.
  if (malloc_usable_size(p) < static_cast<size_t>(grown) + 1) {
    p = static_cast<char*>(std::realloc(msg->Buffer, static_cast<size_t>(grown) + 1 + static_cast<size_t>(grown) / 2));
    if (!p) return invalidate(msg);
  }
  std::memcpy(p + msg->Length, text, n);
  p[msg->Length + static_cast<int>(n)] = '\0';
  p[grown] = '\0';
  msg->Buffer = p;
  msg->Length = grown;
  return static_cast<int>(n);
}

}  // namespace

int StrMsgInit(StrMsg* msg) {
  msg->MsgVersion = -1;
  msg->Valid = 0;
  msg->Length = msg->Position = 0;
  msg->Buffer = nullptr;
  return 1;
}

int StrMsgFree(StrMsg* msg) {
  std::free(msg->Buffer);
  msg->Buffer = nullptr;
  msg->Length = msg->Position = 0;
  return 1;
}

int StrMsgSetBufferEx(StrMsg* msg, int size, const void* data, int version) {
  StrMsgFree(msg);
  msg->Valid = 1;
  if (size <= 0) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d", version) + 1;
    msg->Buffer = block(n);
    if (!msg->Buffer) return msg->Valid = 0;
    std::memcpy(msg->Buffer, text, static_cast<size_t>(n));
    msg->MsgVersion = version;
    msg->Length = msg->Position = n;
    return 1;
  }
  msg->Buffer = block(size);
  if (!msg->Buffer) return msg->Valid = 0;
  std::memcpy(msg->Buffer, data, static_cast<size_t>(size));
  msg->Length = size;
  const char* first = StrMsgGetString(msg);
  msg->MsgVersion = *first ? std::atoi(first) : -1;
  return 1;
}

int StrMsgSetBuffer(StrMsg* msg, int size, const void* data) {
  return StrMsgSetBufferEx(msg, size, data, StrMsgDefaultVersion);
}

int StrMsgIsValid(const StrMsg* msg) { return msg->Valid; }
int StrMsgGetNumber(const StrMsg* msg) { return msg->MsgVersion; }
const char* StrMsgGetBuffer(const StrMsg* msg) { return msg->Valid ? msg->Buffer : nullptr; }
int StrMsgGetLength(const StrMsg* msg) { return msg->Valid && msg->Buffer ? msg->Length : 0; }

int StrMsgAddStringN(StrMsg* msg, const char* text, int max) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (max > 0 && n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
  return appendField(msg, text, n);
}

int StrMsgAddString(StrMsg* msg, const char* text) { return StrMsgAddStringN(msg, text, 0); }

int StrMsgAddInt(StrMsg* msg, int32_t value) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%d", value);
  return appendField(msg, text, static_cast<size_t>(n));
}

int StrMsgAddInt64(StrMsg* msg, int64_t value) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%" PRId64, value);
  return appendField(msg, text, static_cast<size_t>(n));
}

int StrMsgAddDouble(StrMsg* msg, double value) {
  char text[400];
  int n = std::snprintf(text, sizeof text, "%1.2f", value);
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) n = static_cast<int>(std::strlen(text));
  return appendField(msg, text, static_cast<size_t>(n));
}

int StrMsgAddDate(StrMsg* msg, int64_t time, int version) {
  int rc = 0;
  if (version >= 2) {
    rc = StrMsgAddInt(msg, time ? static_cast<int32_t>(std::time(nullptr) - time) : 0);
    if (rc < 0) return rc;
  }
  if (!time) return StrMsgAddString(msg, "");
  // Status answers hold thousands of dates, most of them of a few seconds:
  // the last one formatted is kept per thread.
  thread_local int64_t lastTime = 0;
  thread_local char text[40];
  if (time != lastTime) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0)
      std::snprintf(text, sizeof text, "---");
    lastTime = time;
  }
  return StrMsgAddString(msg, text);
}

int StrMsgAppendMsg(StrMsg* dst, const StrMsg* src) {
  if (!dst->Valid || !src->Valid || !src->Buffer || !dst->Buffer) return -1;
  const char* end = static_cast<const char*>(std::memchr(src->Buffer, '\0', static_cast<size_t>(src->Length)));
  int skip = end ? static_cast<int>(end - src->Buffer) + 1 : src->Length;
  int add = src->Length - skip;
  char* p = static_cast<char*>(std::realloc(dst->Buffer, static_cast<size_t>(dst->Length + add) + 1));
  if (!p) return invalidate(dst);
  std::memcpy(p + dst->Length, src->Buffer + skip, static_cast<size_t>(add));
  dst->Buffer = p;
  dst->Length += add;
  p[dst->Length] = '\0';
  return src->Length - 1;
}

const char* StrMsgGetString(StrMsg* msg) {
  if (!msg->Buffer || msg->Position >= msg->Length) return "";
  const char* field = msg->Buffer + msg->Position;
  size_t room = static_cast<size_t>(msg->Length - msg->Position);
  const char* end = static_cast<const char*>(std::memchr(field, '\0', room));
  msg->Position = end ? static_cast<int32_t>(end - msg->Buffer) + 1 : msg->Length;
  return field;  // a field without its NUL ends at the kept terminator
}

int32_t StrMsgGetInt(StrMsg* msg) {
  const char* f = StrMsgGetString(msg);
  return *f ? std::atoi(f) : -1;
}

int64_t StrMsgGetInt64(StrMsg* msg) {
  const char* f = StrMsgGetString(msg);
  return *f ? std::strtoll(f, nullptr, 10) : 0;
}

int32_t StrMsgGetDate(StrMsg* msg, StrMsgDate* out) {
  out->Seconds = StrMsgGetInt(msg);
  std::snprintf(out->Text, sizeof out->Text, "%s", StrMsgGetString(msg));
  return out->Seconds;
}

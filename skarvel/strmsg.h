// The administration string message: a sequence of text fields, each ended
// by a NUL byte, the first one the message-format version in decimal.
// Numbers and dates travel as decimal text. The record owns `Buffer`;
// strings read from it point into it until the message is freed, reloaded
// or appended to. Reading past the end never fails: strings read empty,
// 32-bit integers -1, 64-bit integers 0. This header depends on nothing
// else of skarvel (library `skarvel_strmsg`).
#pragma once

#include <cstdint>

constexpr int StrMsgDefaultVersion = 9;

struct StrMsg {
  int32_t MsgVersion;
  int32_t Valid;
  int32_t Length;
  int32_t Position;
  char* Buffer;  // heap; one NUL kept behind `Length` so no read passes it
};

struct StrMsgDate {
  char Text[40];
  int32_t Seconds;
};

int StrMsgInit(StrMsg* msg);
int StrMsgFree(StrMsg* msg);
// Size 0 starts a message of `version`; otherwise loads `size` bytes and
// reads the version from the first field (-1 when it is empty). `Valid`, or
// 0 when memory runs out.
int StrMsgSetBufferEx(StrMsg* msg, int size, const void* data, int version);
int StrMsgSetBuffer(StrMsg* msg, int size, const void* data);
int StrMsgIsValid(const StrMsg* msg);
int StrMsgGetNumber(const StrMsg* msg);
// The bytes to send (null and 0 unless valid).
const char* StrMsgGetBuffer(const StrMsg* msg);
int StrMsgGetLength(const StrMsg* msg);

// Each appends one field (the first add starts a message of version 9) and
// returns the payload bytes appended, or -1.
int StrMsgAddStringN(StrMsg* msg, const char* text, int max);
int StrMsgAddString(StrMsg* msg, const char* text);
int StrMsgAddInt(StrMsg* msg, int32_t value);
int StrMsgAddInt64(StrMsg* msg, int64_t value);
int StrMsgAddDouble(StrMsg* msg, double value);
// From `version` 2 on the seconds since `time` (0 when `time` is 0), then
// the local date "%Y/%m/%d %H:%M:%S" (empty when `time` is 0).
int StrMsgAddDate(StrMsg* msg, int64_t time, int version);
// Appends src's fields after its version; src's length less 1, or -1.
int StrMsgAppendMsg(StrMsg* dst, const StrMsg* src);

const char* StrMsgGetString(StrMsg* msg);
int32_t StrMsgGetInt(StrMsg* msg);
int64_t StrMsgGetInt64(StrMsg* msg);
int32_t StrMsgGetDate(StrMsg* msg, StrMsgDate* out);

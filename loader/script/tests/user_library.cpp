// A user library as a script's LIBRARY section loads it: int, float and char
// functions over the value records, LibInit and LibDone recording their
// calls. Linked a second time with LibInit and LibDone hidden, and a third
// time with the 1,024 functions of user_library_many.cpp.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

// The record as a library writer declares it: type at 0, value at 8,
// length at 16.
struct Value {
  uint32_t type;
  uint32_t reserved;
  union {
    int32_t i;
    double d;
    char* text;
  } v;
  int32_t length;
  uint32_t reserved2;
};
static_assert(sizeof(Value) == 24);

namespace {
std::mutex g_Lock;
std::string g_Log;
std::atomic<int32_t> g_Calls{0};
void Log(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_Lock);
  g_Log += text;
}
}  // namespace

extern "C" {

struct Connection {
  char user[128], password[128], connection[256], database[256];
};
int32_t LibInit(const char* text, const Connection* c) {
  Log(std::string("init(") + (text ? text : "none") + "," + (c ? c->user : "none") + ")");
  return text && strcmp(text, "fail") == 0 ? 0 : 1;
}
void LibDone() { Log("done"); }

const char* TestLog() {
  static std::string copy;
  std::lock_guard<std::mutex> hold(g_Lock);
  copy = g_Log;
  g_Log.clear();
  return copy.c_str();
}
int32_t TestCalls() { return g_Calls.exchange(0); }

int32_t AddInt(Value* r, Value* a, Value* b) {
  g_Calls.fetch_add(1);
  if (r->type != 1 || a->type != 1 || b->type != 1) return 100;
  r->v.i = a->v.i + b->v.i;
  return 0;
}

int32_t Half(Value* r, Value* a) {
  g_Calls.fetch_add(1);
  r->v.d = (a->type == 2 ? a->v.d : a->v.i) / 2;
  return 0;
}

// The text in capitals with "!" after it, into the result's buffer.
int32_t Shout(Value* r, Value* a) {
  g_Calls.fetch_add(1);
  if (r->type != 4 || a->type != 4) return 100;
  for (int32_t i = 0; i < a->length; ++i) r->v.text[i] = static_cast<char>(toupper(a->v.text[i]));
  r->v.text[a->length] = '!';
  r->length = a->length + 1;
  return 0;
}

int32_t Fail(Value*, Value*) {
  g_Calls.fetch_add(1);
  return 42;
}

int32_t Mix(Value* r, Value* a, Value* b, Value* c, Value* d, Value* e, Value* f, Value* g, Value* h, Value* i,
            Value* j) {
  g_Calls.fetch_add(1);
  Value* all[] = {a, b, c, d, e, f, g, h, i, j};
  int32_t sum = 0;
  for (Value* x : all) sum = sum * 2 + x->v.i;
  r->v.i = sum;
  return 0;
}

}  // extern "C"

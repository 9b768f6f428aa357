// The fake column and domain layers; see fake_engine.h.
#include "server/jastrel/util/corvane/testing/fake_engine.h"

#include "engine/cpu2/cpu_abort.h"
#include "server/jastrel/util/corvane/corvane.h"

#include <cstring>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// Replaces the engine's column, domain and relation entry points so the bridge can be tested
// without an engine. Most calls go through answer, which logs the call, takes the next queued
// answer for that name or a default, and runs the test's hook. Tests queue answers and set values
// beforehand, then read the recorded calls, loads and expressions; fakeReset clears them between
// tests. The shared state sits in one Fake behind one mutex, while the connection number belongs
// to the thread. Lean mode bypasses logging, queues and locking in a few frequent calls.
struct Fake {
  // Not recursive: code that holds it must let go before calling answer or a fake setter, which is
  // why many locks below sit in their own small block.
  std::mutex mutex;
  // One queue per entry point name, first in first out; each call uses up one answer, and an empty
  // queue means the default.
  std::map<std::string, std::deque<int64_t>> answers;
  // Each queued vector serves one multi call and holds one code per unit.
  std::map<std::string, std::deque<std::vector<int64_t>>> units;
  // what has to stay below 256 to keep keys apart. Column 3 with what 37 gives 768 + 37 = 805, but
  // with what 256 it gives 768, the key of what 0.
  std::unordered_map<uint64_t, int64_t> info;  // col << 8 | what
  // Twelve bits here, so what may go up to 4095: object 3 with what 280 gives 12288 + 280 = 12568.
  std::unordered_map<uint64_t, int64_t> relinfo;  // obj << 12 | what
  std::unordered_map<uint64_t, int64_t> dominfo;  // dom << 12 | what
  OCPAIR pair{1, 2};
  // What col_ent1 reads back; tests set entries directly, and multi leaves its unit codes here
  // too.
  std::map<std::pair<CID, TID>, int64_t> entries;
  std::vector<FakeCall> calls;
  std::function<void(const std::string&)> hook;
  FakeFillFn fill;
  std::string value;
  // Off stops the logging of calls, loads and expressions; queued answers are used up all the
  // same.
  bool record = true;
  RPU_PROF prof{};
  std::deque<std::vector<std::string>> retrieves;
  std::deque<std::vector<EID>> dumps;
  std::vector<FakeLoad> loads;
  std::vector<FakeExpr> exprs;
};

// Built on first use, so doubles in other objects can call in during static initialization,
// whatever order the objects are linked in.
Fake& fake() {
  static Fake f;
  return f;
}

// 127 is the number of a thread bound to no connection; rel_detach puts it back.
thread_local int this_dbcnum = 127;
std::atomic<int> next_conn{1};  // the connection a default attach answers
std::atomic<bool> lean{false};

uint64_t num(uint64_t v) { return v; }
uint64_t num(uint32_t v) { return v; }
// Widens through int64_t to keep the sign: -1 is logged as sixty-four one bits, the same as a
// 64-bit -1 would be.
uint64_t num(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
template <class T>
uint64_t num(T* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// Arguments are flattened to uint64_t by num, pointers as their addresses, so calls of any
// signature fit one list. A queued answer takes precedence over dflt, even where dflt came from a
// value the test set.
template <class... A>
int64_t answer(const char* name, int64_t dflt, A... args) {
  Fake& f = fake();
  std::function<void(const std::string&)> hook;
  int64_t result = dflt;
  {
    std::lock_guard<std::mutex> g(f.mutex);
    // Logged with the connection bound at the time of the call, so a col_setdbcnum entry shows the
    // number before the change.
    if (f.record) f.calls.push_back(FakeCall{name, {num(args)...}, this_dbcnum});
    auto it = f.answers.find(name);
    if (it != f.answers.end() && !it->second.empty()) {
      result = it->second.front();
      it->second.pop_front();
    }
    // Copied under the lock and run after it is released, so a hook may queue answers or set
    // values without deadlock. This call's result is already chosen by then; what the hook queues
    // serves later calls.
    hook = f.hook;
  }
  if (hook) hook(name);
  return result;
}

// A multi call leaves its queued per-unit codes in the first column.
int multi(const char* name, CID first, int64_t code) {
  Fake& f = fake();
  std::lock_guard<std::mutex> g(f.mutex);
  auto it = f.units.find(name);
  if (it != f.units.end() && !it->second.empty()) {
    const std::vector<int64_t>& codes = it->second.front();
    // Tuples count from 1: queued codes {0, -7} for first column 9 become entries {9,1} = 0 and
    // {9,2} = -7. Without a queued vector, earlier entries stay as they are.
    for (size_t t = 0; t < codes.size(); t++) f.entries[{first, t + 1}] = codes[t];
    it->second.pop_front();
  }
  return static_cast<int>(code);
}

}  // namespace

// Leaves the lean flag and the threads' connection numbers alone; a test that changed those has to
// restore them itself.
void fakeReset() {
  Fake& f = fake();
  std::lock_guard<std::mutex> g(f.mutex);
  f.answers.clear();
  f.units.clear();
  f.info.clear();
  f.relinfo.clear();
  f.dominfo.clear();
  f.pair = OCPAIR{1, 2};
  f.entries.clear();
  f.calls.clear();
  f.hook = nullptr;
  f.fill = nullptr;
  f.value.clear();
  f.record = true;
  f.prof = RPU_PROF{};
  f.retrieves.clear();
  f.dumps.clear();
  f.loads.clear();
  f.exprs.clear();
  next_conn = 1;
  // Runs with the mutex still held, so it must not call anything here that takes it.
  fakeInstallServices();
}
void fakeOnFill(FakeFillFn fill) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().fill = std::move(fill);
}
void fakeQueue(const std::string& name, int64_t a) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().answers[name].push_back(a);
}
void fakeSetInfo(CID col, ARG what, int64_t value) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().info[col << 8 | what] = value;
}
void fakeSetDomInfo(CID dom, ARG what, int64_t value) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().dominfo[dom << 12 | what] = value;
}
void fakeSetEntry(CID col, TID tuple, int64_t value) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().entries[{col, tuple}] = value;
}
void fakeQueueUnits(const std::string& name, std::vector<int64_t> codes) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().units[name].push_back(std::move(codes));
}
void fakeOnCall(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().hook = std::move(hook);
}
// Hands out the live list without a lock. Read it when no thread is calling the fake, and don't
// keep references into it, since a later call can move the elements.
const std::vector<FakeCall>& fakeCalls() { return fake().calls; }
void fakeRecord(bool on) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().record = on;
}
// Copies the names under the lock, so it can be used while other threads still make calls.
std::vector<std::string> fakeCallNames() {
  std::lock_guard<std::mutex> g(fake().mutex);
  std::vector<std::string> names;
  for (const FakeCall& c : fake().calls) names.push_back(c.name);
  return names;
}
void fakeLean(bool on) { lean = on; }
void fakeSetRelInfo(EID obj, ARG what, int64_t value) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().relinfo[obj << 12 | what] = value;
}
void fakeSetPair(EID obj, CID col) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().pair = OCPAIR{obj, col};
}
// Lets other doubles write into the same list, so a test can check their order relative to the
// engine calls.
void fakeNote(const std::string& name, std::vector<uint64_t> args) {
  Fake& f = fake();
  std::lock_guard<std::mutex> g(f.mutex);
  if (f.record) f.calls.push_back(FakeCall{name, std::move(args), this_dbcnum});
}
void fakeQueueRetrieve(std::vector<std::string> fields) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().retrieves.push_back(std::move(fields));
}
void fakeQueueDump(std::vector<EID> ids) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().dumps.push_back(std::move(ids));
}
const std::vector<FakeLoad>& fakeLoads() { return fake().loads; }
const std::vector<FakeExpr>& fakeExprs() { return fake().exprs; }
void fakeSetValue(const std::string& bytes) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().value = bytes;
}

// ---- The engine entry points ----------------------------------------------

int col_setdbcnum(uint32_t dbcnum) {
  int rc = static_cast<int>(answer("col_setdbcnum", 0, dbcnum));
  // Binds the thread only on success; a queued failure leaves the former connection in place.
  if (rc == 0) this_dbcnum = static_cast<int>(dbcnum);
  return rc;
}
int col_dbcnum() { return this_dbcnum; }
int col_timeout(uint32_t delta) {
  // Returns before answer, so in lean mode the call is neither logged nor able to use up a queued
  // answer.
  if (lean.load(std::memory_order_relaxed)) return 0;
  return static_cast<int>(answer("col_timeout", 0, delta));
}
int col_interrupt(uint32_t dbcnum) { return static_cast<int>(answer("col_interrupt", 0, dbcnum)); }
// Weak: programs that link the engine itself take its own.
__attribute__((weak)) void col_set_timelimit(uint32_t dbcnum, time_t limit) { answer("col_set_timelimit", 0, dbcnum, static_cast<uint64_t>(limit)); }
__attribute__((weak)) int col_take_diskfull(uint32_t dbcnum, char* buf, size_t n) {
  // Leaves an empty message; with n of 0 there is no room even for the terminator, and buf isn't
  // touched.
  if (n) buf[0] = 0;
  return static_cast<int>(answer("col_take_diskfull", 0, dbcnum));
}
int col_dbz_mode(ARG what) { return static_cast<int>(answer("col_dbz_mode", 0, what)); }
int col_join_lim(uint64_t rows) { return static_cast<int>(answer("col_join_lim", 0, rows)); }

EID col_info(CID col, ARG what) {
  Fake& f = fake();
  // Reads the map without the lock, so the values must be in place before threads start calling in
  // lean mode. A missing key answers 0.
  if (lean.load(std::memory_order_relaxed)) {
    auto it = f.info.find(col << 8 | what);
    return it == f.info.end() ? 0 : static_cast<EID>(it->second);
  }
  int64_t dflt = 0;
  {
    // The block ends the lock before answer takes the same mutex; holding it across that call
    // would deadlock.
    std::lock_guard<std::mutex> g(f.mutex);
    auto it = f.info.find(col << 8 | what);
    if (it != f.info.end()) dflt = it->second;
  }
  return static_cast<EID>(answer("col_info", dflt, col, what));
}
EID col_ent1(CID col, TID tuple) {
  Fake& f = fake();
  int64_t dflt = 0;
  {
    std::lock_guard<std::mutex> g(f.mutex);
    // An entry nobody set reads as 0, which after a multi call means that the unit succeeded.
    auto it = f.entries.find({col, tuple});
    if (it != f.entries.end()) dflt = it->second;
  }
  return static_cast<EID>(answer("col_ent1", dflt, col, tuple));
}

// Supplies the comma before the arguments only when there are some, so members without parameters
// expand correctly.
#define FAKE_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
// The name becomes both the function and the string under which tests queue answers. Unless a test
// says otherwise, the call succeeds with 0.
#define FAKE_CODE(name, params, args) \
  int name params { return static_cast<int>(answer(#name, 0 FAKE_ARGS args)); }
// The default is 1, because an identifier of 0 would read as no object.
#define FAKE_IDENT(name, params, args) \
  EID name params { return static_cast<EID>(answer(#name, 1 FAKE_ARGS args)); }
#define FAKE_UNPAREN(...) __VA_ARGS__

FAKE_CODE(col_transpose, (CID dst, CID src, CID sel), (dst, src, sel))
int col_dump(CID coldom, CID sel, EID* buf, uint32_t N) {
  {
    std::lock_guard<std::mutex> g(fake().mutex);
    if (!fake().dumps.empty()) {
      const std::vector<EID>& ids = fake().dumps.front();
      // Copies at most N identifiers and leaves the rest of buf untouched. The return code is
      // queued separately, so a test that needs a particular code has to queue that as well.
      for (size_t i = 0; i < ids.size() && i < N; i++) buf[i] = ids[i];
      fake().dumps.pop_front();
    }
  }
  const int code = static_cast<int>(answer("col_dump", 0, coldom, sel, buf, N));
  // Runs last, so a fill function can overwrite what the queued dump put in buf.
  if (FakeFillFn fill = fake().fill) fill("col_dump", {coldom, sel, num(buf), N}, buf);
  return code;
}
FAKE_CODE(col_subset, (CID dst, CID src, CID sel), (dst, src, sel))
FAKE_CODE(col_assign, (CID dst, CID dsel, CID src, CID ssel), (dst, dsel, src, ssel))
FAKE_CODE(col_assigngrp, (CID dst, CID adst, CID asrc), (dst, adst, asrc))
FAKE_CODE(col_assign1, (CID col, CID sel, TID tuple, EID entity), (col, sel, tuple, entity))
FAKE_CODE(col_count, (CID dst, CID src, TID start, uint32_t rows), (dst, src, start, rows))
FAKE_CODE(col_sample, (CID dst, CID src, uint64_t num, uint64_t den, ARG what), (dst, src, num, den, what))
FAKE_CODE(col_exist, (CID dst, CID src, ARG what), (dst, src, what))
FAKE_CODE(col_entities, (CID dst, CID src, CID sel), (dst, src, sel))
FAKE_CODE(col_select, (CID dst, CID src, CID sel, CID vals, ARG what), (dst, src, sel, vals, what))
FAKE_CODE(col_setop, (CID dst, CID src1, CID src2, ARG setop), (dst, src1, src2, setop))
FAKE_CODE(col_compare, (CID dst, CID src1, CID src2, CID sel, CID dom, ARG domop), (dst, src1, src2, sel, dom, domop))
FAKE_CODE(col_map, (CID dst, CID tcol, CID ecol, CID sel, ARG what), (dst, tcol, ecol, sel, what))
FAKE_CODE(col_order, (CID dst, CID src, CID sel, CID dom, ARG domop), (dst, src, sel, dom, domop))
FAKE_CODE(col_order_top, (CID dst, CID src, CID sel, CID dom, ARG domop, uint64_t groups), (dst, src, sel, dom, domop, groups))
int col_expr(CID dst, CID ddom, CEX* src, VAL* sel, ARG exprop) {
  // Value mode (no result column): the set value, NUL-terminated, is the answer.
  if (dst == 0 && sel && sel->val && sel->len) {
    std::string v;
    {
      std::lock_guard<std::mutex> g(fake().mutex);
      v = fake().value;
    }
    // Keeps one byte for the terminator: with len 4 the value abcdef is stored as abc and a NUL.
    const size_t n = v.size() < sel->len - 1 ? v.size() : sel->len - 1;
    // The field is declared const for input values, but in this mode it points to the caller's
    // output buffer.
    auto* out = const_cast<uint8_t*>(sel->val);
    memcpy(out, v.data(), n);
    out[n] = 0;
  }
  {
    std::lock_guard<std::mutex> g(fake().mutex);
    if (fake().record && src) {
      FakeExpr e{dst, ddom, *src, {}, sel ? *sel : VAL{}, exprop};
      // The bytes of the three sources are copied out as strings, since the copied expression
      // keeps only pointers, which may dangle by the time a test looks. A null source leaves its
      // string empty.
      const CEXV* v[3] = {&src->src1, &src->src2, &src->src3};
      for (int i = 0; i < 3; i++)
        if (v[i]->val.val) e.val[i].assign(reinterpret_cast<const char*>(v[i]->val.val), v[i]->val.len);
      fake().exprs.push_back(std::move(e));
    }
  }
  return static_cast<int>(answer("col_expr", 0, dst, ddom, src, sel, exprop));
}
FAKE_CODE(col_aggr, (CID dst, CID ddom, CID src, CID grps, CID sdom, ARG aggrop), (dst, ddom, src, grps, sdom, aggrop))
// The route without a group column is not taken unless a test answers 0.
int col_aggr_keyed(uint32_t n, const CID* dsts, const CID* ddoms, const CID* srcs, const CID* sdoms, const ARG* aggrops,
                   CID key, const AGGREX* const*) {
  // The last parameter has no name and isn't logged.
  return static_cast<int>(answer("col_aggr_keyed", 1, n, dsts, ddoms, srcs, sdoms, aggrops, key));
}
// An expression's sum is not taken unless a test answers 0: its column is made.
int col_aggr_expr(CID dst, CID ddom, const AGGREX* ex, CID grps, ARG aggrop) {
  return static_cast<int>(answer("col_aggr_expr", 1, dst, ddom, ex, grps, aggrop));
}
// The grouping key is not composed unless a test answers 0: the groups are refined.
int col_group_key(CID dst, uint32_t n, const CID* srcs, CID sel) {
  return static_cast<int>(answer("col_group_key", 1, dst, n, srcs, sel));
}
FAKE_CODE(col_olap, (CID dst, CID ddom, CID src, CID grps, CID sdom, CAP* argp), (dst, ddom, src, grps, sdom, argp))
FAKE_CODE(col_mask, (CID dst, TID start, TID finish), (dst, start, finish))
FAKE_CODE(col_linearize, (CID col, ARG what), (col, what))
FAKE_CODE(col_promote, (CID col, ARG ctype), (col, ctype))
namespace {
// A load's values as received: tokens (kind 264) and entity numbers (265)
// as their numbers in len.
void recordLoad(CID dst, CID sel, CID ddom, const VALS* vals) {
  std::lock_guard<std::mutex> g(fake().mutex);
  // A load without values leaves no record, though the call itself still appears in the call list.
  if (!fake().record || !vals) return;
  FakeLoad l{dst, sel, ddom, {}};
  for (uint32_t i = 0; i < vals->argc; i++) {
    if (vals->arytype == 264) {
      l.vals.push_back({vals->u.toks[i], false, ""});
      continue;
    }
    if (vals->arytype == 265) {
      l.vals.push_back({vals->u.eids[i], false, ""});
      continue;
    }
    // The flag separates a null value from an empty one, as both have empty text.
    const VAL& v = vals->u.vals[i];
    l.vals.push_back({v.len, v.val == nullptr, v.val ? std::string(reinterpret_cast<const char*>(v.val), v.len) : ""});
  }
  fake().loads.push_back(std::move(l));
}
}  // namespace
int col_load(CID dst, CID sel, CID ddom, VALS* vals) {
  // Recorded before the answer is chosen, so a load that a test makes fail is still there to
  // inspect.
  recordLoad(dst, sel, ddom, vals);
  return static_cast<int>(answer("col_load", 0, dst, sel, ddom, vals));
}
FAKE_CODE(col_index, (CID col), (col))
FAKE_CODE(dom_subset, (CID ddom, CID sdom, CID sel), (ddom, sdom, sel))
FAKE_IDENT(dom_put1_txt, (CID dom, CID names, VAL* document), (dom, names, document))
FAKE_IDENT(dom_ent1, (CID dom, ARG what, VAL* value), (dom, what, value))
EID dom_info(CID dom, ARG what) {
  // Unlike col_info and rel_info, a domain fact nobody set answers 1.
  int64_t dflt = 1;
  {
    std::lock_guard<std::mutex> g(fake().mutex);
    auto it = fake().dominfo.find(dom << 12 | what);
    if (it != fake().dominfo.end()) dflt = it->second;
  }
  return static_cast<EID>(answer("dom_info", dflt, dom, what));
}
FAKE_CODE(dom_exist, (CID dst, CID dom), (dst, dom))
FAKE_CODE(dom_select_cc, (CID dst, CID dom, CID vals, ARG domop), (dst, dom, vals, domop))
FAKE_CODE(dom_find_cc, (CID dst, CID dom, CID sel, ARG domop, VALS* vals), (dst, dom, sel, domop, vals))
FAKE_CODE(dom_query_txt, (CID docs, CID offs, CID dom, CID names, CID sel, VAL* txtquery), (docs, offs, dom, names, sel, txtquery))
int dom_retrieve(CID dom, CID map, CID sel, void* buf, uint64_t tlen, uint64_t flen) {
  std::string v;
  {
    std::lock_guard<std::mutex> g(fake().mutex);
    v = fake().value;
  }
  // Copies the single set value first, cut at tlen; queued fields, if there are any, then
  // overwrite it.
  if (buf && tlen) memcpy(buf, v.data(), v.size() < tlen ? v.size() : tlen);
  {
    std::lock_guard<std::mutex> g(fake().mutex);
    if (!fake().retrieves.empty()) {
      auto* out = static_cast<char*>(buf);
      const std::vector<std::string>& fields = fake().retrieves.front();
      // Each field fills one slot of tlen bytes, zero padded or cut: with tlen 8, the fields ab
      // and cd start at bytes 0 and 8. buf must hold a slot for each queued field.
      for (size_t i = 0; i < fields.size() && tlen; i++) {
        memset(out + i * tlen, 0, tlen);
        memcpy(out + i * tlen, fields[i].data(), fields[i].size() < tlen ? fields[i].size() : tlen);
      }
      fake().retrieves.pop_front();
    }
  }
  const int code = static_cast<int>(answer("dom_retrieve", 0, dom, map, sel, buf, tlen, flen));
  if (FakeFillFn fill = fake().fill) fill("dom_retrieve", {dom, map, sel, num(buf), tlen, flen}, buf);
  return code;
}
int dom_load(CID dst, CID dom, VALS* vals) {
  // A domain load has no selection, so that place is recorded as 0.
  recordLoad(dst, 0, dom, vals);
  return static_cast<int>(answer("dom_load", 0, dst, dom, vals));
}
FAKE_CODE(dom_index, (CID dom), (dom))

int dom_val1(CID dom, EID entity, void* buf, uint64_t flen) {
  std::string v;
  {
    std::lock_guard<std::mutex> g(fake().mutex);
    v = fake().value;
  }
  if (buf && flen) memcpy(buf, v.data(), v.size() < flen ? v.size() : flen);
  // Answers the value's full length, not the bytes copied: a value of 10 bytes with flen 4 copies
  // 4 and answers 10, which lets the caller notice the cut.
  return static_cast<int>(answer("dom_val1", static_cast<int64_t>(v.size()), dom, entity, buf, flen));
}

int col_compose_multi(CID dsts, CID tcols, CID ecols, CID sels, uint64_t rows, col_multi_cb cbp) {
  // The inner answer is evaluated first, hook included, so the unit codes are written after the
  // call is logged and after the lock is released.
  return multi("col_compose_multi", dsts, answer("col_compose_multi", 0, dsts, tcols, ecols, sels, rows, cbp));
}
int col_assign_multi(CID dsts, CID dsels, CID srcs, CID ssels, uint64_t rows, col_multi_cb cbp) {
  return multi("col_assign_multi", dsts, answer("col_assign_multi", 0, dsts, dsels, srcs, ssels, rows, cbp));
}
int col_aggr_multi(CID dsts, CID ddoms, CID srcs, CID grps, CID sdoms, ARG* aggrops, uint64_t rows,
                   col_multi_cb cbp) {
  return multi("col_aggr_multi", dsts, answer("col_aggr_multi", 0, dsts, ddoms, srcs, grps, sdoms, aggrops, rows, cbp));
}
int col_expr_multi(CID dsts, CID ddoms, CEX** srcs, VAL** sels, ARG* exprops, uint64_t rows, col_multi_cb cbp) {
  return multi("col_expr_multi", dsts, answer("col_expr_multi", 0, dsts, ddoms, srcs, sels, exprops, rows, cbp));
}
int col_load_multi(CID cols, CID sels, CID doms, VALS** vals, uint64_t rows, col_multi_cb cbp) {
  // vals ends with a null pointer. The columns of each unit aren't known here, so they are
  // recorded as 0 and only the values can be checked.
  for (size_t k = 0; vals && vals[k]; k++) recordLoad(0, 0, 0, vals[k]);
  return multi("col_load_multi", cols, answer("col_load_multi", 0, cols, sels, doms, vals, rows, cbp));
}
int col_index_multi(CID cols, uint64_t rows, col_multi_cb cbp) {
  return multi("col_index_multi", cols, answer("col_index_multi", 0, cols, rows, cbp));
}

// ---- The relation layer ------------------------------------------------------

EID rel_info(EID obj, ARG what) {
  Fake& f = fake();
  if (lean.load(std::memory_order_relaxed)) {
    // Works like col_info but with the wider key, which must match the shift in fakeSetRelInfo.
    auto it = f.relinfo.find(obj << 12 | what);
    return it == f.relinfo.end() ? 0 : static_cast<EID>(it->second);
  }
  int64_t dflt = 0;
  {
    std::lock_guard<std::mutex> g(f.mutex);
    auto it = f.relinfo.find(obj << 12 | what);
    if (it != f.relinfo.end()) dflt = it->second;
  }
  return static_cast<EID>(answer("rel_info", dflt, obj, what));
}

// The create-and-info calls fill the pair unless they answer a failure.
template <class... A>
int pairCall(const char* name, OCPAIR* ppair, A... args) {
  const int rc = static_cast<int>(answer(name, 0, ppair, args...));
  // Positive answers count as success too; a negative one leaves the caller's pair as it was.
  if (rc >= 0 && ppair) {
    std::lock_guard<std::mutex> g(fake().mutex);
    *ppair = fake().pair;
  }
  return rc;
}
int rel_create_att_and_info(OCPAIR* ppair, RID rel, DID dom, ARG what) {
  return pairCall("rel_create_att_and_info", ppair, rel, dom, what);
}
int rel_create_sel_and_info(OCPAIR* ppair) { return pairCall("rel_create_sel_and_info", ppair); }

int rel_gc_init(GCB* gcbp, ARG final_level, ARG mode) {
  // Only its address matters: it gives a non-null handle, and nothing here reads through it. Every
  // gc started gets the same one.
  static int handle;
  const int rc = static_cast<int>(answer("rel_gc_init", 0, gcbp, final_level, mode));
  if (rc == 0 && gcbp) *gcbp = reinterpret_cast<GCB>(&handle);
  return rc;
}

GID rel_commit(ARG how) { return static_cast<GID>(answer("rel_commit", 0, how)); }
// Logged and answered under rel_commit, so tests queue its result there. durable must not be null;
// it gets 0.
GID rel_commit_published(ARG how, uint64_t* durable) {
  *durable = 0;
  return rel_commit(how);
}
// There is no log to wait for, so a commit counts as durable at once.
void rel_wait_durable(uint64_t) {}
TID rel_allocate(RID rel, SID sel, TID rows) { return static_cast<TID>(answer("rel_allocate", 1, rel, sel, rows)); }
int rel_timeout(ARG delta) {
  if (lean.load(std::memory_order_relaxed)) return 0;
  return static_cast<int>(answer("rel_timeout", 0, delta));
}

FAKE_IDENT(rel_create_tran, (GID pub, ARG type, ARG isol_level, ARG base, ARG perm), (pub, type, isol_level, base, perm))
FAKE_CODE(rel_tran_quiet_init, (), ())
FAKE_CODE(rel_tran_quiet_fini, (), ())
FAKE_CODE(rel_begin_statement, (), ())
FAKE_CODE(rel_end_statement, (ARG what), (what))
FAKE_CODE(rel_begin_sql_statement, (), ())
FAKE_IDENT(rel_create_sp, (ARG what), (what))
FAKE_CODE(rel_prepare, (), ())
FAKE_CODE(rel_rollback, (GID sp), (sp))
FAKE_CODE(rel_begin_parallel, (), ())
FAKE_CODE(rel_end_parallel, (int dbc), (dbc))
FAKE_CODE(rel_dom_polluted, (DID dom), (dom))
FAKE_CODE(rel_readset, (EID obj, SID sel, ARG what), (obj, sel, what))
FAKE_CODE(rel_load_init, (ARG mode), (mode))
FAKE_CODE(rel_load_fini, (), ())
FAKE_CODE(rel_info_att, (CDCTRIP* ptriple, AID att), (ptriple, att))
FAKE_IDENT(rel_create_dom, (ARG vtype, ARG stype), (vtype, stype))
FAKE_IDENT(rel_create_rel, (ARG stype), (stype))
FAKE_IDENT(rel_create_att, (RID rel, DID dom, ARG what), (rel, dom, what))
FAKE_IDENT(rel_create_sel, (), ())
FAKE_IDENT(rel_alter, (EID obj, ARG what, EID aux), (obj, what, aux))
FAKE_CODE(rel_remove, (EID obj, ARG type), (obj, type))
FAKE_CODE(rel_index_txt, (DID dom, DID dict, DID names, ARG type), (dom, dict, names, type))
FAKE_CODE(rel_load, (const RPAIRS* pairs, const VALS** vals, TID rows), (pairs, vals, rows))
FAKE_CODE(rel_index_doms, (const RPAIRS* pairs), (pairs))
FAKE_CODE(rel_index_rel, (RID rel), (rel))
FAKE_CODE(rel_own_mask, (RID rel), (rel))
uint32_t rel_conflict_value(KID key, uint32_t i, RPU_CONFLICT_VALUE* out) {
  const auto n = static_cast<uint32_t>(answer("rel_conflict_value", 0, key, i, out));
  // The fill function writes the conflicting value into out, while the returned count comes from
  // the queue.
  if (FakeFillFn fill = fake().fill) fill("rel_conflict_value", {key, i}, out);
  return n;
}
FAKE_CODE(rel_delete, (RID rel, SID sel), (rel, sel))
FAKE_CODE(rel_assign, (SID dsel, SID ssel, const RPAIRS* pairs, ARG how), (dsel, ssel, pairs, how))
FAKE_CODE(rel_join, (AID jleft, AID jright, SID jmask, RPAIRS* pairs, SID lsel, SID rsel, ARG type, ARG how),
          (jleft, jright, jmask, pairs, lsel, rsel, type, how))
FAKE_CODE(rel_xlate, (AID dst, AID src1, AID src2, SID sel1, SID sel2, ARG what), (dst, src1, src2, sel1, sel2, what))
FAKE_IDENT(rel_create_key, (const RPAIRS* atts, ARG what, ARG init, ARG defer, ARG on_update, ARG on_delete),
           (atts, what, init, defer, on_update, on_delete))
FAKE_CODE(rel_set_key, (KID key, ARG enabled, ARG deferred), (key, enabled, deferred))
FAKE_CODE(rel_gc_unit, (GCB gc, EID obj, ARG what), (gc, obj, what))
FAKE_CODE(rel_gc_fini, (GCB gc), (gc))
FAKE_IDENT(rel_create_index, (MTJCOND* cond), (cond))
RID rel_find_index(MTJCOND* cond) {
  const auto id = static_cast<RID>(answer("rel_find_index", 1, cond));
  // Gives the test the condition itself, so it can fill in what the engine would write there.
  if (FakeFillFn fill = fake().fill) fill("rel_find_index", {num(cond)}, cond);
  return id;
}
FAKE_CODE(rel_update_index, (RID ndx, ARG how), (ndx, how))

void dom_check(CID dom) { answer("dom_check", 0, dom); }
void col_check(CID col) { answer("col_check", 0, col); }
int col_test(const char* command, const char* prompt) { return static_cast<int>(answer("col_test", 0, command, prompt)); }
int dom_c0_check(CID dom) { return static_cast<int>(answer("dom_c0_check", 0, dom)); }

// ---- Life cycle ----------------------------------------------------------------
// An attach answers the next connection number unless a test queued another
// answer; the caller binds it. A detach unbinds the calling thread.

int rel_attach(XID tran) { return static_cast<int>(answer("rel_attach", next_conn.fetch_add(1), tran)); }
int rel_attach_parallel(int dbc, XID tran) {
  return static_cast<int>(answer("rel_attach_parallel", next_conn.fetch_add(1), dbc, tran));
}
int rel_detach() {
  const int rc = static_cast<int>(answer("rel_detach", 0));
  // A failed detach keeps the thread bound.
  if (rc == 0) this_dbcnum = 127;
  return rc;
}
int rel_mount(const char* path, ARG how) { return static_cast<int>(answer("rel_mount", 0, path, how)); }
FAKE_CODE(rel_startup, (), ())
FAKE_CODE(rel_shutdown, (), ())
FAKE_CODE(rel_dismount, (), ())
FAKE_CODE(rel_crash, (), ())

int64_t fakeNext(const std::string& name, int64_t dflt) {
  // Takes from the same queues as answer but logs nothing and runs no hook, for callers that need
  // just the queued value.
  Fake& f = fake();
  std::lock_guard<std::mutex> g(f.mutex);
  auto it = f.answers.find(name);
  if (it == f.answers.end() || it->second.empty()) return dflt;
  const int64_t a = it->second.front();
  it->second.pop_front();
  return a;
}

int rel_dump_prof(RPU_PROF* rpu_prof) {
  const int rc = static_cast<int>(answer("rel_dump_prof", 0, rpu_prof));
  std::lock_guard<std::mutex> g(fake().mutex);
  // Copied after the answer is known, so a queued failure leaves the caller's structure untouched.
  if (rc == 0 && rpu_prof) *rpu_prof = fake().prof;
  return rc;
}
void fakeSetProfile(const RPU_PROF& prof) {
  std::lock_guard<std::mutex> g(fake().mutex);
  fake().prof = prof;
}

// ---- Profile names -------------------------------------------------------------

namespace {
// The bound comes from the array itself, so adding a name needs no other change here. An index
// past the end gives null, which named in the profile printer turns into an empty string.
template <size_t N>
const char* pick(const char* const (&names)[N], uint64_t i) {
  return i < N ? names[i] : nullptr;
}
}  // namespace

const char* rel_gclevel_name(uint32_t int_level) {
  // Padded to six characters; the printer's own field width still applies on top.
  static const char* const n[] = {"Pub   ", "Sysrel", "Trans ", "Cols  ", "Att   ",
                                  "Merge ", "Reclam", "Renumb", "Dom   ", "Dict  "};
  return pick(n, int_level);
}
const char* rel_prof_obj_name(ARG what) {
  static const char* const n[] = {"GARCOLS", "COLS", "TRANS", "GENS", "RELS", "DOMS", "ATTS", "KEYS", "MV_DEPS"};
  return pick(n, what);
}
const char* rel_prof_rc_name(ARG what) {
  static const char* const n[] = {"Finish", "No work", "Visit", "Garbage", "Renum",
                                  "Not imp", "No acc", "Timeout", "Error"};
  return pick(n, what);
}
const char* rel_prof_op_name(ARG what) {
  // The order is the index order of the operation counts in RPU_PROF, so moving a name would
  // relabel a row of the profile.
  static const char* const n[] = {"Gc init", "Gc fini", "Gc unit", "Commit ", "Tranend"};
  return pick(n, what);
}

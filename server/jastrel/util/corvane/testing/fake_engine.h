// A scripted stand-in of the relation, column and domain layers for the
// bridge's tests: each operation answers what the test queued for it, or a
// plain default (codes 0, identifiers 1), and every call is recorded with its
// arguments and the engine connection of the calling thread. Each reset also
// fills the bridge's service table and the diagnostics table with recording
// doubles (the collector stop and restart, the remote connections,
// internal_xcommit, diagConflict and XResInitDiag note their calls in the
// same list; the exclusive use's release is the real ddlRelExclusiveUse)
// and points x_active at 64 empty user slots. An
// attach answers a fresh connection number (1, 2, ... after each reset) and
// a detach unbinds the calling thread. Linked in place of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/jastrel/util/envblock.h"

struct FakeCall {
  std::string name;
  std::vector<uint64_t> args;  // numbers and addresses, in order
  int dbcnum;                  // connection of the calling thread
};

// Forgets queued answers, set counts and entries, recorded calls and the hook.
void fakeReset();
// The next call of the operation answers code (codes and identifiers alike).
void fakeQueue(const std::string& name, int64_t answer);
// col_info(col, what) answers value (the counts 37, 38 and 39 among others).
void fakeSetInfo(CID col, ARG what, int64_t value);
// dom_info(dom, what) answers value when nothing is queued for it (1
// otherwise).
void fakeSetDomInfo(CID dom, ARG what, int64_t value);
// col_ent1(col, tuple) answers value; a multi call's per-unit codes are
// left here (fakeSetEntry(first, t, code)).
void fakeSetEntry(CID col, TID tuple, int64_t value);
// Entries a multi call leaves in its first column argument when it answers
// its queued code.
void fakeQueueUnits(const std::string& name, std::vector<int64_t> codes);
// Runs during each engine call (after recording), e.g. to move a clock.
void fakeOnCall(std::function<void(const std::string& name)> hook);
// col_dump and dom_retrieve hand their buffer to fill (when set) after
// recording, with the call's recorded arguments; rel_find_index its
// condition (to set the index attributes and pair flags an index gives).
using FakeFillFn = std::function<void(const std::string& name, const std::vector<uint64_t>& args, void* buf)>;
void fakeOnFill(FakeFillFn fill);
// Recorded calls (recording can be switched off for benchmarks).
const std::vector<FakeCall>& fakeCalls();
void fakeRecord(bool on);
// Names of the recorded calls, in order.
std::vector<std::string> fakeCallNames();
// Benchmarks: col_info and rel_info answer straight from the set counts,
// col_timeout and rel_timeout answer 0, none locking nor recording; set
// before any call.
void fakeLean(bool on);
// Bytes dom_val1 and dom_retrieve write into their buffers, and the text
// col_expr without a result column writes (NUL-terminated) into its value.
void fakeSetValue(const std::string& bytes);
// rel_info(obj, what) answers value (lean mode too).
void fakeSetRelInfo(EID obj, ARG what, int64_t value);
// What the create-and-info calls write into their OCPAIR ({1, 2} at first).
void fakeSetPair(EID obj, CID col);
// Records a call of a stand-in in the same list as the engine's.
void fakeNote(const std::string& name, std::vector<uint64_t> args);
// Load mode on (a load session of 99) or off.
void fakeSetLoading(bool on);
// The next queued answer of a name, or dflt (stand-ins without a call record).
int64_t fakeNext(const std::string& name, int64_t dflt);
// What rel_dump_prof copies (zeros after each reset).
void fakeSetProfile(const RPU_PROF& prof);
// The sleeps of the retry loops (milliseconds each), and a hook run at each.
const std::vector<uint64_t>& fakeSleeps();
void fakeOnSleep(std::function<void()> hook);
// What the dictionary entries of the service table answer (null: no domain,
// no schema); kept across resets.
using FakeDomainFn = int64_t (*)(envblock* env, const char* schema, const char* name);
using FakeSchemaFn = bool (*)(envblock* env, const char* name);
void fakeSetDictionary(FakeDomainFn domain, FakeSchemaFn schema);
// The next dom_retrieve call writes these texts into consecutive fields of
// its field width (NUL-padded, cut to fit); queued per call, before the set
// value and the fill hook.
void fakeQueueRetrieve(std::vector<std::string> fields);
// The next col_dump call writes these entity ids into its buffer.
void fakeQueueDump(std::vector<EID> ids);
// What col_load and dom_load (selection 0) received (recorded while
// recording is on): its columns and each VAL's length and bytes (null: a null
// address; a token or entity array's numbers as lengths). col_load_multi records each
// array of its pointer list up to a null entry, with the columns 0.
struct FakeLoadVal {
  uint64_t len;
  bool null;
  std::string bytes;
};
struct FakeLoad {
  CID dst, sel, ddom;
  std::vector<FakeLoadVal> vals;
};
const std::vector<FakeLoad>& fakeLoads();
// Every CEX passed to col_expr (while recording), with copies of its
// constants' bytes and the selection value.
struct FakeExpr {
  CID dst, ddom;
  CEX cex;
  std::string val[3];
  VAL sel;
  ARG exprop;
};
const std::vector<FakeExpr>& fakeExprs();
// Fills the service tables (each reset does).
void fakeInstallServices();
// Calls of the rollback entry so far.
int64_t fakeRollbackCount();
// The database descriptor of curdb 0 with an open mutex, and the in-server
// mutex; tests call it once.
void fakeOpenDatabase(envblock* env);

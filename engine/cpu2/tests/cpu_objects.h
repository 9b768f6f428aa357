// Objects of every type for the column layer's tests: columns with given
// tuples, entities and nulls, domains with given entities (and values),
// written through the map and bit calls as the operators would leave them,
// and a session on each test thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/cpu2/cpuint.h"

// A column to build. tuples: each tuple with a value and its entity, in any
// order (a LOGICAL column ignores the entities; a META_G column's entities
// are its group numbers, 1 up). nulls: the null tuples (NSV).
struct ColumnData {
  uint32_t type = CT_META;  // 17 to 22
  std::vector<std::pair<TID, EID>> tuples;
  std::vector<TID> nulls;
  uint32_t scope = 1;
};

// A new column as `want` describes it: RSV the tuples, NSV the nulls, EUV the
// entities in tuple order (19, 20, 21), ESV the distinct entities and RUS
// their tuple lists in ESV's order (19, 21, 22; cast_map2rus), for META_G
// also VSV (one entry per group: its size) and VXV (the group count).
CID build_column(uint32_t db, const ColumnData& want);
// A group column (21) as linearization leaves it: the lists of tuples in
// group order (each ascending, none empty) as its RUS; firsts, the lists
// (1 up) that begin a partition or group (empty: every list), as its ESV;
// the partition starts (NSV), each tuple's position (EUV), each
// partition's first tuple (VSV; empty without reps, as a linearization
// without bit 4 leaves it) and the largest partition (VXV).
CID build_group_column(uint32_t db, const std::vector<std::vector<TID>>& lists, const std::set<uint64_t>& firsts = {},
                       bool reps = true);
// The LOGICAL column of tids (EMPTY when there are none).
CID build_logical(uint32_t db, const std::vector<TID>& tids, uint32_t scope = 1);

// A domain to build: a quasi-binary one (163, 164) holds the entities in
// RSV; a string domain (165 to 176) holds values[k] as entity eids[k]
// (eids empty: 1, 2, ...), inserted into its store and trie, with EUV the
// value id (rank) of each entity in entity order and RUS its inverse. A
// type with 0x40 added is the NOINDEX form: flag 0x10, the values appended
// to its value store only.
struct DomainData {
  uint32_t type = 169;
  std::vector<EID> eids;
  std::vector<std::string> values;
  uint32_t scope = 1;
};
CID build_domain(uint32_t db, const DomainData& want);

// Reads and writes of one child of an object (tests that break an
// invariant on purpose): positions of a bit vector, values of a map.
std::vector<BITS> child_bits(uint32_t db, CID id, UINT child);
void set_child_bits(uint32_t db, CID id, UINT child, const std::vector<BITS>& pos);
std::vector<MVAL> child_map(uint32_t db, CID id, UINT child);
void set_child_map(uint32_t db, CID id, UINT child, const std::vector<MVAL>& vals);
// Positions of a bit vector register.
std::vector<BITS> bits_of(CVID v);
// A bit vector's stored form: kind and value, or the code of each block.
std::vector<uint8_t> stored_list(CVID v);

// One route of a call for as long as it lives: the limits (null: the
// defaults), the worker setting, the workers' hooks and, when portable,
// the bit layer's portable paths; each is given back at the end.
struct ColLimits;
struct MpartHooks;
class RouteScope {
 public:
  RouteScope(const ColLimits* limits, uint32_t mc, const MpartHooks* hooks, bool portable);
  ~RouteScope();
  RouteScope(const RouteScope&) = delete;
  RouteScope& operator=(const RouteScope&) = delete;

 private:
  uint32_t mc_;
  int simd_;
};

// The layer's trace lines ("level text") of category C with sub-letter
// minor written while fn runs, on any thread.
std::vector<std::string> traced_lines(char minor, const std::function<void()>& fn);

// Runs body(session, index) on k threads, each attached to a session of
// its own for the body's duration; every session is detached before the
// call returns.
void in_sessions(int k, const std::function<void(uint32_t db, int index)>& body);

// The model of a column: each tuple absent, null (nulls) or an entity
// (vals). Operator tests compare kernels against it.
struct ColModel {
  std::map<TID, EID> vals;
  std::set<TID> nulls;
};
// Tuples 1..N: pval % valued (entities 1..E, or distinct multiples of 3
// when unique), pnull % null, the rest absent.
ColModel random_model(std::mt19937& g, TID N, EID E, int pval, int pnull, bool unique = false);
// The object opened with its type's mask (a domain: RSV only); the caller
// frees it with col_stats_free.
CSTATS open_object(uint32_t db, CID id);
// A vector's stored bytes, its children's in order (the words naming them
// and the blocks' size classes left out: they hold places), appended to out.
void stored_form(CVID v, std::vector<uint8_t>* out);
// Tuples 1..n, each with probability pct %.
std::set<BITS> random_set(std::mt19937& g, TID n, int pct);
// A new column of the type holding the model.
CID build_model(uint32_t db, const ColModel& m, uint32_t type);
// The meta view of a delta (null: none) over its base.
ColModel meta_model(const ColModel& base, const ColModel* delta);
// A column read back into the model, its invariants checked on the way
// (gtest failures): EUV as long as RSV has ones, no tuple both valued and
// null, no entity 0, and for a full column ESV and RUS exactly the inverse
// of EUV with no empty list.
ColModel read_column(uint32_t db, CID id);
std::set<BITS> set_of(CVID v);
// The bytes of the engine decimal of a text.
std::string decimal_of(const char* text);

// A temporary holding a set, given back at scope end (declare in stack
// order, as temporaries are given back).
class TempSet {
 public:
  explicit TempSet(uint32_t db, const std::set<BITS>& s = {});
  ~TempSet();
  TempSet(const TempSet&) = delete;
  TempSet& operator=(const TempSet&) = delete;
  operator VID() const { return v_; }
  std::set<BITS> set() const { return set_of(v_); }

 private:
  VID v_;
};

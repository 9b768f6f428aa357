// The descriptor table, built at compile time from the node catalogue.
#include "server/jastrel/sem/tree/semtree.h"

#include <initializer_list>

namespace {

struct Pair {
  XLONG first, second;
};

// A violated limit stops the build: throw is not a constant expression.
constexpr void require(bool ok, const char* what) {
  if (!ok) throw what;
}

// The style decides what size means: words for a real node, bytes for a structure, the self type's
// value for a self node. The links lie flat in asData as word, type, word, type, so six of them
// fill its twelve words, and u holds the number of pairs.
constexpr prsNodeInfo linked(XLONG style, XLONG size, std::initializer_list<Pair> links) {
  require(links.size() <= semMAX_LINKS, "more than six link entries");
  prsNodeInfo r{style, size, static_cast<XLONG>(links.size()), {}};
  int i = 0;
  for (const Pair& l : links) {
    r.asData[i++] = l.first;
    r.asData[i++] = l.second;
  }
  return r;
}

// Two header words and five cases of two words fill the twelve words of asData exactly.
constexpr prsNodeInfo virtual_node(XLONG test, XLONG deftype, std::initializer_list<Pair> cases) {
  require(cases.size() <= semMAX_VIRTUAL_CASES, "more than five cases");
  prsNodeInfo r{VIRTUAL_NODE, 0, deftype, {}};
  r.asData[VirtTestValue] = test;
  r.asData[nVirtCases] = static_cast<XLONG>(cases.size());
  int i = VirtFirstCaseValue;
  for (const Pair& c : cases) {
    r.asData[i + VirtCaseValue] = c.first;
    r.asData[i + VirtCaseSubType] = c.second;
    i += VirtCaseSize;
  }
  return r;
}

constexpr std::array<prsNodeInfo, semNODE_TYPE_RECORDS> build() {
  // A record never written would be all zeros, which reads as a REAL_NODE of size 0, so seen
  // records which types have an entry.
  std::array<prsNodeInfo, semNODE_TYPE_RECORDS> t{};
  std::array<bool, semNODE_TYPE_RECORDS> seen{};
#define ENTRY(value, rec)                       \
  require(!seen[value], "node type twice");     \
  seen[value] = true;                           \
  t[value] = rec;
#define L(word, type) Pair{word, type}
#define C(value, type) Pair{value, type}
#define REAL(value, type, words, ...) ENTRY(value, linked(REAL_NODE, words, {__VA_ARGS__}))
#define CSTRUCT(value, type, bytes, ...) ENTRY(value, linked(CSTRUCT_NODE, bytes, {__VA_ARGS__}))
#define EXCEPTIONAL(value, type, words, ...) ENTRY(value, linked(EXCEPTIONAL_NODE, words, {__VA_ARGS__}))
#define SELF(value, type, selftype, ...) ENTRY(value, linked(SELF_NODE, selftype, {__VA_ARGS__}))
#define ARRAY(value, type, words, elemtype) ENTRY(value, (prsNodeInfo{ARRAY_NODE, words, elemtype, {}}))
#define VIRTUAL(value, type, test, deftype, ...) ENTRY(value, virtual_node(test, deftype, {__VA_ARGS__}))
// A case count of -1 tells this kind from a virtual type with a case list.
#define VIRTCODE(value, type) ENTRY(value, (prsNodeInfo{VIRTUAL_NODE, 0, 0, {0, -1}}))
#include "server/jastrel/sem/tree/semnodes.def"
#undef ENTRY
  for (bool s : seen) require(s, "node type missing");
  return t;
}

}  // namespace

// The extern declaration in the header gives this constexpr object external linkage; without it
// the table would be local to this unit.
constexpr std::array<prsNodeInfo, semNODE_TYPE_RECORDS> x_astNodeInfo = build();

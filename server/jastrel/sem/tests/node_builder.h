// Builds typed nodes for tests in a memory object of small blocks, so that a
// tree's nodes lie in different blocks; words are set by their enumerators.
#pragma once

#include <cstring>

#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

class NodeBuilder {
 public:
  // Blocks of about blockBytes, from the call heap of env's user.
  explicit NodeBuilder(envblock* env, int64_t blockBytes = 64)
      : env_(env), mob_(mobInstantiate(env, blockBytes / 2, blockBytes / 2, x_CallHeap)) {}

  // A zeroed node of the type's size (words of a real node, bytes of a
  // structure node) or of `words` words, with its fixed tag set.
  XLONG* node(semNodeType_t type, int64_t words = 0) {
    const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(type)];
    int64_t bytes = words ? words * 8 : r.sFlags == CSTRUCT_NODE ? r.nSize : r.nSize * 8;
    if (bytes == 0) bytes = 8;
    auto* n = static_cast<XLONG*>(mobAlloc(env_, mob_, bytes));
    memset(n, 0, static_cast<size_t>(bytes));
    XLONG position;
    if (XLONG tag = semGetTagAndPosition(type, &position)) n[position] = tag;
    return n;
  }
  // A NUL-terminated text.
  char* text(const char* s) { return static_cast<char*>(mobPush(env_, mob_, strlen(s) + 1, s)); }
  // Makes from[word] lead to target in the given mode.
  void link(XLONG* from, XLONG word, const void* target, semPtrType_t mode = semRelativePtr,
            const void* base = nullptr) {
    from[word] = semLinkWord(from, target, mode, base);
  }
  MOB mob() const { return mob_; }

 private:
  envblock* env_;
  MOB mob_;
};

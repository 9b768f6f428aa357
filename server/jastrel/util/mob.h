// Relocatable memory objects: growable byte spaces made of a chain of blocks
// from a heap or a keyed object cache and addressed by relative
// pointers (RP) into one gap-free virtual space, so a structure linked by RPs
// keeps its meaning when the object grows, is cut back, compacted or copied
// flat into one buffer (and stored, and read back elsewhere).
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

using RP = int64_t;

// Header of every block but the first. The data of a block starts at the
// first address after the header that is congruent to the block's virtual
// start modulo 8 (shSkip bytes later), so RPs and addresses share their
// alignment in every block, every flat copy and after compaction.
struct mobHdr {
  char* pcPrevBlock;      // start of the previous block
  char* pcPrevFreeSpace;  // the previous block's first unused byte when this one was added
  char* pcPrevBlockEnd;   // end of the previous block's capacity
  int64_t shSkip;         // bytes between the header and the data (0 to 7)
};
static_assert(sizeof(mobHdr) == 32);

struct mobDirectoryEntry {
  RP rp;         // virtual start of the block's data
  char* pc;      // address of that data
  int64_t size;  // used size; whole capacity after the header for the last block
};

struct mobCB {
  char* pcLastBlock;
  char* pcEndOfBlock;
  char* pcNextAvail;
  void* memorySource;  // heap or cache; starts with its WdbObjectType
  int64_t TotalAllocd; // capacities of all blocks, headers included
  int64_t MinAlloc;    // least capacity of a new block: growth increment plus header
  int64_t shNumBlocks;
  RP rpVirtualSize;    // virtual start of the last block's data
  mobDirectoryEntry* astDirectory;  // null when it must be rebuilt
  int64_t shLastHit;   // directory entry of the last mobPtr, tried first (and the one after it)
};
using MOB = mobCB*;

MOB mobCreate(envblock* env, void* first, int64_t size, void* firstUnused, int64_t increment, void* source);
MOB mobInstantiate(envblock* env, int64_t initsize, int64_t increment, void* source);
void mobInit(MOB mob, void* first, int64_t size, void* firstUnused, int64_t increment, void* source);

// Space of size bytes at an address (and RP) that is a multiple of 8; uninitialised.
void* mobAlloc(envblock* env, MOB mob, int64_t size);
// Unaligned appends; each returns the address of what it appended.
void* mobPush(envblock* env, MOB mob, int64_t size, const void* data);
void* mobPutChar(envblock* env, MOB mob, char c);
void* mobPutShort(envblock* env, MOB mob, int16_t v);
void* mobShiftPtr(envblock* env, MOB mob, int64_t count);

int64_t mobVirtualSize(MOB mob);
int64_t mobFragments(MOB mob);
void* mobPtr(envblock* env, MOB mob, RP rp);
void* mobPtrBack(envblock* env, MOB mob, int64_t count);
RP mobVirtualAddr(envblock* env, MOB mob, const void* addr);
int64_t mobDiff(envblock* env, MOB mob, const void* from, const void* to);
bool mobAddrCheck(MOB mob, const void* addr);

// Copies the used virtual space flat into buffer (mobVirtualSize bytes).
void* mobCopy(envblock* env, MOB mob, void* buffer);
// Makes [rp, end) contiguous; returns the address of rp.
void* mobCompact(envblock* env, MOB mob, RP rp);
void mobReset(envblock* env, MOB mob, int64_t used);
// Heap sources: every block but the first (the first too with freeFirst),
// the directory and the control record. freeFirst must be false for an
// object from mobInstantiate.
void mobFree(envblock* env, MOB mob, bool freeFirst);
// The same for cache sources. An object whose first block is a cached object
// (mobCreate over it) is freed by the cache with that object.
void mobFreeInCache(envblock* env, MOB mob, bool freeFirst);
void mobBuildDirectory(envblock* env, MOB mob);

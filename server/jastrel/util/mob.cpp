// Memory objects. Blocks are chained backwards through their headers; the
// last block is described by the control record. Addresses are compared as
// integers: the blocks are separate allocations.
#include "server/jastrel/util/mob.h"

#include <algorithm>
#include <cstring>

#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kHdr = sizeof(mobHdr);

int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }
uintptr_t ad(const void* p) { return reinterpret_cast<uintptr_t>(p); }

WdbObjectType kind_of(const void* source) { return *static_cast<const WdbObjectType*>(source); }

// Blocks come from the source named by its kind tag.
void* mobSysAlloc(envblock* env, MOB Mob, int64_t size) {
  switch (kind_of(Mob->memorySource)) {
    case WdbHeapType:
      return hpAlloc(env, static_cast<HEAP>(Mob->memorySource), size);
    case WdbCacheType:
      return caAllocateObjectTryAgain(env, static_cast<CACHEID>(Mob->memorySource), size);
    default: {
      const auto* memorySource = static_cast<const WdbObjectType*>(Mob->memorySource);
      XASSERT(*memorySource == WdbHeapType);
      return nullptr;
    }
  }
}

void mobSysFree(envblock* env, MOB Mob, void* p) {
  switch (kind_of(Mob->memorySource)) {
    case WdbHeapType:
      hpFree(env, static_cast<HEAP>(Mob->memorySource), p);
      return;
    case WdbCacheType:
      caDeallocateMemory(env, static_cast<CACHEID>(Mob->memorySource), p);
      return;
    default: {
      const auto* memorySource = static_cast<const WdbObjectType*>(Mob->memorySource);
      XASSERT(*memorySource == WdbHeapType);
    }
  }
}

// The directory's allocation holds one entry more in front of it, whose
// size word is the number of entries the allocation has room for: a block
// appended or popped updates the directory in place instead of dropping it,
// so that an object growing block by block between lookups (a long CASE's
// analysis) is not walked whole once a block.
int64_t& directory_room(MOB mob) { return mob->astDirectory[-1].size; }

void drop_directory(envblock* env, MOB mob) {
  if (!mob->astDirectory) return;
  mobSysFree(env, mob, mob->astDirectory - 1);
  mob->astDirectory = nullptr;
}

char* data_of(char* block, bool first) {
  return first ? block : block + kHdr + reinterpret_cast<mobHdr*>(block)->shSkip;
}

// One block seen while walking back from the last one.
struct BlockView {
  char* block;
  char* data;
  char* used_end;
  char* cap_end;
  RP vstart;
  int64_t index;  // 0 for the first block
};

BlockView last_view(MOB mob) {
  bool first = mob->shNumBlocks == 1;
  return BlockView{mob->pcLastBlock, data_of(mob->pcLastBlock, first), mob->pcNextAvail, mob->pcEndOfBlock,
                   mob->rpVirtualSize, mob->shNumBlocks - 1};
}

BlockView prev_view(const BlockView& v) {
  auto* h = reinterpret_cast<mobHdr*>(v.block);
  BlockView p{h->pcPrevBlock, nullptr, h->pcPrevFreeSpace, h->pcPrevBlockEnd, 0, v.index - 1};
  p.data = data_of(p.block, p.index == 0);
  p.vstart = v.vstart - static_cast<int64_t>(ad(p.used_end) - ad(p.data));
  return p;
}

char* last_data(MOB mob) { return data_of(mob->pcLastBlock, mob->shNumBlocks == 1); }

// Returns the last block to its source; the one before becomes the last.
void pop_block(envblock* env, MOB Mob) {
  auto* h = reinterpret_cast<mobHdr*>(Mob->pcLastBlock);
  mobHdr hdr = *h;
  Mob->TotalAllocd -= static_cast<int64_t>(ad(Mob->pcEndOfBlock) - ad(Mob->pcLastBlock));
  mobSysFree(env, Mob, Mob->pcLastBlock);
  Mob->pcLastBlock = hdr.pcPrevBlock;
  Mob->pcNextAvail = hdr.pcPrevFreeSpace;
  Mob->pcEndOfBlock = hdr.pcPrevBlockEnd;
  Mob->shNumBlocks--;
  Mob->rpVirtualSize -= static_cast<int64_t>(ad(Mob->pcNextAvail) - ad(last_data(Mob)));
  XASSERT(Mob->rpVirtualSize == 0 || Mob->shNumBlocks > 1);
  if (Mob->astDirectory) {
    // The new last block's entry covers its whole capacity again.
    mobDirectoryEntry& e = Mob->astDirectory[Mob->shNumBlocks - 1];
    e.size = static_cast<int64_t>(ad(Mob->pcEndOfBlock) - ad(e.pc));
    if (Mob->shLastHit >= Mob->shNumBlocks) Mob->shLastHit = Mob->shNumBlocks - 1;
  }
}

// Appends a block of capacity cap whose data starts at virtual offset vstart.
char* append_block(MOB mob, char* block, int64_t cap, RP vstart) {
  auto* h = reinterpret_cast<mobHdr*>(block);
  *h = mobHdr{mob->pcLastBlock, mob->pcNextAvail, mob->pcEndOfBlock, vstart & 7};
  mob->rpVirtualSize = vstart;
  mob->pcLastBlock = block;
  mob->pcNextAvail = block + kHdr + h->shSkip;
  mob->pcEndOfBlock = block + cap;
  mob->TotalAllocd += cap;
  mob->shNumBlocks++;
  return mob->pcNextAvail;
}

// Adds a block with room for n bytes at its data start.
void mobGrow(envblock* env, MOB mob, int64_t n) {
  RP vstart = mobVirtualSize(mob);
  int64_t cap = n + kHdr + (vstart & 7);
  if (cap < mob->MinAlloc) cap = mob->MinAlloc;
  auto* block = static_cast<char*>(mobSysAlloc(env, mob, cap));
  if (mob->astDirectory && directory_room(mob) <= mob->shNumBlocks) drop_directory(env, mob);
  char* const usedEnd = mob->pcNextAvail;
  char* data = append_block(mob, block, cap, vstart);
  if (!mob->astDirectory) return;
  mobDirectoryEntry& before = mob->astDirectory[mob->shNumBlocks - 2];
  before.size = static_cast<int64_t>(ad(usedEnd) - ad(before.pc));
  mob->astDirectory[mob->shNumBlocks - 1] = mobDirectoryEntry{vstart, data, static_cast<int64_t>(ad(mob->pcEndOfBlock) - ad(data))};
}

int64_t room(MOB mob, char* from) { return static_cast<int64_t>(ad(mob->pcEndOfBlock)) - static_cast<int64_t>(ad(from)); }

// Finds the directory entry that holds the address, or null.
const mobDirectoryEntry* entry_of(MOB mob, const void* p) {
  for (int64_t i = 0; i < mob->shNumBlocks; i++) {
    const mobDirectoryEntry& e = mob->astDirectory[i];
    if (ad(p) >= ad(e.pc) && ad(p) - ad(e.pc) < static_cast<uint64_t>(e.size)) return &e;
  }
  return nullptr;
}

}  // namespace

void mobInit(MOB mob, void* first, int64_t size, void* firstUnused, int64_t increment, void* source) {
  auto* block = static_cast<char*>(first);
  mob->pcLastBlock = block;
  mob->pcEndOfBlock = block + round8(size);
  mob->pcNextAvail = static_cast<char*>(firstUnused);
  mob->memorySource = source;
  mob->TotalAllocd = round8(size);
  mob->MinAlloc = round8(increment) + kHdr;
  mob->shNumBlocks = 1;
  mob->rpVirtualSize = 0;
  mob->astDirectory = nullptr;
  mob->shLastHit = 0;
}

MOB mobCreate(envblock* env, void* first, int64_t size, void* firstUnused, int64_t increment, void* source) {
  mobCB probe{};
  probe.memorySource = source;
  auto* mob = static_cast<MOB>(mobSysAlloc(env, &probe, sizeof(mobCB)));
  mobInit(mob, first, size, firstUnused, increment, source);
  if (kind_of(source) == WdbCacheType) caAttachMobToCacheObject(mob, first);
  return mob;
}

MOB mobInstantiate(envblock* env, int64_t initsize, int64_t increment, void* source) {
  int64_t size = round8(2 * initsize);
  mobCB probe{};
  probe.memorySource = source;
  auto* mem = static_cast<char*>(mobSysAlloc(env, &probe, static_cast<int64_t>(sizeof(mobCB)) + size));
  auto* mob = reinterpret_cast<MOB>(mem);
  char* first = mem + sizeof(mobCB);
  mobInit(mob, first, size, first, 2 * increment, source);
  return mob;
}

void* mobAlloc(envblock* env, MOB mob, int64_t size) {
  int64_t n = round8(size);
  char* p = mob->pcNextAvail + ((-static_cast<int64_t>(ad(mob->pcNextAvail))) & 7);
  if (room(mob, p) < n) {
    mobGrow(env, mob, n + ((-mobVirtualSize(mob)) & 7));
    p = mob->pcNextAvail + ((-static_cast<int64_t>(ad(mob->pcNextAvail))) & 7);
  }
  mob->pcNextAvail = p + n;
  return p;
}

void* mobShiftPtr(envblock* env, MOB mob, int64_t count) {
  XASSERT(count >= 0);
  if (room(mob, mob->pcNextAvail) < count) mobGrow(env, mob, count);
  char* p = mob->pcNextAvail;
  mob->pcNextAvail += count;
  return p;
}

void* mobPush(envblock* env, MOB mob, int64_t size, const void* data) {
  void* p = mobShiftPtr(env, mob, size);
  if (size) memcpy(p, data, static_cast<size_t>(size));
  return p;
}

void* mobPutChar(envblock* env, MOB mob, char c) { return mobPush(env, mob, 1, &c); }

void* mobPutShort(envblock* env, MOB mob, int16_t v) { return mobPush(env, mob, 2, &v); }

int64_t mobVirtualSize(MOB mob) {
  return mob->rpVirtualSize + static_cast<int64_t>(ad(mob->pcNextAvail) - ad(last_data(mob)));
}

int64_t mobFragments(MOB mob) { return mob->shNumBlocks; }

void* mobPtr(envblock* env, MOB mob, RP rp) {
  if (mob->shNumBlocks == 1) return mob->pcLastBlock + rp;
  if (!mob->astDirectory) mobBuildDirectory(env, mob);
  // The directory is in virtual order: the last block starting at or before
  // rp holds it (of blocks starting at the same RP, the empty ones come
  // first). Walks through the object (chunk directories read back) stay in
  // the block of the last lookup or go on to the next; the rest search.
  const mobDirectoryEntry* dir = mob->astDirectory;
  int64_t n = mob->shNumBlocks;
  auto holds = [&](int64_t i) { return (i == 0 || dir[i].rp <= rp) && (i == n - 1 || rp < dir[i + 1].rp); };
  int64_t i = mob->shLastHit;
  if (!holds(i)) {
    if (i + 1 < n && holds(i + 1))
      ++i;
    else
      i = std::upper_bound(dir + 1, dir + n, rp, [](RP r, const mobDirectoryEntry& e) { return r < e.rp; }) - dir - 1;
    mob->shLastHit = i;
  }
  return dir[i].pc + (rp - dir[i].rp);
}

void* mobPtrBack(envblock* /*env*/, MOB mob, int64_t rpNegativeOffset) {
  XASSERT(rpNegativeOffset > 0);
  RP target = mobVirtualSize(mob) - rpNegativeOffset;
  BlockView v = last_view(mob);
  while (target < v.vstart && v.index > 0) v = prev_view(v);
  return v.data + (target - v.vstart);
}

RP mobVirtualAddr(envblock* /*env*/, MOB mob, const void* pcAddr) {
  XASSERT(pcAddr);
  BlockView v = last_view(mob);
  for (;;) {
    // The end of the used space has an RP too: where the next append lands.
    bool last = v.index == mob->shNumBlocks - 1;
    if (ad(pcAddr) >= ad(v.data) && (ad(pcAddr) < ad(v.used_end) || (last && ad(pcAddr) == ad(v.used_end))))
      return v.vstart + static_cast<RP>(ad(pcAddr) - ad(v.data));
    if (v.index == 0) break;
    v = prev_view(v);
  }
  RP rpVirtual = v.vstart;
  XASSERT(rpVirtual == 0);
  XASSERT(0);
  return -1;
}

int64_t mobDiff(envblock* env, MOB Mob, const void* pFrom, const void* pTo) {
  if (Mob->shNumBlocks == 1) return static_cast<int64_t>(ad(pTo) - ad(pFrom));
  if (!Mob->astDirectory) mobBuildDirectory(env, Mob);
  const mobDirectoryEntry* eFrom = entry_of(Mob, pFrom);
  const mobDirectoryEntry* eTo = entry_of(Mob, pTo);
  int64_t shNumBlocks = eFrom && eTo ? Mob->shNumBlocks : 0;
  XASSERT(shNumBlocks);
  RP rpFrom = eFrom->rp + static_cast<RP>(ad(pFrom) - ad(eFrom->pc));
  RP rpTo = eTo->rp + static_cast<RP>(ad(pTo) - ad(eTo->pc));
  XASSERT(rpTo == mobVirtualAddr(env, Mob, pTo));
  XASSERT(rpFrom == mobVirtualAddr(env, Mob, pFrom));
  RP rpReturn = rpTo - rpFrom;
  XASSERT((rpReturn < 0 ? -rpReturn : rpReturn) < mobVirtualSize(Mob));
  return rpReturn;
}

bool mobAddrCheck(MOB mob, const void* addr) {
  if (!addr) return true;
  BlockView v = last_view(mob);
  for (;;) {
    if (ad(addr) >= ad(v.data) && ad(addr) < ad(v.used_end)) return true;
    if (v.index == 0) return false;
    v = prev_view(v);
  }
}

void* mobCopy(envblock* /*env*/, MOB mob, void* pvBuffer) {
  auto* buf = static_cast<char*>(pvBuffer);
  BlockView v = last_view(mob);
  char* pcEnd = buf + mobVirtualSize(mob);
  for (;;) {
    int64_t used = static_cast<int64_t>(ad(v.used_end) - ad(v.data));
    XASSERT(buf + v.vstart + used == pcEnd);
    if (used) memcpy(buf + v.vstart, v.data, static_cast<size_t>(used));
    pcEnd = buf + v.vstart;
    if (v.index == 0) break;
    v = prev_view(v);
  }
  XASSERT(pcEnd == buf);
  return pvBuffer;
}

void mobReset(envblock* env, MOB mob, int64_t used) {
  XASSERT(used >= 0);
  while (mob->rpVirtualSize > 0 && used < mob->rpVirtualSize) pop_block(env, mob);
  char* p = last_data(mob) + (used - mob->rpVirtualSize);
  if (ad(p) > ad(mob->pcEndOfBlock)) p = mob->pcEndOfBlock;
  mob->pcNextAvail = p;
}

void* mobCompact(envblock* env, MOB Mob, RP rp) {
  XASSERT(rp >= 0 && rp <= mobVirtualSize(Mob));
  if (rp >= Mob->rpVirtualSize) return last_data(Mob) + (rp - Mob->rpVirtualSize);
  int64_t skip = rp & 7;
  int64_t cap = mobVirtualSize(Mob) - rp + kHdr + skip;
  auto* pstNewBlock = static_cast<char*>(mobSysAlloc(env, Mob, cap));
  char* pcEndNewBlock = pstNewBlock + cap;
  while (rp < Mob->rpVirtualSize) {
    char* data = last_data(Mob);
    int64_t used = static_cast<int64_t>(ad(Mob->pcNextAvail) - ad(data));
    pcEndNewBlock -= used;
    if (used) memcpy(pcEndNewBlock, data, static_cast<size_t>(used));
    pop_block(env, Mob);
  }
  char* at = last_data(Mob) + (rp - Mob->rpVirtualSize);
  int64_t n = static_cast<int64_t>(ad(Mob->pcNextAvail) - ad(at));
  pcEndNewBlock -= n;
  if (n) memcpy(pcEndNewBlock, at, static_cast<size_t>(n));
  XASSERT(pcEndNewBlock == pstNewBlock + kHdr + skip);
  Mob->pcNextAvail = at;
  drop_directory(env, Mob);
  char* data = append_block(Mob, pstNewBlock, cap, rp);
  Mob->pcNextAvail = Mob->pcEndOfBlock;  // exactly full: the next append starts a block
  return data;
}

namespace {

void free_blocks(envblock* env, MOB Mob, bool freeFirst) {
  drop_directory(env, Mob);
  BlockView v = last_view(Mob);
  while (v.index > 0) {
    BlockView prev = prev_view(v);
    mobSysFree(env, Mob, v.block);
    v = prev;
  }
  if (freeFirst) mobSysFree(env, Mob, v.block);
  mobSysFree(env, Mob, Mob);
}

}  // namespace

void mobFree(envblock* env, MOB Mob, bool freeFirst) {
  XASSERT(*(WdbObjectType*)Mob->memorySource == WdbHeapType);
  free_blocks(env, Mob, freeFirst);
}

void mobFreeInCache(envblock* env, MOB Mob, bool freeFirst) {
  XASSERT(*(WdbObjectType*)Mob->memorySource == WdbCacheType);
  free_blocks(env, Mob, freeFirst);
}

void mobBuildDirectory(envblock* env, MOB Mob) {
  drop_directory(env, Mob);
  // Room for as many blocks again: rebuilt once each time the count doubles.
  const int64_t room = 2 * Mob->shNumBlocks;
  auto* space = static_cast<mobDirectoryEntry*>(
      mobSysAlloc(env, Mob, (room + 1) * static_cast<int64_t>(sizeof(mobDirectoryEntry))));
  space[0] = mobDirectoryEntry{0, nullptr, room};
  mobDirectoryEntry* dir = space + 1;
  mobDirectoryEntry* pstEntry = dir + Mob->shNumBlocks;
  BlockView v = last_view(Mob);
  for (;;) {
    --pstEntry;
    bool last = v.index == Mob->shNumBlocks - 1;
    *pstEntry = mobDirectoryEntry{v.vstart, v.data,
                                  static_cast<int64_t>(ad(last ? v.cap_end : v.used_end) - ad(v.data))};
    if (v.index == 0) break;
    v = prev_view(v);
  }
  RP rpVirtual = v.vstart;
  XASSERT(rpVirtual == 0);
  XASSERT(pstEntry == dir);
  Mob->astDirectory = dir;
  Mob->shLastHit = 0;
}

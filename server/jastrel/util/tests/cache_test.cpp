#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

using Key = std::string;  // raw key bytes; may hold NULs

Key key64(std::initializer_list<int64_t> parts) {
  Key k;
  for (int64_t v : parts) k.append(reinterpret_cast<const char*>(&v), 8);
  return k;
}

// Data of a test object: key, then bytes derived from the key and a salt.
uint8_t pattern(const Key& k, int64_t salt, int64_t i) {
  uint64_t h = static_cast<uint64_t>(salt) * 1099511628211u + static_cast<uint64_t>(i);
  // A plain pointer: the string's unoptimised iterators were most of the
  // threaded tests' time.
  const uint8_t* c = reinterpret_cast<const uint8_t*>(k.data());
  for (size_t j = 0, n = k.size(); j < n; j++) h = (h ^ c[j]) * 1099511628211u;
  return static_cast<uint8_t>(h >> 24);
}
void fill(void* obj, const Key& k, int64_t size, int64_t salt) {
  auto* p = static_cast<uint8_t*>(obj);
  for (int64_t i = static_cast<int64_t>(k.size()); i < size; i++) p[i] = pattern(k, salt, i);
}
bool holds(const void* obj, const Key& k, int64_t size, int64_t salt) {
  const auto* p = static_cast<const uint8_t*>(obj);
  if (memcmp(p, k.data(), k.size()) != 0) return false;
  for (int64_t i = static_cast<int64_t>(k.size()); i < size; i++)
    if (p[i] != pattern(k, salt, i)) return false;
  return true;
}

// Bytes held by a heap right now.
int64_t in_use(HEAP h) { return h->ulCurrentSize - static_cast<int64_t>(h->stats.msTotalFree); }

class Cache : public RequestTest {
 protected:
  void TearDown() override {
    for (CACHEID c : caches_) caDestroy(&env_, c);
    RequestTest::TearDown();
  }
  CACHEID make(int64_t maxmem, int64_t init = 64 << 10, int64_t step = 16 << 10, bool shared = false,
               int64_t buckets = 0) {
    CACHEID c = caCreate(&env_, maxmem, init, step, buckets, shared);
    EXPECT_NE(c, nullptr);
    caches_.push_back(c);
    return c;
  }
  void* newObj(CACHEID c, const Key& k, int64_t size, int64_t* st, CAOBJ kind = 0, int64_t nkeys = 1) {
    return caNew(&env_, c, size, kind, static_cast<int64_t>(k.size()), k.data(), 0, st, nkeys);
  }
  // The builder's pattern; the object comes back with the builder's pin.
  void* build(CACHEID c, const Key& k, int64_t size, CAOBJ kind = 0) {
    int64_t st = 0;
    void* o = newObj(c, k, size, &st, kind);
    if (st == caOBJ_UNINITIALIZED) {
      fill(o, k, size, 0);
      caValidate(&env_, o, 0);
    }
    return o;
  }
  void* look(CACHEID c, const Key& k, CAOBJ kind = 0, int64_t options = 0) {
    return caLookup(&env_, c, static_cast<int64_t>(k.size()), k.data(), kind, options);
  }
  int64_t pins(void* o) { return caHeaderOf(o)->shNumPinners; }
  // Message of the memory exception fn raises; empty when none.
  template <class Fn>
  std::string memoryExc(Fn fn) {
    std::string msg;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { fn(); },
        [&](excStatus_t& s) {
          if (s.eType == excMEMORY) {
            msg = s.peType->acMessage;
            s.peType = nullptr;
          }
        },
        excNoFinally);
    return msg;
  }
  std::vector<CACHEID> caches_;
};

TEST_F(Cache, CreatedWithTheServersAndUsersSizes) {
  struct Case {
    int64_t maxmem, init, step;
    bool shared;
  } cases[] = {
      {1 << 20, 128 << 10, 16 << 10, true},     // dictionary, server-wide
      {2 << 20, 128 << 10, 8 << 10, true},      // catalog plans
      {1 << 20, 128 << 10, 1 << 10, true},      // routines
      {6 << 20, 256 << 10, 128 << 10, false},   // a user's dictionary
      {512 << 10, 128 << 10, 32 << 10, false},  // a user's plans
  };
  for (const Case& c : cases) {
    CACHEID id = caCreate(&env_, c.maxmem, c.init, c.step, 0, c.shared);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->ObjType, WdbCacheType);
    EXPECT_EQ(id->pstHashtable->ushBuckets, 1024);
    EXPECT_EQ(id->hObjectHeap->ulMaxMem, c.maxmem);
    EXPECT_EQ(id->hEntryHeap->ulMaxMem, 0);
    EXPECT_EQ(id->pstSync != nullptr, c.shared);
    for (int i = 0; i < 50; i++) caUnpin(&env_, build(id, key64({i, 1}), 1000), false);
    caCheck(&env_, id);
    caDestroy(&env_, id);
  }
  // Refused heap memory: nothing is left behind (the sanitizer sees leaks).
  hpSystemAllocator none{[](size_t) -> void* { return nullptr; }, [](void*) {}};
  hpSetSystemAllocator(&none);
  EXPECT_EQ(caCreate(&env_, 1 << 20, 1 << 10, 1 << 10, 0, true), nullptr);
  hpSetSystemAllocator(nullptr);
}

TEST_F(Cache, BucketsAreAPureFunctionOfTheSeed) {
  CACHEID c = make(1 << 20);
  // Equal first eight bytes and equal byte sums: one bucket.
  Key a = key64({42, 0x0102}), b = key64({42, 0x0201});
  EXPECT_EQ(caGetHashedKey(c, 16, a.data()), caGetHashedKey(c, 16, b.data()));
  // A 4-byte key seeds from its four bytes only, like the same bytes padded with NULs.
  Key four("abcd", 4), padded("abcd\0\0\0\0", 8);
  EXPECT_EQ(caGetHashedKey(c, 4, four.data()), caGetHashedKey(c, 8, padded.data()));
  // Whole-word keys are read a word at a time, other sizes a byte at a
  // time: one more NUL byte changes neither the first eight bytes nor the
  // sum, so both reads must agree (all-0xFF bytes fill the sum's lanes).
  for (int64_t words : {1, 3, 4, 5, 64, 65, 200}) {
    for (unsigned char fill : {0x00, 0x5A, 0xFF}) {
      std::string bytes(static_cast<size_t>(8 * words + 1), static_cast<char>(fill));
      bytes[0] = 1;
      bytes.back() = '\0';
      EXPECT_EQ(caGetHashedKey(c, 8 * words, bytes.data()), caGetHashedKey(c, 8 * words + 1, bytes.data()))
          << words << " " << int{fill};
    }
  }
  // A table above 32768 buckets is used beyond that bound.
  CACHEID wide = make(1 << 20, 64 << 10, 16 << 10, false, 100000);
  std::set<int64_t> used;
  for (int64_t i = 0; i < 200000; i++) used.insert(caGetHashedKey(wide, 8, &i));
  EXPECT_GT(*used.rbegin(), 32768);
  EXPECT_GT(used.size(), 80000u);
}

// Keys of the dictionary's shapes: integers, names with NULs, several kinds.
TEST_F(Cache, KeysOfEveryShapeFindTheirObject) {
  CACHEID c = make(1 << 20);
  std::vector<Key> keys = {
      Key("\x07\0\0\0", 4), key64({7}), key64({7, 1}), key64({3, 7, 1}),
      Key("ORDERS\0SALES\0\x01\0\0\0\0\0\0\0", 21), Key("ORDERS\0SALE\0S\x01\0\0\0\0\0\0\0", 21),
      Key("ORDERS\0SALES\0\x02\0\0\0\0\0\0\0", 21)};
  std::map<std::pair<Key, CAOBJ>, void*> objs;
  for (CAOBJ kind : {0, 2, 23})
    for (const Key& k : keys) objs[{k, kind}] = build(c, k, 64, kind);
  for (auto& [kk, o] : objs) {
    caUnpin(&env_, o, false);
    EXPECT_EQ(look(c, kk.first, kk.second), o);
    caUnpin(&env_, o, false);
  }
  EXPECT_EQ(objs.size(), keys.size() * 3);
  EXPECT_EQ(look(c, key64({7}), 1), nullptr);   // kind not stored
  EXPECT_EQ(look(c, Key("\x07\0\0", 3)), nullptr);  // a prefix is another key
  caCheck(&env_, c);
}

TEST_F(Cache, PinsOfEveryCaller) {
  CACHEID c = make(1 << 20);
  Key k = key64({1, 2});
  int64_t st = 0;
  void* o = newObj(c, k, 40, &st);
  EXPECT_EQ(st, caOBJ_UNINITIALIZED);
  EXPECT_EQ(pins(o), 1);  // the builder's
  EXPECT_EQ(look(c, k), nullptr);  // not findable until valid
  caValidate(&env_, o, 0);
  EXPECT_EQ(pins(o), 1);
  caUnpin(&env_, o, false);

  EXPECT_EQ(newObj(c, k, 40, &st), o);  // found valid: status 1, one pin
  EXPECT_EQ(st, caOBJ_FOUND);
  EXPECT_EQ(pins(o), 1);
  caUnpin(&env_, o, false);
  for (int i = 0; i < 3; i++) EXPECT_EQ(look(c, k), o);
  EXPECT_EQ(pins(o), 3);
  EXPECT_EQ(look(c, k, 0, caNOPIN), o);
  EXPECT_EQ(pins(o), 3);
  for (int i = 0; i < 4; i++) caUnpin(&env_, o, false);
  EXPECT_EQ(pins(o), 0);
  look(c, k);
  look(c, k);
  caUnpin(&env_, o, true);
  EXPECT_EQ(pins(o), 0);

  caInvalidate(&env_, look(c, k));  // invalid: not findable, pins gone, rebuilt on demand
  EXPECT_EQ(pins(o), 0);
  EXPECT_EQ(look(c, k), nullptr);
  void* again = newObj(c, k, 40, &st);
  EXPECT_EQ(st, caOBJ_UNINITIALIZED);
  caValidate(&env_, again, 0);
  caUnpin(&env_, again, false);
  EXPECT_EQ(look(c, k), again);
  caUnpin(&env_, again, false);
  caCheck(&env_, c);
}

TEST_F(Cache, ConcurrentBuildersGetADuplicate) {
  CACHEID c = make(1 << 20);
  Key k = key64({9});
  int64_t st1 = 0, st2 = 0;
  void* first = newObj(c, k, 64, &st1);
  void* dup = newObj(c, k, 64, &st2);
  ASSERT_NE(first, dup);
  EXPECT_EQ(st2, caOBJ_UNINITIALIZED);
  EXPECT_EQ(caHeaderOf(dup)->ObjStatus, CACHE_OBJ_DUPLICATE);
  fill(first, k, 64, 1);
  fill(dup, k, 64, 2);
  caValidate(&env_, dup, 0);
  caValidate(&env_, first, 0);
  EXPECT_EQ(pins(dup), 1);  // still its builder's
  void* found = look(c, k);
  EXPECT_EQ(found, first);
  caUnpin(&env_, found, false);
  caMakeRoom(&env_, c);
  EXPECT_TRUE(holds(dup, k, 64, 2));  // pinned: survives room making
  caUnpin(&env_, dup, false);
  int64_t before = in_use(c->hObjectHeap);
  EXPECT_TRUE(caMakeRoom(&env_, c));
  EXPECT_LT(in_use(c->hObjectHeap), before);
  found = look(c, k);
  EXPECT_EQ(found, first);
  EXPECT_TRUE(holds(found, k, 64, 1));
  caUnpin(&env_, found, true);
  caCheck(&env_, c);
}

TEST_F(Cache, RoomMakingSparesTheYoungest) {
  CACHEID c = make(8 << 20);  // target far away: only the boundary stops the walk
  std::vector<void*> objs;
  for (int i = 0; i < 60; i++) {
    objs.push_back(build(c, key64({i}), 32));
    if (i >= 5) caUnpin(&env_, objs.back(), false);
  }
  EXPECT_TRUE(caMakeRoom(&env_, c));
  for (int i = 0; i < 60; i++) {
    void* o = look(c, key64({i}), 0, caNOPIN);
    EXPECT_EQ(o != nullptr, i < 5 || i >= 9) << i;
  }
  caCheck(&env_, c);
}

TEST_F(Cache, RoomMakingFreesAQuarterOfTheMaximum) {
  constexpr int64_t kMax = 1 << 20, kSize = 4000;
  CACHEID c = make(kMax, 128 << 10, 16 << 10, true);
  int n = 0;
  std::vector<Key> keys;
  for (; n < 180; n++) {
    keys.push_back(key64({n}));
    void* o = build(c, keys.back(), kSize);
    if (n % 10 == 3) caProtectObjFromFlush(&env_, c, o);
    if (n != 5) caUnpin(&env_, o, false);
  }
  int64_t st = 0;
  void* newed = newObj(c, key64({-1}), kSize, &st);
  caUnpin(&env_, newed, false);  // unpinned, but newed: never evicted
  for (int i = 0; i < 50; i++) caUnpin(&env_, look(c, keys[static_cast<size_t>(130 + i)]), false);

  EXPECT_TRUE(caMakeRoom(&env_, c));
  int gone = 0;
  for (int i = 0; i < n; i++) {
    bool found = look(c, keys[static_cast<size_t>(i)], 0, caNOPIN) != nullptr;
    if (i % 10 == 3 || i == 5 || i >= 130) {
      EXPECT_TRUE(found) << i;
    }
    gone += !found;
  }
  int64_t objBytes = static_cast<int64_t>(sizeof(caObjHdr)) + kSize + static_cast<int64_t>(sizeof(caKeyInfo));
  EXPECT_GT(gone * objBytes, kMax / 4);
  EXPECT_LE((gone - 1) * objBytes, kMax / 4);  // stops as soon as the target is passed
  EXPECT_EQ(caHeaderOf(newed)->ObjStatus, CACHE_OBJ_NEWED);
  caCheck(&env_, c);
}

TEST_F(Cache, FlushKeepsOnlyProtectedObjects) {
  CACHEID c = make(1 << 20);
  void* pinned = build(c, key64({1}), 100);
  void* prot = build(c, key64({2}), 100);
  caProtectObjFromFlush(&env_, c, prot);
  caUnpin(&env_, build(c, key64({3}), 100), false);
  (void)pinned;
  caFlush(&env_, c);
  EXPECT_EQ(look(c, key64({1}), 0, caNOPIN), nullptr);
  EXPECT_EQ(look(c, key64({3}), 0, caNOPIN), nullptr);
  EXPECT_EQ(look(c, key64({2}), 0, caNOPIN), prot);
  EXPECT_EQ(c->pstOldestObj, caHeaderOf(prot));
  EXPECT_EQ(c->pstYoungestObj, caHeaderOf(prot));
  EXPECT_TRUE(caDelete(&env_, c, 8, key64({2}).data(), 0));  // deletes even the pinned and protected
  EXPECT_FALSE(caDelete(&env_, c, 8, key64({2}).data(), 0));
  EXPECT_EQ(c->pstOldestObj, nullptr);
  caCheck(&env_, c);
}

TEST_F(Cache, InsertUnderSeveralKeys) {
  CACHEID c = make(1 << 20);
  struct Rec {
    int64_t id, loc;             // first key (16 bytes)
    char name[24];               // second key: name, NUL, schema, NUL
    int64_t col, tid, loc2;      // third key (24 bytes)
  } rec{5, 1, "T\0SYS", 3, 5, 1};
  caKeyInfo keys[3] = {{16, 0}, {6, offsetof(Rec, name)}, {24, offsetof(Rec, col)}};
  int64_t st = -1;
  void* o = caInsert(&env_, c, 3, keys, 7, sizeof rec, &rec, &st, 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(caHeaderOf(o)->cNumKeys, 3);
  caUnpin(&env_, o, false);
  for (const caKeyInfo& k : keys) {
    EXPECT_EQ(caLookup(&env_, c, k.ulKeySize, reinterpret_cast<char*>(&rec) + k.ulKeyOffset, 7, 0), o);
    caUnpin(&env_, o, false);
  }
  EXPECT_EQ(caInsert(&env_, c, 3, keys, 7, sizeof rec, &rec, &st, 0), o);  // found: nothing copied
  EXPECT_EQ(st, caOBJ_FOUND);
  EXPECT_EQ(pins(o), 1);

  int64_t warnings = xshWarnings;
  caAddKey(&env_, o, 6, offsetof(Rec, name));
  EXPECT_GT(xshWarnings, warnings);
  EXPECT_EQ(caHeaderOf(o)->cNumKeys, 3);
  caCheck(&env_, c);
}

// A memory object whose first block is a cached object grows in cache
// memory and goes with that object, however the cache deletes it.
TEST_F(Cache, MemoryObjectsInCacheMemory) {
  CACHEID c = make(1 << 20, 64 << 10, 16 << 10, true);
  for (int how = 0; how < 3; how++) {
    int64_t objects = in_use(c->hObjectHeap), entries = in_use(c->hEntryHeap);
    Key k = key64({100 + how});
    void* o = build(c, k, 256);
    MOB m = mobCreate(&env_, o, 256, static_cast<char*>(o) + 8, 64, c);
    EXPECT_EQ(caHeaderOf(o)->Mob, m);
    for (int i = 0; i < 2000; i++) mobPutChar(&env_, m, static_cast<char>(i));
    mobPtr(&env_, m, 900);  // a directory as well
    EXPECT_GT(mobFragments(m), 3);
    EXPECT_EQ(*static_cast<char*>(mobPtr(&env_, m, 8 + 1999)), static_cast<char>(1999));
    mobReset(&env_, m, 1000);  // cut-back returns blocks to the cache
    mobCompact(&env_, m, 100);
    caUnpin(&env_, o, false);
    switch (how) {
      case 0:
        EXPECT_TRUE(caDelete(&env_, c, 8, k.data(), 0));
        break;
      case 1:
        for (int i = 0; i < 60; i++) caUnpin(&env_, build(c, key64({1000 + i}), 8), false);  // o is old now
        EXPECT_TRUE(caMakeRoom(&env_, c));
        EXPECT_EQ(look(c, k, 0, caNOPIN), nullptr);
        caFlush(&env_, c);
        break;
      case 2:
        caFlush(&env_, c);
        break;
    }
    EXPECT_EQ(in_use(c->hObjectHeap), objects) << how;
    EXPECT_EQ(in_use(c->hEntryHeap), entries) << how;
    caCheck(&env_, c);
  }
  int64_t before = in_use(c->hObjectHeap);
  MOB inst = mobInstantiate(&env_, 100, 100, c);
  for (int i = 0; i < 1000; i++) mobPutChar(&env_, inst, 'x');
  mobFreeInCache(&env_, inst, false);
  EXPECT_EQ(in_use(c->hObjectHeap), before);
  caCheck(&env_, c);
}

TEST_F(Cache, WrongSourcesAreFatal) {
  CACHEID c = make(1 << 20);
  MOB inCache = mobInstantiate(&env_, 64, 64, c);
  EXPECT_FATAL(mobFree(&env_, inCache, false), "Mob->memorySource == WdbHeapType");
  MOB inHeap = mobInstantiate(&env_, 64, 64, x_CallHeap);
  EXPECT_FATAL(mobFreeInCache(&env_, inHeap, false), "Mob->memorySource == WdbCacheType");
  mobFreeInCache(&env_, inCache, false);
  mobFree(&env_, inHeap, false);
}

TEST_F(Cache, NoRoomRaisesAndChangesNothing) {
  constexpr int64_t kMax = 256 << 10;
  CACHEID c = make(kMax, 32 << 10, 16 << 10);
  std::vector<void*> held;
  for (int i = 0; i < 150; i++) held.push_back(build(c, key64({i}), 1000));  // all pinned
  for (void* o : held) EXPECT_EQ(pins(o), 1);
  std::string msg = memoryExc([&] { caAllocateObjectTryAgain(&env_, c, 100 << 10); });
  EXPECT_EQ(msg, "caAllocateObjectTryAgain: failed to make room for mob.");
  int64_t st = 0;
  EXPECT_NE(memoryExc([&] { newObj(c, key64({-5}), 100 << 10, &st); }), "");
  // Above the maximum: refused before room making, even with all unpinned.
  for (void* o : held) caUnpin(&env_, o, false);
  EXPECT_NE(memoryExc([&] { newObj(c, key64({-6}), kMax + 8, &st); }), "");
  caKeyInfo k{8, 0};
  std::vector<char> big(kMax + 8);
  EXPECT_NE(memoryExc([&] { caInsert(&env_, c, 1, &k, 0, kMax + 8, big.data(), &st, 0); }), "");
  EXPECT_NE(memoryExc([&] { caAllocateObjectTryAgain(&env_, c, kMax); }), "");
  for (int i = 0; i < 150; i++) {
    void* o = look(c, key64({i}));
    ASSERT_NE(o, nullptr) << i;
    EXPECT_TRUE(holds(o, key64({i}), 1000, 0));
    caUnpin(&env_, o, false);
  }
  EXPECT_EQ(look(c, key64({-5})), nullptr);
  caCheck(&env_, c);
}

// Single thread under eviction pressure against a model of keys, statuses
// and pins; the cache may evict only what the model says is evictable.
TEST_F(Cache, RandomizedAgainstModel) {
  CACHEID c = make(48 << 10, 8 << 10, 4 << 10, false, 64);
  struct M {
    int64_t size, salt;
    int64_t pins;
    bool valid, prot;
    void* addr;
  };
  std::map<Key, M> model;
  std::mt19937 rng(11);
  int64_t salt = 0, evicted = 0;
  for (int step = 0; step < 6000; step++) {
    Key k = key64({static_cast<int64_t>(rng() % 300)});
    if (rng() % 3 == 0) k += Key("\0name", 5);
    auto it = model.find(k);
    int op = static_cast<int>(rng() % 10);
    if (it != model.end() && it->second.pins == 0 && !it->second.prot && it->second.valid) {
      // Evictable: the cache may have dropped it since.
      if (!look(c, k, 0, caNOPIN)) {
        evicted++;
        model.erase(it);
        it = model.end();
      }
    }
    switch (op) {
      case 0:
      case 1:
      case 2: {  // reader
        void* o = look(c, k);
        if (it == model.end() || !it->second.valid) {
          ASSERT_EQ(o, nullptr) << step;
          break;
        }
        ASSERT_EQ(o, it->second.addr) << step;
        ASSERT_TRUE(holds(o, k, it->second.size, it->second.salt));
        it->second.pins++;
        break;
      }
      case 3:
      case 4: {  // loader
        int64_t size = 16 + static_cast<int64_t>(rng() % 2000), st = 0;
        void* o = newObj(c, k, size, &st);
        if (it != model.end() && it->second.valid) {
          ASSERT_EQ(st, caOBJ_FOUND);
          ASSERT_EQ(o, it->second.addr);
          it->second.pins++;
          break;
        }
        ASSERT_EQ(st, caOBJ_UNINITIALIZED);
        fill(o, k, size, ++salt);
        if (rng() % 8 == 0) {
          caInvalidate(&env_, o);  // a failed load
          model[k] = M{size, salt, 0, false, false, o};
        } else {
          caValidate(&env_, o, 0);
          model[k] = M{size, salt, 1, true, false, o};
        }
        break;
      }
      case 5:
      case 6:
        if (it != model.end() && it->second.pins > 0) {
          caUnpin(&env_, it->second.addr, rng() % 4 == 0);
          it->second.pins = caHeaderOf(it->second.addr)->shNumPinners;
        }
        break;
      case 7:
        if (rng() % 4 == 0) {
          // A key the model forgot may still hold an invalid object.
          bool deleted = caDelete(&env_, c, static_cast<int64_t>(k.size()), k.data(), 0);
          if (it != model.end()) {
            ASSERT_TRUE(deleted);
            model.erase(it);
          }
        }
        break;
      case 8:
        if (it != model.end() && it->second.valid && rng() % 8 == 0 &&
            std::count_if(model.begin(), model.end(), [](auto& m) { return m.second.prot; }) < 4) {
          caProtectObjFromFlush(&env_, c, it->second.addr);
          it->second.prot = true;
        }
        break;
      case 9:
        if (rng() % 50 == 0) {
          caFlush(&env_, c);
          for (auto m = model.begin(); m != model.end();) m = m->second.prot ? std::next(m) : model.erase(m);
        }
        break;
    }
    // Invalid objects may go at any room making; pinned and protected ones never.
    for (auto m = model.begin(); m != model.end();) {
      if (!m->second.valid) {
        m = model.erase(m);
        continue;
      }
      if (m->second.pins > 0 || m->second.prot) {
        ASSERT_EQ(look(c, m->first, 0, caNOPIN), m->second.addr) << step;
        ASSERT_EQ(caHeaderOf(m->second.addr)->shNumPinners, m->second.pins);
      }
      ++m;
    }
    // Keep pinned memory bounded so the cache can always make room.
    int64_t pinned = 0;
    for (auto& [kk, m] : model)
      if (m.pins > 0) pinned += m.size;
    if (pinned > (12 << 10))
      for (auto& [kk, m] : model)
        if (m.pins > 0) {
          caUnpin(&env_, m.addr, true);
          m.pins = 0;
        }
    caCheck(&env_, c);
  }
  EXPECT_GT(evicted, 100);
}

// The loader pattern on one shared cache from eight threads. Deletes touch
// only a thread's own keys: deleting regardless of pins is the dictionary's
// rule to use with care, not a race the cache resolves. Fewer rounds under
// ThreadSanitizer.
TEST_F(Cache, SharedCacheUnderThreads) {
  CACHEID c = make(64 << 10, 16 << 10, 8 << 10, true, 128);
  auto sizeOf = [](const Key& k) { return 24 + static_cast<int64_t>(static_cast<uint8_t>(k[0]) % 40) * 16; };
  std::vector<Key> protectedKeys;
  for (int i = 0; i < 4; i++) {
    protectedKeys.push_back(key64({-1 - i}));
    void* o = build(c, protectedKeys.back(), sizeOf(protectedKeys.back()));
    caProtectObjFromFlush(&env_, c, o);
    caUnpin(&env_, o, false);
  }
  std::atomic<int> failures{0};
  auto worker = [&](int t) {
    ThreadRequest req(t);
    envblock& env = req.env;
    excStack_t& stack = req.stack;
    std::mt19937 rng(static_cast<unsigned>(t));
    excStatus_t st;
    excTry(
        &stack, st,
        [&] {
          for (int round = 0; round < tsan_size(3000, 1000); round++) {
            bool own = rng() % 4 == 0;
            Key k = own ? key64({1000 + t, static_cast<int64_t>(rng() % 20)}) : key64({static_cast<int64_t>(rng() % 150)});
            if (rng() % 50 == 0) k = protectedKeys[rng() % protectedKeys.size()];
            int64_t size = sizeOf(k);
            if (own && rng() % 5 == 0) {
              caDelete(&env, c, 16, k.data(), 0);
              continue;
            }
            void* o = caLookup(&env, c, static_cast<int64_t>(k.size()), k.data(), 0, 0);
            if (!o) {
              int64_t status = 0;
              o = caNew(&env, c, size, 0, static_cast<int64_t>(k.size()), k.data(), 0, &status, 1);
              if (status == caOBJ_UNINITIALIZED) {
                fill(o, k, size, 0);
                caValidate(&env, o, 0);
              }
            }
            if (!holds(o, k, size, 0)) failures++;
            caUnpin(&env, o, false);
          }
        },
        [&](excStatus_t& s) {
          failures++;
          s.peType = nullptr;
        },
        excNoFinally);
    hpFreeAll(&env, x_CallHeap);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) threads.emplace_back(worker, t);
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (const Key& k : protectedKeys) {
    void* o = look(c, k);
    ASSERT_NE(o, nullptr);
    caUnpin(&env_, o, false);
  }
  caCheck(&env_, c);
}

// Single-user caches share no state: two threads hashing at once each find
// their own objects every time.
TEST_F(Cache, PrivateCachesOnTwoThreads) {
  std::atomic<int> misses{0};
  auto worker = [&](int t) {
    ThreadRequest req(-1);
    envblock& env = req.env;
    CACHEID c = caCreate(&env, 1 << 20, 64 << 10, 16 << 10, 0, false);
    std::vector<void*> objs;
    for (int i = 0; i < 300; i++) {
      Key k = key64({t, i});
      int64_t st = 0;
      void* o = caNew(&env, c, 32, 0, 16, k.data(), 0, &st, 1);
      caValidate(&env, o, 0);
      caUnpin(&env, o, false);
      objs.push_back(o);
    }
    for (int round = 0; round < 100; round++)
      for (int i = 0; i < 300; i++) {
        Key k = key64({t, i});
        if (caLookup(&env, c, 16, k.data(), 0, caNOPIN) != objs[static_cast<size_t>(i)]) misses++;
      }
    caDestroy(&env, c);
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
  EXPECT_EQ(misses.load(), 0);
}

}  // namespace

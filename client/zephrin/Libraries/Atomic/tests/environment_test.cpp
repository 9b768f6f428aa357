// The library environment: creation, adoption and publication between
// modules, the keyed locks and their spares, cleanups, memory, threads.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/Posix/EnvRecord.h"
#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

extern "C" {
// Runs the library from two modules in one process: the test program, through InitEnvironment and
// TermEnvironment, and a second module reached through these C functions. Tests on the first
// fixture start and end environments themselves, and its TearDown checks that neither module nor
// the published record still holds one. Tests on the second fixture get an environment from
// AtomicTest and look into its Data, where a keyed lock moves between the bucket chains while held
// and the spares once released.
void* SecondModuleInit(uint32_t flags);
void SecondModuleTerm();
void* SecondModuleData();
void* SecondModuleHandle();
void* SecondModuleString();
}

using namespace Atomic;
using Atomic::Private::Data;

namespace {

// Only its address matters: it lies inside the test program, so ModuleHandleOf must give the
// program's own handle for it.
void AnchorInProgram() {}

// Each test starts and ends its own environments.
class AtomicEnvironmentTest : public ::testing::Test {
 protected:
  // An environment left running would be adopted by the next test, whose m_attached counts would
  // then start one too high. The variable is removed here because one test plants it.
  void TearDown() override {
    EXPECT_EQ(Private::CurrentData(), nullptr);
    EXPECT_EQ(SecondModuleData(), nullptr);
    EXPECT_EQ(zephrin_atomic_env_record.environment, nullptr);
    unsetenv("__libAtomicEnv__");
  }
};

TEST_F(AtomicEnvironmentTest, CreatedRecordAndItsSlots) {
  Data* d = InitEnvironment(nullptr, Environment_Private);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(InitEnvironment(nullptr, Environment_Private), d);  // a second call returns it
  EXPECT_EQ(d->m_reserved, 1u);
  // Still 1 after two calls: attachments count modules, not calls, so the single TermEnvironment
  // below ends the environment.
  EXPECT_EQ(d->m_attached, 1u);
  EXPECT_NE(d->m_hLock, nullptr);
  EXPECT_EQ(d->m_spareCount, 0u);
  ASSERT_EQ(d->m_modules->Count(), 1u);
  EXPECT_EQ(d->m_modules->At(0), Module::GetCurrent());
  EXPECT_EQ(d->m_roots->Count(), 0u);
  EXPECT_EQ(d->m_slots->BlockOf(d, d), nullptr);
  EXPECT_EQ(d->m_slots->Query(d, d), 0u);
  EXPECT_EQ(GetMainThreadId(), static_cast<uint32_t>(gettid()));
  EXPECT_EQ(static_cast<Private::ModulePosix*>(Module::GetCurrent())->GetHandle(),
            ModuleHandleOf(reinterpret_cast<const void*>(&AnchorInProgram)));
  // Roots and finalisation: nothing, this environment knows no block.
  String* s = String::FromStatic(u"x");
  AddRoot(s);
  RegisterForFinalization(s);
  EXPECT_EQ(d->m_roots->Count(), 0u);
  RemoveRoot(s);
  TermEnvironment();
  EXPECT_EQ(Module::GetCurrent(), nullptr);
}

TEST_F(AtomicEnvironmentTest, SecondModuleAdoptsAndTheLastShutsDown) {
  Data* first = InitEnvironment(nullptr, 0);
  EXPECT_EQ(zephrin_atomic_env_record.environment, first);
  // The pid stored beside the pointer lets a module tell a record of its own process from one
  // copied by fork.
  EXPECT_EQ(zephrin_atomic_env_record.pid, getpid());
  EXPECT_EQ(SecondModuleInit(0), first);
  EXPECT_EQ(first->m_attached, 2u);
  EXPECT_EQ(first->m_modules->Count(), 2u);
  // Different handles show that the second module really is loaded separately; with one shared
  // module the adoption checks would prove nothing.
  EXPECT_NE(SecondModuleHandle(), static_cast<Private::ModulePosix*>(Module::GetCurrent())->GetHandle());
  // Memory of one module is freed by the other.
  Free(static_cast<String*>(SecondModuleString()));
  TermEnvironment();  // the first leaves: the environment runs on
  EXPECT_EQ(first->m_attached, 1u);
  EXPECT_EQ(first->m_modules->Count(), 1u);
  EXPECT_EQ(zephrin_atomic_env_record.environment, first);
  EXPECT_EQ(SecondModuleData(), first);
  SecondModuleTerm();  // the last shuts it down and withdraws the record
  EXPECT_EQ(zephrin_atomic_env_record.environment, nullptr);
}

TEST_F(AtomicEnvironmentTest, PrivateNeitherPublishesNorAdopts) {
  Data* shared = InitEnvironment(nullptr, 0);
  Data* own = static_cast<Data*>(SecondModuleInit(Environment_Private));
  EXPECT_NE(own, shared);
  EXPECT_EQ(shared->m_attached, 1u);
  EXPECT_EQ(own->m_attached, 1u);
  // The private module ending withdraws nothing another module published.
  SecondModuleTerm();
  EXPECT_EQ(zephrin_atomic_env_record.environment, shared);
  TermEnvironment();

  // With nothing published beforehand, a null record shows that a private environment does not
  // publish itself. The first half could not show this, as the record was already filled.
  Data* alone = InitEnvironment(nullptr, Environment_Private);
  EXPECT_EQ(zephrin_atomic_env_record.environment, nullptr);
  TermEnvironment();
  (void)alone;
}

// The process environment names nothing: a variable naming this process and
// an address is neither read nor changed.
TEST_F(AtomicEnvironmentTest, TheEnvironmentVariableIsIgnored) {
  // Real, static memory, so the address in the variable is valid and an adoption would show up as
  // d equal to planted. For pid 4660 the value starts with "1234:".
  static char planted[4096];
  char value[64];
  std::snprintf(value, sizeof value, "%x:%p", static_cast<unsigned>(getpid()), static_cast<void*>(planted));
  setenv("__libAtomicEnv__", value, 1);
  Data* d = InitEnvironment(nullptr, 0);
  EXPECT_NE(static_cast<void*>(d), static_cast<void*>(planted));
  EXPECT_EQ(d->m_attached, 1u);
  TermEnvironment();
  EXPECT_STREQ(getenv("__libAtomicEnv__"), value);
}

// A record published before fork names the parent: the child's new module
// makes its own environment.
TEST_F(AtomicEnvironmentTest, ARecordOfAnotherProcessIsIgnored) {
  Data* parent = InitEnvironment(nullptr, 0);
  pid_t child = fork();
  // The child reports through its exit code, since a failed expectation there would not reach the
  // parent's results. _exit skips the exit handlers inherited from the parent.
  if (child == 0) {
    Data* d = static_cast<Data*>(SecondModuleInit(0));
    // parent here is the child's copy of the old environment. Had the second module adopted it,
    // its m_attached would have become 2.
    bool own = d != parent && d->m_attached == 1 && parent->m_attached == 1 &&
               zephrin_atomic_env_record.environment == d && zephrin_atomic_env_record.pid == getpid();
    _exit(own ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal fails as well, because WIFEXITED is then false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TermEnvironment();
}

class AtomicKeyedLockTest : public AtomicTest {
 protected:
  Data* D() { return Private::CurrentData(); }
  // Counts the locks in use by walking each bucket's chain. It takes no lock itself, so it is
  // called only while no other thread is locking keys.
  uint32_t Chained() {
    uint32_t n = 0;
    for (auto* e : D()->m_buckets) {
      for (; e != nullptr; e = e->next) n++;
    }
    return n;
  }
};

TEST_F(AtomicKeyedLockTest, ThirtyThreeKeysLeaveThirtyTwoSpares) {
  int keys[33];
  // A key is an address, so 33 elements make 33 keys. All are held at once, so no lock can serve
  // two of them.
  for (int& k : keys) LockKey(&k);
  EXPECT_EQ(Chained(), 33u);
  EXPECT_EQ(D()->m_spareCount, 0u);
  for (int& k : keys) UnlockKey(&k);
  EXPECT_EQ(Chained(), 0u);
  EXPECT_EQ(D()->m_spareCount, 32u);  // the 33rd released was destroyed
}

TEST_F(AtomicKeyedLockTest, OneKeyReusesOneSpare) {
  int key = 0;
  LockKey(&key);
  UnlockKey(&key);
  ASSERT_EQ(D()->m_spareCount, 1u);
  // Kept so that the loop can tell the same lock coming back from a new one that merely gives the
  // same count.
  Private::KeyedLock* spare = D()->m_spares[0];
  for (int i = 0; i < 5; i++) {
    LockKey(&key);
    EXPECT_EQ(D()->m_spareCount, 0u);
    UnlockKey(&key);
    EXPECT_EQ(D()->m_spareCount, 1u);
    EXPECT_EQ(D()->m_spares[0], spare);
  }
  // A holder locks its key again.
  LockKey(&key);
  LockKey(&key);
  UnlockKey(&key);
  // Two locks and one unlock leave the entry chained; it goes back to the spares only when the
  // holder's last unlock is done.
  EXPECT_EQ(Chained(), 1u);
  UnlockKey(&key);
  EXPECT_EQ(Chained(), 0u);
}

TEST_F(AtomicKeyedLockTest, TwoThreadsOnOneKeySerialise) {
  int key = 0;
  // These counters are plain integers, guarded by the keyed lock alone. Two threads inside
  // together could raise most to 2 or lose additions, leaving total under 2 * 2000 = 4000.
  int inside = 0;
  int most = 0;
  long total = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; i++) {
      LockKey(&key);
      int now = ++inside;
      if (now > most) most = now;
      total++;
      --inside;
      UnlockKey(&key);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(total, 4000);
  EXPECT_EQ(Chained(), 0u);
  // A waiting thread shares the holder's lock instead of making a second one, so a single spare
  // remains.
  EXPECT_EQ(D()->m_spareCount, 1u);
}

TEST_F(AtomicKeyedLockTest, UnlockingTheEnvironmentNotHeldRaises) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer reports the release of a mutex not held, which is the case under test";
#endif
  auto* e = Thrown<Exception>([] { UnlockEnvironment(); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCode(), static_cast<uint32_t>(EPERM));
  EXPECT_EQ(U(e->GetDescription()), u"Operation not permitted");
  // The failed unlock must leave the lock usable, with its depth unchanged.
  LockEnvironment();
  LockEnvironment();  // the lock is recursive
  UnlockEnvironment();
  UnlockEnvironment();
}

// A cleanup receives only its tag, so the list it writes to has to be global. It must point at a
// live vector whenever cleanups may run, which includes the TearDown called inside the test.
std::vector<char>* g_order;
void Note(void* tag) { g_order->push_back(*static_cast<char*>(tag)); }

TEST_F(AtomicKeyedLockTest, CleanupsRunInRegistrationOrder) {
  std::vector<char> order;
  g_order = &order;
  char a = 'A', b = 'B', c = 'C', x = 'X';
  auto* module = static_cast<Private::ModuleImpl*>(Module::GetCurrent());
  module->AddCleanup(Note, &a);
  module->AddCleanup(Note, &b);
  module->AddCleanup(Note, &x);
  module->AddCleanup(Note, &c);
  // Removal matches function and tag together. All four entries share Note, so only the tag
  // singles out x, and the others keep their order.
  module->RemoveCleanup(Note, &x);
  module->RemoveCleanup(Note, &order);  // never registered: nothing
  EXPECT_EQ(module->Cleanups().Count(), 3u);
  module->RunCleanups();
  EXPECT_EQ(std::string(order.begin(), order.end()), "ABC");
  // Running the cleanups also empties the list, so the shutdown below does not run A, B and C
  // again.
  EXPECT_EQ(module->Cleanups().Count(), 0u);
  EXPECT_EQ(module->Cleanups().Storage(), nullptr);
  module->AddCleanup(Note, &a);
  module->AddCleanup(Note, &a);  // a pair twice runs twice
  // Ending the environment runs the two cleanups still registered, adding "AA". SetUp then starts
  // a new one, because the framework calls TearDown again after the test; module belongs to the
  // old one and is not used past here.
  TearDown();
  SetUp();
  EXPECT_EQ(std::string(order.begin(), order.end()), "ABCAA");
}

TEST_F(AtomicKeyedLockTest, ModuleCountsAndCounters) {
  Module* m = Module::GetCurrent();
  EXPECT_EQ(m->GetRefCount(), 0u);
  EXPECT_EQ(m->AddRef(), 1u);
  EXPECT_EQ(m->Release(), 0u);
  uint32_t v = 5;
  EXPECT_EQ(AtomicIncrement(&v), 6u);
  EXPECT_EQ(AtomicDecrement(&v), 5u);
}

TEST_F(AtomicKeyedLockTest, MemoryIsReturnedAtShutdown) {
  // Blocks the test never frees go back at TearDown (the leak checker
  // would name them otherwise); Reallocate keeps the contents.
  char* p = static_cast<char*>(Allocate(10));
  // Nine digits and the terminator fill the 10 bytes exactly.
  std::memcpy(p, "123456789", 10);
  p = static_cast<char*>(Reallocate(p, 100000));
  EXPECT_STREQ(p, "123456789");
  for (int i = 0; i < 100; i++) String::FromAnsi("kept until shutdown");
  auto* objects = new StringIndexOutOfBoundsException[3];
  delete[] objects;
  Free(AllocatePlain(1));
  Free(nullptr);
}

TEST(AtomicNoEnvironment, ObjectsUseTheHeap) {
  // An environment left by an earlier test would supply the memory instead, and the case without
  // one would go untested.
  ASSERT_EQ(Private::CurrentData(), nullptr);
  auto* e = new NullPointerException();
  delete e;
  void* p = Allocate(8);
  Free(p);
}

uint32_t Routine(void* argument) {
  *static_cast<uint32_t*>(argument) = static_cast<uint32_t>(gettid());
  return 7;
}

TEST_F(AtomicKeyedLockTest, StartThread) {
  uint32_t seen = 0, id = 0;
  uintptr_t t = StartThread(nullptr, 1, Routine, &seen, 0, &id);  // a stack of 1 byte is raised
  ASSERT_NE(t, 0u);
  void* result = nullptr;
  // The join comes before seen is read: it guarantees that the thread's write has finished. The
  // routine's 7 comes back in the pointer-sized thread result.
  pthread_join(static_cast<pthread_t>(t), &result);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(result), 7u);
  EXPECT_EQ(seen, id);
  EXPECT_NE(id, static_cast<uint32_t>(gettid()));
}

}  // namespace

/*
 * Runs the registry calls against real store files in a temporary folder that each test gets for
 * itself through CORVANE_REGISTRY. The checks look at return codes, at what a later call reads
 * back and, for the format and for damage, at the raw bytes of the file. Where a test needs fewer
 * rights or a writer that dies, it forks, because given-up rights do not come back and a kill must
 * not end the test run. Such a child reports by exit status, since its own gtest failures would
 * not reach the parent.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// rather than throws.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane_regXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // mkdtemp makes the folder with mode 0700; a child that has dropped its rights must still be
    // able to reach the machine's store in it.
    chmod(dir_.c_str(), 0755);
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVANE_REGISTRY");
    fs::remove_all(dir_);
  }
  // A failure is recorded but does not stop the test, as a fatal gtest assertion cannot be used in
  // a function that returns a value; the caller then goes on with a null key.
  HKEY Create(HKEY root, const char* path, DWORD* how = nullptr, REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &k, how),
              ERROR_SUCCESS);
    return k;
  }
  std::string dir_;
};

TEST_F(RegistryTest, CreateThenOpenAndKeysAboveExist) {
  DWORD how = 0;
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Corvane\\Tasks", &how);
  EXPECT_EQ(how, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  k = Create(HKEY_CURRENT_USER, "software\\CORVANE\\tasks", &how);  // case does not matter
  EXPECT_EQ(how, REG_OPENED_EXISTING_KEY);
  RegCloseKey(k);
  HKEY above = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Corvane", 0, KEY_READ, &above), ERROR_SUCCESS);
  HKEY child = nullptr;  // a KEY_READ parent cannot create below it
  EXPECT_EQ(RegCreateKeyEx(above, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, &how),
            ERROR_ACCESS_DENIED);
  RegCloseKey(above);
  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  // Whatever the failed open left in missing must not pass for an open key.
  EXPECT_EQ(RegCloseKey(missing), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ValuesKeepTypeAndExactBytes) {
  HKEY k = Create(HKEY_CURRENT_USER, "S");
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  };
  // The explicit lengths keep the embedded zeros: without the 4, "word" would end at its first
  // zero and hold one byte. The list also covers a value with no data and the value with the empty
  // name.
  const Case cases[] = {
      {"text", REG_SZ, "abc"},                      // no terminating zero
      {"word", REG_DWORD, std::string("\x05\0\0\0", 4)},
      {"empty", REG_BINARY, ""},
      {"rect", REG_BINARY, std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0\x04\0\0\0", 16)},
      {"", REG_SZ, "default value"},
  };
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueEx(k, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                            static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS);
  for (const Case& c : cases) {
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.bytes.size());
    // Four guard bytes follow the value: "abc" gets a buffer of 7, and got[3] must still be 0x7f
    // after the read.
    std::string got(size + 4, '\x7f');
    // size is both input and output, so it has to be set back from the value's size to the whole
    // buffer before the second call.
    size = static_cast<DWORD>(got.size());
    ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, reinterpret_cast<BYTE*>(got.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(got.substr(0, size), c.bytes) << c.name;
    EXPECT_EQ(got[size], '\x7f') << "nothing written past the value";
  }
  // The value has 3 bytes and the buffer 2. Asking for "TEXT" also checks that value names ignore
  // case.
  BYTE small[2];
  DWORD size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(k, "TEXT", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(RegQueryValueEx(k, "none", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);

  // The key is the same one that was written above; here the rights asked for on this handle
  // refuse the write, not the file.
  HKEY ro = Create(HKEY_CURRENT_USER, "S", nullptr, KEY_READ);
  EXPECT_EQ(RegSetValueEx(ro, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 1), ERROR_ACCESS_DENIED);
  RegCloseKey(ro);
}

TEST_F(RegistryTest, StoreFileBytes) {
  HKEY k = Create(HKEY_CURRENT_USER, "S\\K");
  const BYTE five[] = {5, 0, 0, 0};
  ASSERT_EQ(RegSetValueEx(k, "n", 0, REG_BINARY, five, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  RegCloseKey(k);
  // The layout is pinned byte by byte: 12 bytes of header, 9 for "S", 11 for the head of "S\K", 17
  // and 16 for its values, and 4 of checksum, 69 in all. "S" has an entry although just "S\K" was
  // asked for. When this fails after a change to encode, stores already on disk may no longer
  // load, and decode accepts no version but kVersion.
  const unsigned char want[] = {
      'C', 'V', 'R', 'G', 1, 0, 0, 0, 2, 0, 0, 0,                  // magic, version, keys
      1, 0, 0, 0, 'S', 0, 0, 0, 0,                                 // "S", no values
      3, 0, 0, 0, 'S', '\\', 'K', 2, 0, 0, 0,                      // "S\K", two values
      1, 0, 0, 0, 'n', 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0,         // n REG_BINARY 05 00 00 00
      1, 0, 0, 0, 's', 1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c',      // s REG_SZ "abc"
      0xE1, 0x15, 0xBD, 0x21,                                      // CRC-32
  };
  EXPECT_EQ(ReadFile(dir_ + "/user.reg"), std::string(reinterpret_cast<const char*>(want), sizeof want));
  EXPECT_EQ(reg_store_path(HKEY_CURRENT_USER), dir_ + "/user.reg");
}

TEST_F(RegistryTest, DamagedStoreIsRefusedAndKeptAsItIs) {
  HKEY k = Create(HKEY_CURRENT_USER, "S");
  ASSERT_EQ(RegSetValueEx(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  std::string file = dir_ + "/user.reg";
  std::string bytes = ReadFile(file);
  // The last four bytes are the checksum and "abc" stands right before them, so size - 6 is the
  // "b", which turns into "c". The lengths stay valid, so the checksum alone can notice it.
  bytes[bytes.size() - 6] ^= 1;  // one bit of the value
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr, nullptr, &size), ERROR_BADDB);
  // A write must fail too: starting from an empty store instead would replace the file and lose
  // what could still be recovered from it.
  EXPECT_EQ(RegSetValueEx(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 1), ERROR_BADDB);
  EXPECT_EQ(ReadFile(file), bytes);
  RegCloseKey(k);
}

TEST_F(RegistryTest, DeleteKeysAndValues) {
  HKEY a = Create(HKEY_CURRENT_USER, "A");
  HKEY b = Create(HKEY_CURRENT_USER, "A\\B");
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A"), ERROR_ACCESS_DENIED);  // has a sub-key
  EXPECT_EQ(RegDeleteKey(a, "B"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(a, "B"), ERROR_FILE_NOT_FOUND);
  // b is still an open handle, but its key is gone; writing through it must not bring the key
  // back.
  EXPECT_EQ(RegSetValueEx(b, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 1), ERROR_KEY_DELETED);
  ASSERT_EQ(RegSetValueEx(a, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(a, "V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(a, "v"), ERROR_FILE_NOT_FOUND);
  // An empty path names the root itself.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
  RegCloseKey(a);
  RegCloseKey(b);
}

// A normal user reads the machine-wide store and cannot change it. Run as the
// superuser, the check drops to an unprivileged user in a child.
TEST_F(RegistryTest, MachineRootIsReadOnlyForANormalUser) {
  if (geteuid() == 0) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "Software\\Corvane");
    ASSERT_EQ(RegSetValueEx(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("m"), 1), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // A normal user needs no child: pid is set to 0 without a fork, and the test process runs the
  // branch below itself.
  pid_t pid = geteuid() == 0 ? fork() : 0;
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Taken before setuid, after which geteuid no longer tells the two cases apart.
    bool forked = geteuid() == 0;
    // Called by the superuser, setuid changes the real, effective and saved ids, so the child
    // cannot get its rights back. Exit status 10 stays clear of the failure count, which reaches 5
    // at most.
    if (forked && setuid(65534) != 0) _exit(10);
    HKEY k = nullptr;
    int failures = 0;
    failures += RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &k, nullptr) != ERROR_ACCESS_DENIED;
    if (forked) {
      // Opening with full access is expected to succeed here; the refusal comes with the write and
      // the delete.
      failures += RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Corvane", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS;
      char v[4];
      DWORD size = sizeof v;
      failures += RegQueryValueEx(k, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(v), &size) != ERROR_SUCCESS;
      failures += RegSetValueEx(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("u"), 1) != ERROR_ACCESS_DENIED;
      failures += RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Corvane") != ERROR_ACCESS_DENIED;
      // _exit skips TearDown, which would remove the folder while the parent still uses it.
      _exit(failures);
    }
    EXPECT_EQ(failures, 0);
    return;
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The two markers tell a missing key from a value that could not be read. A text longer than 64
// bytes would also come back as "<no value>".
std::string QueryText(HKEY root, const char* path, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char v[64];
  DWORD size = sizeof v;
  LONG rc = RegQueryValueEx(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(v), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? std::string(v, size) : "<no value>";
}

// A failed assertion leaves this function but not the calling test, which goes on with the failure
// recorded. The text is stored without its terminating zero, so QueryText gives back the same
// characters.
void SetText(HKEY root, const char* path, const char* name, const char* text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text))),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// The class root reads the user's classes first, then the machine's, and
// writes to the user's tree, or to the machine's for the superuser.
TEST_F(RegistryTest, ClassRootViewsBothTrees) {
  ASSERT_EQ(geteuid(), 0u) << "the machine's tree is written as the superuser";
  // A user's registration lands in the user's tree (before the superuser
  // makes the user's store, which the user then could not read).
  chmod(dir_.c_str(), 0777);
  // The child needs the folder writable for everyone because it creates the lock, the temporary
  // file and the store there under its own user id.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setuid(65534) != 0) _exit(10);
    HKEY k = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{D}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      _exit(11);
    // Statuses 10, 11 and 12 tell whether setuid, the create or the write failed.
    _exit(RegSetValueEx(k, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("u"), 1) == ERROR_SUCCESS ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(QueryText(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{D}", ""), "u");
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{D}", ""), "<no key>");

  SetText(HKEY_CLASSES_ROOT, "CLSID\\{A}", "", "machine");  // root: the machine's tree
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{A}", ""), "machine");
  SetText(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{A}", "Other", "m-other");
  SetText(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{A}", "", "user");
  SetText(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{B}", "", "user-b");
  EXPECT_EQ(QueryText(HKEY_CLASSES_ROOT, "CLSID\\{A}", ""), "user");
  // The fallback works value by value: the user's key exists but has no "Other", so the machine's
  // value shows through.
  EXPECT_EQ(QueryText(HKEY_CLASSES_ROOT, "CLSID\\{A}", "Other"), "m-other");
  EXPECT_EQ(QueryText(HKEY_CLASSES_ROOT, "clsid\\{b}", ""), "user-b");
  EXPECT_EQ(QueryText(HKEY_CLASSES_ROOT, "CLSID\\{C}", ""), "<no key>");
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_SUCCESS);  // the machine's copy
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{A}", ""), "<no key>");
  // The delete above took the machine's copy, so the user's key of the same name is still found
  // through the class root.
  EXPECT_EQ(QueryText(HKEY_CLASSES_ROOT, "CLSID\\{A}", ""), "user");

}

// Sub-keys come in order of their folded names, from both trees of the class
// root, then ERROR_NO_MORE_ITEMS; a short buffer gives ERROR_MORE_DATA.
TEST_F(RegistryTest, EnumeratesSubKeysInFoldedOrder) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Corvane\\List");
  // "beta" is created before "Alpha" to show that order of creation does not count, and
  // "gamma\deeper" must add just "gamma", the direct child.
  for (const char* sub : {"beta", "Alpha", "gamma\\deeper"}) RegCloseKey(Create(k, sub));
  std::vector<std::string> names;
  char name[16];
  DWORD size = sizeof name;
  DWORD i = 0;
  for (; RegEnumKeyEx(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    names.emplace_back(name, size);
    // Each call leaves the name's length in size. Without the reset, "Alpha" would leave 5, "beta"
    // would just fit with its terminator and leave 4, and "gamma", needing 6, would end the loop
    // early.
    size = sizeof name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(RegEnumKeyEx(k, 3, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  size = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyEx(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // The length comes back without the terminator, so a caller has to allocate size + 1, not size.
  EXPECT_EQ(size, 5u);
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Corvane\\List", 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(readOnly, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(readOnly);
  RegCloseKey(k);

  SetText(HKEY_CURRENT_USER, "Software\\Classes\\Zeta", "", "u");
  SetText(HKEY_LOCAL_MACHINE, "Software\\Classes\\eta", "", "m");
  SetText(HKEY_LOCAL_MACHINE, "Software\\Classes\\ZETA", "", "m");
  names.clear();
  size = sizeof name;
  for (i = 0; RegEnumKeyEx(HKEY_CLASSES_ROOT, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, size = sizeof name)
    names.emplace_back(name, size);
  // Folding decides the order: by plain bytes "Z" (0x5A) would come before "e" (0x65). "Zeta" and
  // "ZETA" are one sub-key, listed once in the user's spelling.
  EXPECT_EQ(names, (std::vector<std::string>{"eta", "Zeta"}));
}

// A writer killed at any moment leaves the old value or the new one, whole.
TEST_F(RegistryTest, KilledWriterNeverTearsTheStore) {
  const size_t kSize = 1 << 20;  // long enough that kills land inside writes
  // The first four bytes hold the generation and the rest repeat one letter, so a reader can
  // rebuild the whole expected value from what it read. Generations 1 and 27 share the letter "b"
  // but differ in those bytes.
  auto pattern = [&](uint32_t gen) {
    std::string v(kSize, static_cast<char>('a' + gen % 26));
    memcpy(v.data(), &gen, sizeof gen);
    return v;
  };
  HKEY k = Create(HKEY_CURRENT_USER, "Crash");
  std::string first = pattern(0);
  ASSERT_EQ(RegSetValueEx(k, "v", 0, REG_BINARY, reinterpret_cast<const BYTE*>(first.data()), kSize),
            ERROR_SUCCESS);
  // The fixed seed gives the same series of delays on each run, though not the same moments of the
  // kill within a write.
  std::mt19937 rng(12345);
  uint32_t lastSeen = 0;
  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      bool told = false;
      for (uint32_t gen = lastSeen + 1;; ++gen) {
        std::string v = pattern(gen);
        if (RegSetValueEx(k, "v", 0, REG_BINARY, reinterpret_cast<const BYTE*>(v.data()), kSize) != ERROR_SUCCESS)
          _exit(3);
        // Told once, after the first commit. A second write could meet a pipe the parent has
        // closed, and SIGPIPE would then end the writer in place of the kill.
        if (!told) {
          told = write(ready[1], "r", 1) == 1;
        }
      }
    }
    // With the parent's write end closed, a child that dies before its first commit makes the read
    // below return 0 instead of waiting forever.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);  // one new value is committed
    close(ready[0]);
    usleep(static_cast<useconds_t>(rng() % 20000));
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    // A writer whose call failed leaves through _exit(3) and is caught here, so a store error is
    // not mistaken for the kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";

    std::string got(kSize, '\0');
    DWORD size = kSize;
    ASSERT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(got.data()), &size),
              ERROR_SUCCESS);
    ASSERT_EQ(size, kSize);
    uint32_t gen;
    memcpy(&gen, got.data(), sizeof gen);
    // The writer began at lastSeen + 1 and had committed at least that value before the kill, so
    // an equal or smaller generation means a commit was undone.
    EXPECT_GT(gen, lastSeen) << "a committed value was lost";
    EXPECT_EQ(got, pattern(gen)) << "torn value in round " << round;
    lastSeen = gen;
  }
  // A later write still works over what the killed writers left behind.
  EXPECT_EQ(RegSetValueEx(k, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("ok"), 2), ERROR_SUCCESS);
  RegCloseKey(k);
}

}  // namespace

namespace {

// Values come in the order they were first written, the first tree's first.
TEST_F(RegistryTest, EnumeratesValuesInWrittenOrder) {
  SetText(HKEY_CURRENT_USER, "Software\\Corvane\\Values", "second", "2");
  SetText(HKEY_CURRENT_USER, "Software\\Corvane\\Values", "first", "1");
  // Writing "second" again must change its data and keep its place ahead of "first".
  SetText(HKEY_CURRENT_USER, "Software\\Corvane\\Values", "second", "two");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Corvane\\Values", 0, KEY_QUERY_VALUE, &k), ERROR_SUCCESS);
  std::vector<std::string> got;
  char name[16];
  BYTE data[16];
  DWORD i = 0;
  for (;; ++i) {
    DWORD n = sizeof name, size = sizeof data, type = 0;
    // Any error ends the loop, so the proper end of the list is checked separately below with
    // index 2.
    if (RegEnumValue(k, i, name, &n, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    got.push_back(std::string(name, n) + "=" + std::string(reinterpret_cast<char*>(data), size));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"second=two", "first=1"}));
  // "second" needs 7 characters with its terminator, so 3 is too short for the name although the
  // data would fit.
  DWORD n = 3, size = sizeof data;
  EXPECT_EQ(RegEnumValue(k, 0, name, &n, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  n = sizeof name;
  EXPECT_EQ(RegEnumValue(k, 2, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);
}

}  // namespace

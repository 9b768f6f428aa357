// A private environment for each test, ended in TearDown so that every
// block the test left is returned; and catching of exceptions by pointer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

class AtomicTest : public ::testing::Test {
 protected:
  void SetUp() override { Atomic::InitEnvironment(nullptr, Atomic::Environment_Private); }
  void TearDown() override { Atomic::TermEnvironment(); }

  static Atomic::String* S(const char16_t* text) { return Atomic::String::FromWide(text); }
  static std::u16string U(const Atomic::String* s) { return s == nullptr ? u"<null>" : s->GetChars(); }
};

// Besides, a temporary folder of its own, removed with everything in it.
class AtomicFolderTest : public AtomicTest {
 protected:
  void SetUp() override {
    AtomicTest::SetUp();
    char pattern[] = "/tmp/atomic_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(m_dir);
    AtomicTest::TearDown();
  }
  std::string PathOf(const std::string& name) const { return m_dir + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A File of an absolute path, owned by the caller.
  static Atomic::IO::File* FileAt(const std::string& path) {
    Atomic::String* s = Atomic::String::FromUTF8(path.c_str());
    auto* f = new Atomic::IO::File(s);
    delete s;
    return f;
  }
  std::string m_dir;
};

// Runs f and returns what it threw as E (null when it threw nothing or
// something else); the exception stays in the environment until TearDown.
template <class E, class F>
E* Thrown(F&& f) {
  try {
    f();
  } catch (Atomic::Exception* e) {
    return dynamic_cast<E*>(e);
  }
  return nullptr;
}

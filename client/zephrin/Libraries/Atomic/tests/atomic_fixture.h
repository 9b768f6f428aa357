// A private environment for each test, ended in TearDown so that every
// block the test left is returned; and catching of exceptions by pointer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

class AtomicTest : public ::testing::Test {
 protected:
  void SetUp() override { Atomic::InitEnvironment(nullptr, Atomic::Environment_Private); }
  void TearDown() override { Atomic::TermEnvironment(); }

  static Atomic::String* S(const char16_t* text) { return Atomic::String::FromWide(text); }
  static std::u16string U(const Atomic::String* s) { return s == nullptr ? u"<null>" : s->GetChars(); }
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

// A private class-library environment per test (every block the test left
// goes back in TearDown), and texts between UTF-8 and the library's Strings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

class SqlpaneTest : public ::testing::Test {
 public:
  static std::string U8(const Atomic::String* s) {
    if (s == nullptr) return "<none>";
    char* bytes = s->ToUTF8();
    std::string out(bytes);
    Atomic::Free(bytes);
    return out;
  }

 protected:
  void SetUp() override { Atomic::InitEnvironment(nullptr, Atomic::Environment_Private); }
  void TearDown() override {
    m_strings.clear();
    Atomic::TermEnvironment();
  }

  // Owned by the test: deleted with it.
  const Atomic::String* S(const std::string& utf8) {
    m_strings.emplace_back(Atomic::String::FromUTF8(utf8.c_str()));
    return m_strings.back().get();
  }
 private:
  std::vector<std::unique_ptr<Atomic::String>> m_strings;
};

// A scripted stand-in of the setup library for the driver's tests: it plays
// the dialog's tries, Cancel and follow-up answers the test writes, and
// records what the driver gave it. Reached through FakeSetupControl().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FakeSetupAnswer {
  bool ok = true;
  std::string first;   // second user, key code
  std::string second;  // password, new password
};

struct FakeSetupQuery {
  int32_t message = 0;
  std::string text;  // message 2: the data source name handed over
  // What the callback answered: its result, slot 1 as a text, slot 2.
  int32_t result = -1;
  std::string answer;
  uintptr_t value = 0;
  std::vector<std::string> names;  // message 4: the database list
};

struct FakeSetupScript {
  std::vector<std::string> tries;  // the dialog's connection string at each OK
  int32_t cancelTry = -1;          // this try gets a Cancel (message 1) while it runs
  std::function<void()> beforeCancel;
  std::function<void()> afterCancel;
  std::vector<FakeSetupAnswer> answers;  // the follow-up dialogs, in order
  std::vector<FakeSetupQuery> queries;   // messages 2 to 6, sent before the first try
  // Records.
  int32_t calls = 0;
  uint32_t size = 0;
  uint32_t flags = 0;
  std::string in;
  int32_t outLength = 0;
  std::vector<int32_t> results;
  std::vector<std::pair<int32_t, std::string>> followUps;  // mode, message
  bool tryOnOwnThread = false;
};

using FakeSetupControlFn = FakeSetupScript* (*)();

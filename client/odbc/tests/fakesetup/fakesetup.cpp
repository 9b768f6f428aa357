// The stand-in's three entries of the setup library contract.
#include "client/odbc/tests/fakesetup/fakesetup.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "client/odbc/vornlogin.h"

namespace {

// Plays the login dialogs from a script and writes down what the driver passed in. A test fills
// this one shared script through FakeSetupControl() before connecting; LoginWindowA sends the
// queries, then the tries, back through the driver's callback, and the two follow-up entries take
// their answers from the front of one common list. Nothing here locks the script.
FakeSetupScript gScript;

// The copy comes from malloc and passes to the receiver. An empty text becomes null.
char* copyOrNull(const std::string& text) {
  if (text.empty()) return nullptr;
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Each answer is used once; an exhausted list counts as a dismissed dialog.
FakeSetupAnswer nextAnswer() {
  if (gScript.answers.empty()) return FakeSetupAnswer{false, "", ""};
  FakeSetupAnswer a = gScript.answers.front();
  gScript.answers.erase(gScript.answers.begin());
  return a;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeSetupScript* FakeSetupControl() { return &gScript; }

__attribute__((visibility("default"))) int32_t LoginWindowA(LoginWindowInfo* info) {
  ++gScript.calls;
  gScript.size = info->cbSize;
  gScript.flags = info->flags;
  gScript.in = info->inString ? info->inString : "";
  gScript.outLength = info->outLength;
  auto* own = static_cast<LoginWindowContext*>(info->context);
  for (FakeSetupQuery& q : gScript.queries) {
    // Every query gets a context with zeroed slots, so no earlier answer leaks into it. The
    // driver's own is restored after the call, since this one is local.
    LoginWindowContext mine{own->area, own->connection, own->settings, {0, 0, 0}};
    if (q.message == kLoginDataSource) mine.slot[0] = reinterpret_cast<uintptr_t>(q.text.c_str());
    info->context = &mine;
    q.result = info->callback(info->parent, q.message, info);
    info->context = own;
    if (q.message != kLoginDataSource && mine.slot[0])
      q.answer = reinterpret_cast<const char*>(mine.slot[0]);
    q.value = q.message == kLoginDatabases ? mine.slot[2] : mine.slot[1];
    if (q.message == kLoginDatabases && mine.slot[1]) {
      char* names = reinterpret_cast<char*>(mine.slot[1]);
      // The names end with an empty one: "a", "b", "" gives two. The block is freed here.
      for (const char* at = names; *at; at += std::strlen(at) + 1) q.names.push_back(at);
      std::free(names);
    }
  }
  for (size_t i = 0; i < gScript.tries.size(); ++i) {
    std::snprintf(info->outBuffer, size_t(info->outLength) + 1, "%s", gScript.tries[i].c_str());
    int32_t result = 0;
    std::thread::id dialog = std::this_thread::get_id();
    std::thread worker([&] {
      gScript.tryOnOwnThread = std::this_thread::get_id() == dialog;
      result = info->callback(info->parent, kLoginTry, info);
    });
    bool cancelled = int32_t(i) == gScript.cancelTry;
    if (cancelled) {
      // The hooks let a test time the Cancel against the running try.
      if (gScript.beforeCancel) gScript.beforeCancel();
      info->callback(info->parent, kLoginCancel, info);
      if (gScript.afterCancel) gScript.afterCancel();
    }
    worker.join();
    gScript.results.push_back(result);
    // A cancelled dialog returns 0 whatever its try achieved; otherwise the first nonzero result
    // ends the tries.
    if (cancelled) return 0;
    if (result != 0) return 1;
  }
  return 0;
}

__attribute__((visibility("default"))) int32_t MoreLoginWindowA(void*, int32_t mode,
                                                                MoreLoginBlock* block) {
  block->secondUser = block->password = nullptr;
  gScript.followUps.push_back({mode, block->message ? block->message : ""});
  FakeSetupAnswer a = nextAnswer();
  if (!a.ok || mode < 0) return 0;
  // Only mode 0 asks for a second user.
  if (mode == 0) block->secondUser = copyOrNull(a.first);
  block->password = copyOrNull(a.second);
  return 1;
}

__attribute__((visibility("default"))) int32_t LoginKeyCodeA(void*, int32_t mode,
                                                             KeyCodeBlock* block) {
  block->keyCode = nullptr;
  gScript.followUps.push_back({mode, block->message ? block->message : ""});
  FakeSetupAnswer a = nextAnswer();
  // Accepting with an empty key code still returns 1, but leaves keyCode null.
  if (!a.ok || mode < 0 || a.first.empty()) return a.ok && mode >= 0 ? 1 : 0;
  block->keyCode = copyOrNull(a.first);
  return 1;
}

}  // extern "C"

// The Connect dialog and the follow-up dialogs, answered by a script in
// place of the user: what the options hide, the output string, attempts on
// the worker thread, cancels, the caller's queries, and the 8-bit blocks.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "client/zephrin/testing/dialog_script.h"
#include "client/zephrin/tests/setup_fixture.h"
#include "platform/win/dc.h"
#include "platform/win/gdi.h"
#include "platform/win/win32.h"
#include "worksheet/app/testing/recordingboxes.h"

namespace {

using D = DialogScript;
constexpr int kDatabase = 5609, kUser = 5600, kPassword = 5601, kSource = 5602, kConfigure = 5603,
              kConnect = 5604, kCancel = 2;

constexpr char kSources[] =
    "[Sales]\nDriver=Corvane ODBC Driver\nConnection=main\nDATABASE=sales\nUID=ann\nROLE=clerk\nPWD=pw\n"
    "[Whs]\nDriver=Corvane ODBC Driver\nDATABASE=whs\n";

std::string ascii(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

class LoginTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    Files(kSources, "");
  }
  // LoginWindowW without a callback: the dialog closes on Connect.
  int32_t Login(const char16_t* input, uint32_t flags, std::string* output) {
    char16_t out[512] = u"";
    LoginWindowInfoW info{64, flags, nullptr, input, out, 512, nullptr, nullptr, nullptr};
    int32_t result = Entry<LoginWindowWFn>("LoginWindowW")(&info);
    *output = ascii(out);
    return result;
  }
};

TEST_F(LoginTest, WhatTheInputShowsAndTheOutputString) {
  struct Case {
    const char16_t* input;
    uint32_t flags;
    bool sourceRow, configure;
    std::string user, password;
    std::string output;
  } cases[] = {
      // A named data source hides the row; its stored user and password fill in.
      {u"DSN=sales;", 0, false, false, "ann", "pw", "DSN=Sales;DATABASE=sales;UID=ann;PWD=pw;"},
      {u"DSN=sales;UID=a;PWD=b;", 0, false, false, "a", "b", "DSN=Sales;DATABASE=sales;UID=a;PWD=b;"},
      {u"DSN=sales;UID=a;PWD=b;FORCEDSN=1;", 0, true, true, "a", "b",
       "DSN=Sales;FORCEDSN=1;DATABASE=sales;UID=a;PWD=b;"},
      {u"DSN=whs;", kLoginForceDsn, true, true, "", "", "DSN=Whs;DATABASE=whs;UID=;PWD=;"},
      {u"HIDECONFIG=yes;", 0, true, false, "", "", "HIDECONFIG=yes;UID=;PWD=;"},
      {u"HIDECONFIG=no;", 0, true, true, "", "", "HIDECONFIG=no;UID=;PWD=;"},
      {u"HIDEDSN=y;DATABASE=x;", 0, false, false, "", "", "HIDEDSN=y;DATABASE=x;UID=;PWD=;"},
      // Role mode: the role in the user field and ROLE in place of UID.
      {u"DSN=Sales;PROMPTROLE=1;ROLE=r;UID=u;", 0, false, false, "r", "pw",
       "DSN=Sales;PROMPTROLE=1;ROLE=r;DATABASE=sales;PWD=pw;"},
      {u"DSN=Sales;PROMPTROLE=x;", 0, false, false, "ann", "pw", "DSN=Sales;PROMPTROLE=x;DATABASE=sales;UID=ann;PWD=pw;"},
  };
  int full = 0;
  {
    D probe({[&](void* d) {
      full = D::Height(d);
      D::Press(d, kCancel);
    }});
    std::string ignored;
    Login(u"FORCEDSN=1;", 0, &ignored);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(ascii(c.input));
    int shown = 0;
    D script({[&](void* d) {
      shown = D::Height(d);
      EXPECT_EQ(D::Visible(d, kSource), c.sourceRow);
      EXPECT_EQ(D::Exists(d, 5605), c.sourceRow);
      EXPECT_EQ(D::Exists(d, kConfigure), c.configure);
      EXPECT_EQ(D::Text(d, kUser), c.user);
      EXPECT_EQ(D::Text(d, kPassword), c.password);
      EXPECT_EQ(D::Entries(d, kSource), (std::vector<std::string>{"Sales", "Whs"}));
      D::Press(d, kConnect);
    }});
    std::string output;
    EXPECT_EQ(Login(c.input, c.flags, &output), 1);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(shown < full, !c.sourceRow) << shown << " " << full;
  }
}

COLORREF pixel(void* dialog, int x, int y) {
  auto window = static_cast<HWND>(dialog);
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  HDC dc = GetDC(window);
  COLORREF c = AfxDCOf(dc)->GetPixel(x, y);
  ReleaseDC(window, dc);
  return c;
}

// The banner: the library's own, or the caller's, which stays the caller's.
TEST_F(LoginTest, TheBanner) {
  CBitmap red;
  ASSERT_TRUE(red.CreateBitmap(40, 20, 1, 32, nullptr));
  {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* previous = dc.SelectObject(&red);
    dc.FillSolidRect(CRect(0, 0, 40, 20), RGB(255, 0, 0));
    dc.SelectObject(previous);
  }
  COLORREF own = 0, foot = 0, given = 0;
  D script({[&](void* d) {
              own = pixel(d, 5, 5);
              foot = pixel(d, 5, 85);
              D::Press(d, kCancel);
            },
            [&](void* d) {
              given = pixel(d, 5, 5);
              D::Press(d, kCancel);
            }});
  char16_t out[64];
  LoginWindowInfoW info{64, 0, nullptr, u"", out, 64, nullptr, nullptr, nullptr};
  Entry<LoginWindowWFn>("LoginWindowW")(&info);
  info.banner = red.GetSafeHandle();
  Entry<LoginWindowWFn>("LoginWindowW")(&info);
  EXPECT_EQ(own, RGB(255, 255, 255));
  EXPECT_EQ(foot, RGB(0x1F, 0x5F, 0xBF));
  EXPECT_EQ(given, RGB(255, 0, 0));
  BITMAP still{};
  EXPECT_NE(red.GetBitmap(&still), 0);
}

// The progress strip: bands of a 32nd of its width, sixteen shades up and
// fifteen down, the rest in the first; it scrolls 4 pixels a tick, wrapping.
TEST_F(LoginTest, TheProgressStrip) {
  HWND strip = CreateWindowExA(0, "TccCoolProgressControl", "", WS_POPUP, 0, 0, 64, 4, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(strip, nullptr) << GetLastError();
  SendMessageA(strip, WM_SIZE, 0, MAKELONG(64, 4));
  auto row = [&] {
    std::vector<COLORREF> colours;
    for (int x = 0; x < 64; ++x) colours.push_back(pixel(strip, x, 1));
    return colours;
  };
  std::vector<COLORREF> first = row();
  COLORREF base = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_EQ(first[0], base);
  EXPECT_EQ(first[1], base);
  EXPECT_NE(first[2], base);
  EXPECT_EQ(first[2], first[60]);  // shade 1 up and down again
  EXPECT_EQ(first[62], base);
  EXPECT_EQ(first[63], base);
  SendMessageA(strip, WM_TIMER, 0, 0);
  std::vector<COLORREF> moved = row();
  for (int x = 0; x < 64; ++x) EXPECT_EQ(moved[x], first[(x + 4) % 64]) << x;
  for (int i = 0; i < 15; ++i) SendMessageA(strip, WM_TIMER, 0, 0);
  EXPECT_EQ(row(), first);  // 16 ticks of 4: once round
  DestroyWindow(strip);
}

TEST_F(LoginTest, NoDialogAndCancel) {
  std::string output;
  // Flag 32: nothing shown, 0.
  {
    D script({});
    EXPECT_EQ(Login(u"DSN=Sales;", kLoginNoDialog, &output), 0);
    EXPECT_EQ(script.Shown(), 0);
  }
  // No window system and no one to answer: no dialog, and the caller is told.
  EXPECT_EQ(Login(u"DSN=Sales;", 0, &output), -1);
  D script({[](void* d) { D::Press(d, kCancel); }});
  EXPECT_EQ(Login(u"DSN=Sales;", 0, &output), 0);
  EXPECT_EQ(script.Captions(), std::vector<std::string>{"Connect"});
}

// A caller's callback on the worker thread: each attempt waits until the
// test lets it end with the result it was given.
struct Attempts {
  std::mutex lock;
  std::condition_variable cv;
  int started = 0, released = 0;
  int32_t result = 0;
  int32_t cancelAnswer = 0;
  int cancels = 0;
  std::string lastOutput;
  static int32_t Callback(void*, int32_t action, LoginWindowInfo* info) {
    auto* self = static_cast<Attempts*>(static_cast<LoginWindowContext*>(info->context)->area);
    std::unique_lock<std::mutex> held(self->lock);
    if (action == kLoginCancel) {
      ++self->cancels;
      return self->cancelAnswer;
    }
    if (action != kLoginTry) return 0;
    self->lastOutput = info->outBuffer;
    int mine = ++self->started;
    self->cv.notify_all();
    self->cv.wait(held, [&] { return self->released >= mine; });
    return self->result;
  }
  void Release(int32_t r) {
    std::lock_guard<std::mutex> held(lock);
    result = r;
    ++released;
    cv.notify_all();
  }
  int Started() {
    std::lock_guard<std::mutex> held(lock);
    return started;
  }
};

TEST_F(LoginTest, AttemptsOnTheWorkerThread) {
  Attempts attempts;
  LoginWindowContext context{&attempts, nullptr, nullptr, {0, 0, 0}};
  char out[11] = "";
  // The caller's context holds no block of its own here: no queries are made.
  LoginWindowInfo info{64, kLoginCancelUsable, nullptr, "DSN=Sales;UID=a;PWD=b;", out, 10, Attempts::Callback,
                       &context, nullptr};
  bool checked = false;
  D script({[&](void* d) {
    // A failed attempt: the controls come back, the database list stays off.
    D::Press(d, kConnect);
    EXPECT_TRUE(D::PumpUntil([&] { return attempts.Started() == 1; }));
    EXPECT_FALSE(D::Enabled(d, kConnect));
    EXPECT_TRUE(D::Enabled(d, kCancel));
    attempts.Release(0);
    EXPECT_TRUE(D::PumpUntil([&] { return D::Enabled(d, kConnect); }));
    EXPECT_FALSE(D::Enabled(d, kDatabase));
    // A cancel the caller refuses leaves the attempt running.
    D::Press(d, kConnect);
    EXPECT_TRUE(D::PumpUntil([&] { return attempts.Started() == 2; }));
    D::Press(d, kCancel);
    EXPECT_EQ(attempts.cancels, 1);
    EXPECT_TRUE(D::Exists(d, kConnect));
    attempts.Release(1);
    checked = true;
  }});
  // The attempts see the output in 8 bits, cut to the caller's 10 bytes.
  EXPECT_EQ(Entry<LoginWindowAFn>("LoginWindowA")(&info), 1);
  EXPECT_TRUE(checked);
  EXPECT_EQ(std::string(out), "DSN=Sales");
  EXPECT_EQ(attempts.lastOutput, "DSN=Sales");
}

// The caller's answers to the queries, as the driver gives them.
struct Defaults {
  std::vector<int32_t> actions;
  static int32_t Callback(void*, int32_t action, LoginWindowInfo* info) {
    auto* block = static_cast<LoginWindowContext*>(info->context);
    auto* self = static_cast<Defaults*>(block->area);
    self->actions.push_back(action);
    static const char kWhs[] = "Whs", kUser[] = "defuser", kCurrent[] = "b";
    switch (action) {
      case kLoginWhichSource: block->slot[0] = reinterpret_cast<uintptr_t>(kWhs); break;
      case kLoginWhichUser: block->slot[0] = reinterpret_cast<uintptr_t>(kUser); break;
      case kLoginDatabases: {
        auto* names = static_cast<char*>(std::malloc(5));
        std::memcpy(names, "b\0a\0", 5);
        block->slot[0] = reinterpret_cast<uintptr_t>(kCurrent);
        block->slot[1] = reinterpret_cast<uintptr_t>(names);
        block->slot[2] = 1;
        break;
      }
      default: break;
    }
    return action == kLoginTry ? 1 : 0;
  }
};

TEST_F(LoginTest, TheCallersDefaults) {
  Defaults defaults;
  LoginWindowContext context{&defaults, nullptr, nullptr, {0, 0, 0}};
  char out[256] = "";
  LoginWindowInfo info{64, kLoginOwnThread, nullptr, "", out, 255, Defaults::Callback, &context, nullptr};
  D script({[&](void* d) {
    // The caller named Whs: it is chosen, its user and databases come in.
    EXPECT_EQ(D::Text(d, kSource), "Whs");
    EXPECT_EQ(D::Text(d, kUser), "defuser");
    EXPECT_EQ(D::Entries(d, kDatabase), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(D::Text(d, kDatabase), "b");
    EXPECT_TRUE(D::Enabled(d, kDatabase));
    D::Press(d, kConnect);
  }});
  EXPECT_EQ(Entry<LoginWindowAFn>("LoginWindowA")(&info), 1);
  EXPECT_EQ(std::string(out), "DSN=Whs;DATABASE=b;UID=defuser;PWD=;");
  EXPECT_EQ(defaults.actions, (std::vector<int32_t>{kLoginWhichSource, kLoginWhichUser, kLoginDatabases, kLoginTry}));
}

TEST_F(LoginTest, FollowUpDialogs) {
  auto more = Entry<MoreLoginWindowAFn>("MoreLoginWindowA");
  auto key = Entry<LoginKeyCodeAFn>("LoginKeyCodeA");
  RecordingBoxes boxes;
  {
    // A negative kind: no dialog, nothing handed back.
    D script({});
    MoreLoginBlock b{reinterpret_cast<char*>(1), reinterpret_cast<char*>(1), nullptr};
    EXPECT_EQ(more(nullptr, -1, &b), 0);
    EXPECT_EQ(b.secondUser, nullptr);
    EXPECT_EQ(b.password, nullptr);
    KeyCodeBlock k{reinterpret_cast<char*>(1), nullptr};
    EXPECT_EQ(key(nullptr, -1, &k), 0);
    EXPECT_EQ(k.keyCode, nullptr);
    EXPECT_EQ(script.Shown(), 0);
  }
  {
    // Second user: OK does nothing until a user name is typed.
    D script({[](void* d) {
      D::Press(d, 1);
      EXPECT_TRUE(D::Exists(d, 1004));
      D::SetText(d, 1004, "second");
      D::SetText(d, 1005, "pw2");
      D::Press(d, 1);
    }});
    MoreLoginBlock b{nullptr, nullptr, nullptr};
    EXPECT_EQ(more(nullptr, 0, &b), 1);
    EXPECT_STREQ(b.secondUser, "second");
    EXPECT_STREQ(b.password, "pw2");
    std::free(b.secondUser);
    std::free(b.password);
  }
  {
    // New password with the server's message; a mismatch empties both.
    D script({[](void* d) {
      EXPECT_EQ(D::Text(d, 1010), "Password expired at the server");
      D::SetText(d, 1006, "abc");
      D::SetText(d, 1007, "abC");
      D::Press(d, 1);
      EXPECT_EQ(D::Text(d, 1006), "");
      EXPECT_EQ(D::Text(d, 1007), "");
      D::Press(d, 1);
    }});
    MoreLoginBlock b{nullptr, nullptr, "Password expired at the server"};
    EXPECT_EQ(more(nullptr, 2, &b), 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Password confirmation failed");
    EXPECT_EQ(b.secondUser, nullptr);
    EXPECT_STREQ(b.password, "");
    std::free(b.password);
  }
  {
    // Kind 1 keeps the template's text; Cancel hands back nothing.
    D script({[](void* d) {
      EXPECT_EQ(D::Text(d, 1010), "User password has expired and must be changed.  Please enter a new password:");
      D::Press(d, 2);
    }});
    MoreLoginBlock b{nullptr, nullptr, "ignored"};
    EXPECT_EQ(more(nullptr, 1, &b), 0);
    EXPECT_EQ(b.password, nullptr);
  }
  {
    D script({[](void* d) {
      EXPECT_EQ(D::Text(d, 1010), "Enter the code");
      D::Press(d, 1);
      D::SetText(d, 1009, "4711");
      D::Press(d, 1);
    }});
    KeyCodeBlock k{nullptr, "Enter the code"};
    EXPECT_EQ(key(nullptr, 1, &k), 1);
    EXPECT_STREQ(k.keyCode, "4711");
    std::free(k.keyCode);
    EXPECT_EQ(script.Captions(), std::vector<std::string>{"Key code"});
  }
}

}  // namespace

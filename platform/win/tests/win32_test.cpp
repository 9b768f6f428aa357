// Procedure-style windows without a display: classes by name, creation,
// words, properties, subclassing, posted records and peeks, a program's own
// loop, sends from workers served by a wait, the caret, drawing by handle.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/tests/doubles.h"
#include "platform/win/imagelist.h"
#include "platform/win/ctrls.h"
#include "platform/win/dragimg.h"
#include "platform/win/menu.h"
#include "platform/win/print.h"
#include "platform/win/status.h"
#include "platform/win/win.h"
#include "platform/win/help.h"
#include "platform/win/win32.h"
#include "platform/win/testing/testclock.h"
#include "platform/lang/lang.h"

namespace {

// One delivery of a message to a window procedure. The text in by names the procedure that logged
// it, "class" or "subclass", so the order of the two can be read back from one shared list.
struct Seen {
  HWND hwnd;
  UINT message;
  std::string by;
};
// Both procedures append here and nothing trims it, so a test clears it just before the step it
// examines. Several windows share the list, which is why checks filter by handle.
std::vector<Seen> g_seen;
// Only zero has an effect: ClassProc then answers 0 to WM_NCCREATE and the creation fails. A
// nonzero value is not returned as such, it lets the message go on to DefWindowProcA. A test that
// sets it to 0 must put TRUE back, since later tests create windows of the same class.
LRESULT g_ncCreateAnswer = TRUE;
LPVOID g_createParams = nullptr;
// Written by whichever thread runs ClassProc for WM_PROBE. It is not atomic, so a test reads it
// only after joining the worker that sent the message.
std::thread::id g_handledOn;

constexpr UINT WM_PROBE = WM_USER + 40;

// Logs each message before acting on it, so even a refused WM_NCCREATE leaves a record. WM_PROBE
// answers wParam + 1, a value that tells this procedure's answer apart from the 0 given for a dead
// window.
LRESULT CALLBACK ClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({hwnd, message, "class"});
  switch (message) {
    case WM_NCCREATE:
      if (g_ncCreateAnswer == 0) return 0;
      break;
    // For WM_CREATE lParam points at the creation arguments. The last argument of CreateWindowExA
    // arrives in lpCreateParams, and keeping the bare pointer is enough because the test only
    // compares addresses.
    case WM_CREATE: g_createParams = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams; return 0;
    // Removes one property by itself, as a program's procedure usually does. Any other property on
    // the window is left for the destruction to drop, which the subclassing test checks with
    // "Other".
    case WM_DESTROY: RemovePropA(hwnd, "ProbeData"); return 0;
    case WM_PROBE:
      g_handledOn = std::this_thread::get_id();
      return static_cast<LRESULT>(wParam) + 1;
    default: break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The procedure that stood before Subclass was installed. Subclass forwards every message to it,
// so it must be set before the next message reaches a subclassed window.
WNDPROC g_before = nullptr;
// Logs first and forwards afterwards, so its entry precedes the one of the class for the same
// message. Multiplying the probe's wParam by 10 shows in the answer that the call passed through
// here: 4 becomes 40 and the class answers 41.
LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({hwnd, message, "subclass"});
  if (message == WM_PROBE) return CallWindowProcA(g_before, hwnd, message, wParam * 10, lParam);
  return CallWindowProcA(g_before, hwnd, message, wParam, lParam);
}

// Registers the probe class once for the program (a second registration of
// a name answers 0, as the first test shows).
void RegisterProbe() {
  // The initializer of a function-local static runs once, however many tests call this, so the
  // registration is never repeated and later calls only look at the stored result.
  static bool once = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ClassProc;
    // Room for two pointer-sized words at offsets 0 and 8, or four LONGs at 0, 4, 8 and 12. The
    // offsets checked in the first test depend on this size.
    wc.cbWndExtra = 16;
    // A class may give a system colour in place of a brush handle, as the colour's index plus one.
    // The plus one keeps index 0 from looking like a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.hCursor = LoadCursorA(nullptr, IDC_HAND);
    wc.lpszClassName = "ProbeClass";
    return RegisterClassExA(&wc) != 0;
  }();
  ASSERT_TRUE(once);
}

// Creates a 100 x 50 window, a visible child when a parent is given and a popup otherwise. The
// class name is written in lower case on purpose, so each use also relies on names matching
// without regard to case. For a child the menu argument carries the control id, 7. The caller
// destroys the window, directly or through its parent.
HWND MakeProbe(HWND parent = nullptr, LPVOID param = nullptr) {
  RegisterProbe();
  DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_POPUP;
  return CreateWindowExA(0, "probeclass", "probe", style, 10, 10, 100, 50, parent,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(7)), nullptr, param);
}

// Picks out what one procedure saw for one window, in order of arrival. Messages to parents,
// children or windows of earlier steps are left out, so whole lists can be compared.
std::vector<UINT> MessagesOf(HWND hwnd, const char* by) {
  std::vector<UINT> out;
  for (const Seen& s : g_seen)
    if (s.hwnd == hwnd && s.by == by) out.push_back(s.message);
  return out;
}

TEST(Win32Classes, TableByNameCreationAndTheEndOfAWindow) {
  AfxWinInit();
  RegisterProbe();
  WNDCLASSEXA again{};
  again.cbSize = sizeof again;
  again.lpfnWndProc = &ClassProc;
  // The same name in other letters must count as taken, so the registration answers 0 and the
  // error tells why.
  again.lpszClassName = "PROBECLASS";
  EXPECT_EQ(RegisterClassExA(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  WNDCLASSEXA info{};
  ASSERT_TRUE(GetClassInfoExA(nullptr, "pRoBeClAsS", &info));
  EXPECT_EQ(info.lpfnWndProc, &ClassProc);
  EXPECT_EQ(info.cbWndExtra, 16);
  EXPECT_FALSE(GetClassInfoExA(nullptr, "NoSuchClass", &info));

  g_seen.clear();
  // Only the address matters: it travels through CreateWindowExA and must come back unchanged in
  // g_createParams.
  int marker = 0;
  HWND h = MakeProbe(nullptr, &marker);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(g_createParams, &marker);
  std::vector<UINT> first = MessagesOf(h, "class");
  ASSERT_GE(first.size(), 3u);
  // Compares just the first three messages, whose order is fixed. More may follow during creation,
  // hence the size check with "at least" above.
  EXPECT_EQ((std::vector<UINT>(first.begin(), first.begin() + 3)),
            (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
  char name[32];
  // The answer is the length without the terminator, and the name comes back in the letters it was
  // registered with, not those used to create the window.
  EXPECT_EQ(GetClassNameA(h, name, sizeof name), 10);
  EXPECT_STREQ(name, "ProbeClass");
  for (int at : {0, 8}) EXPECT_EQ(GetWindowLongPtrA(h, at), 0) << at;
  // Eight bytes from offset 9 would end at 17, past the 16 extra bytes, so the read fails. Since 0
  // is also a valid stored value, only the error code tells the two apart.
  EXPECT_EQ(GetWindowLongPtrA(h, 9), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  // Four bytes at offset 12 end exactly at 16, so the last LONG is usable. The 0 answered is the
  // word's previous value, not a failure.
  EXPECT_EQ(SetWindowLongA(h, 12, 77), 0);
  EXPECT_EQ(GetWindowLongA(h, 12), 77);

  // A child's WM_DESTROY comes after its parent's; WM_NCDESTROY last.
  HWND child = MakeProbe(h);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetDlgCtrlID(child), 7);
  g_seen.clear();
  EXPECT_TRUE(DestroyWindow(h));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : g_seen)
    if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.emplace_back(s.hwnd, s.message);
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {h, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {h, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(h));
  // A live window would answer 2 here. For a destroyed handle the send answers 0 and the post is
  // refused, without reaching ClassProc.
  EXPECT_EQ(SendMessageA(h, WM_PROBE, 1, 0), 0);
  EXPECT_FALSE(PostMessageA(h, WM_PROBE, 1, 0));

  // Refusing WM_NCCREATE must make the creation answer null and stop before WM_CREATE. The global
  // is restored at once because the class is shared.
  g_ncCreateAnswer = 0;
  g_seen.clear();
  EXPECT_EQ(MakeProbe(), nullptr);
  g_ncCreateAnswer = TRUE;
  for (const Seen& s : g_seen) EXPECT_NE(s.message, WM_CREATE);
  EXPECT_TRUE(UnregisterClassA("NoSuchClass", nullptr) == FALSE);
}

TEST(Win32Classes, SubclassingSeesEverythingFirstAndPropertiesGoWithTheWindow) {
  HWND h = MakeProbe();
  ASSERT_NE(h, nullptr);
  int data = 5;
  // Two properties with different ends: ClassProc removes "ProbeData" during WM_DESTROY, while
  // nobody removes "Other", so it can only go with the window itself.
  ASSERT_TRUE(SetPropA(h, "ProbeData", &data));
  ASSERT_TRUE(SetPropA(h, "Other", &data));
  EXPECT_EQ(GetPropA(h, "probedata"), &data);
  // Swapping the procedure hands back the one it replaces. Keeping that value in g_before is what
  // lets Subclass pass messages on.
  g_before = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  EXPECT_EQ(g_before, &ClassProc);
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Subclass));
  g_seen.clear();
  // Traced through both: Subclass turns 4 into 40, ClassProc adds 1, the sender gets 41. Exactly
  // two log entries mean that nothing else was sent along the way.
  EXPECT_EQ(SendMessageA(h, WM_PROBE, 4, 0), 41);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].by, "subclass");
  EXPECT_EQ(g_seen[1].by, "class");
  g_seen.clear();
  DestroyWindow(h);
  // Every message of the end went through the subclass first, then the class.
  EXPECT_EQ(MessagesOf(h, "subclass"), MessagesOf(h, "class"));
  // Without this check the comparison above would also hold for two empty lists.
  EXPECT_FALSE(MessagesOf(h, "class").empty());
  EXPECT_EQ(GetPropA(h, "Other"), nullptr);
}

TEST(Win32Classes, WordsStylesAndDialogWords) {
  HWND h = MakeProbe();
  ASSERT_NE(h, nullptr);
  g_seen.clear();
  // The old style comes back as the answer. Both sides of the next check are cut to DWORD because
  // WS_POPUP is the top bit of 32, and a sign-extended LONG_PTR would not compare equal to it.
  LONG_PTR old = SetWindowLongPtrA(h, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_BORDER));
  EXPECT_EQ(static_cast<DWORD>(old), static_cast<DWORD>(WS_POPUP));
  // Writing the style sends this one message and does not recompute the frame. That takes the
  // separate SetWindowPos call with SWP_FRAMECHANGED below.
  EXPECT_EQ(MessagesOf(h, "class"), std::vector<UINT>{WM_STYLECHANGED});
  g_seen.clear();
  // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE. What remains
  // is the request to recompute the frame, which starts with WM_NCCALCSIZE.
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  std::vector<UINT> framed = MessagesOf(h, "class");
  ASSERT_FALSE(framed.empty());
  EXPECT_EQ(framed.front(), WM_NCCALCSIZE);
  SetWindowLongPtrA(h, GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 1234);
  SetWindowLongPtrA(h, GWL_ID, 55);
  EXPECT_EQ(GetDlgCtrlID(h), 55);
  DestroyWindow(h);

  CDialog dlg;
  const AfxDlgTemplate t = {"d", WS_POPUP, 0, 0, 0, 50, 20, nullptr, 8, nullptr, 0};
  ASSERT_TRUE(dlg.CreateIndirect(&t, nullptr));
  HWND d = dlg.GetSafeHwnd();
  // Both dialog words are written before either is read, so overlapping storage would show as a
  // wrong value in the first.
  SetWindowLongPtrA(d, DWLP_USER, 99);
  SetWindowLongPtrA(d, DWLP_MSGRESULT, 3);
  EXPECT_EQ(GetWindowLongPtrA(d, DWLP_USER), 99);
  EXPECT_EQ(GetWindowLongPtrA(d, DWLP_MSGRESULT), 3);
  dlg.DestroyWindow();
}

TEST(Win32Classes, ATemplateNamingAClassRunsItsProcedureInsideADialog) {
  RegisterProbe();
  // The item names the window class directly and has id 300. The probe class must be registered
  // before the dialog is created, as the template looks it up by name.
  const AfxDlgItem items[] = {{"ProbeClass", "", 300, 5, 5, 40, 10, WS_VISIBLE, 0}};
  const AfxDlgTemplate t = {"d", WS_POPUP, 0, 0, 0, 80, 40, nullptr, 8, items, 1};
  CDialog dlg;
  g_seen.clear();
  ASSERT_TRUE(dlg.CreateIndirect(&t, nullptr));
  CWnd* c = dlg.GetDlgItem(300);
  ASSERT_NE(c, nullptr);
  // The answer 3 for 2 can only come from ClassProc, so the CWnd the dialog gives out really leads
  // to the registered procedure.
  EXPECT_EQ(c->SendMessage(WM_PROBE, 2), 3);
  EXPECT_FALSE(MessagesOf(c->GetSafeHwnd(), "class").empty());
  dlg.DestroyWindow();
}

TEST(Win32Messages, PeekSeesPostedRecordsByWindowUntilDispatched) {
  HWND a = MakeProbe(), b = MakeProbe();
  // A number in the application range, well outside the WM_USER range that one of the peeks below
  // filters on.
  constexpr UINT kRecalc = 0x8002;
  ASSERT_TRUE(PostMessageA(a, kRecalc, 0, 0));
  MSG m{};
  // PM_NOREMOVE leaves the record in the queue. That is why the later peeks, with another window
  // or another range, fail because of their filters and not because the record is gone.
  EXPECT_TRUE(PeekMessageA(&m, a, kRecalc, kRecalc, PM_NOREMOVE));
  EXPECT_EQ(m.hwnd, a);
  EXPECT_FALSE(PeekMessageA(&m, b, kRecalc, kRecalc, PM_NOREMOVE));
  EXPECT_FALSE(PeekMessageA(&m, a, WM_USER, WM_USER + 1, PM_NOREMOVE));
  g_seen.clear();
  // The pump takes the record out and delivers it. ClassProc sees it exactly once, and the peek
  // afterwards finds nothing.
  AfxPumpMessages();
  EXPECT_EQ(MessagesOf(a, "class"), std::vector<UINT>{kRecalc});
  EXPECT_FALSE(PeekMessageA(&m, a, kRecalc, kRecalc, PM_NOREMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(Win32Messages, AProgramsOwnLoopTakesPostsInOrderUntilQuit) {
  HWND h = MakeProbe();
  for (WPARAM i = 1; i <= 3; ++i) PostMessageA(h, WM_PROBE, i, 0);
  // Quit is requested before any of the three posts has been taken, yet the loop must still
  // deliver all three first.
  PostQuitMessage(4);
  MSG m{};
  std::vector<WPARAM> got;
  BOOL r;
  // The comparison with 0 ends the loop on both WM_QUIT, which answers 0, and an error, which
  // answers -1. A bare truth test would take -1 for a message and never stop.
  while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0) {
    TranslateMessage(&m);
    // DispatchMessageA passes the procedure's own answer back, so each record yields its wParam
    // plus 1: 2, 3 and 4.
    EXPECT_EQ(DispatchMessageA(&m), static_cast<LRESULT>(m.wParam) + 1);
    got.push_back(m.wParam);
  }
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 4u);
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2, 3}));
  // Records other threads post wake a waiting loop.
  std::thread poster([&] { PostMessageA(h, WM_PROBE, 9, 0); });
  // The call blocks until a record for h is there, so it does not matter whether the other thread
  // posts before or after this line runs.
  ASSERT_EQ(GetMessageA(&m, h, 0, 0), TRUE);
  poster.join();
  EXPECT_EQ(m.wParam, 9u);
  DestroyWindow(h);
  // A filter on a destroyed window is an error, not an empty queue, so the call answers -1 at once
  // and does not wait.
  EXPECT_EQ(GetMessageA(&m, h, 0, 0), -1);
}

TEST(Win32Messages, RegisteredNumbersAreStablePerName) {
  UINT a = RegisterWindowMessageA("commdlg_FindReplace");
  // Registered messages start at 0xC000, above the WM_USER and WM_APP ranges. The number depends
  // on the name without regard to case, and an empty name is refused with 0.
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA("COMMDLG_FINDREPLACE"), a);
  EXPECT_NE(RegisterWindowMessageA("another"), a);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST(Win32Messages, AWaitServingRunsAWorkersSendOnTheGuiThread) {
  AfxWinInit();
  HWND h = MakeProbe();
  std::atomic<bool> done{false};
  LRESULT answer = 0;
  // A default id stands for no thread, so a value left by an earlier probe cannot satisfy the
  // check below.
  g_handledOn = std::thread::id();
  std::thread worker([&] {
    // The send does not return until this window's thread has run the procedure. The answer is
    // stored before done is set, so it is complete once the wait sees done.
    answer = SendMessageA(h, WM_PROBE, 6, 0);
    done = true;
  });
  // Runs sends from other threads while it waits for the condition. Going straight to join would
  // block both sides: the worker waiting for its answer, this thread for the worker.
  AfxWaitServing([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(g_handledOn, std::this_thread::get_id());
  DestroyWindow(h);
}

TEST(Win32Caret, CountedShowsDrawnOverThePaintAndGoneWithTheWindow) {
  HWND h = MakeProbe();
  // A new caret starts hidden, as if one hide were outstanding, so the first paint below must show
  // no inversion.
  ASSERT_TRUE(CreateCaret(h, nullptr, 1, 13));
  CRecordingDC dc;
  // Paints the window into the recording DC and returns the inversions alone, which is how the
  // caret gets drawn. The old calls are cleared first so that each use reports one paint.
  auto inverts = [&] {
    dc.calls.clear();
    CWnd::FromHandle(h)->PaintTo(dc);
    return dc.Of("invert");
  };
  EXPECT_TRUE(inverts().empty());  // made hidden
  SetCaretPos(12, 26);
  EXPECT_TRUE(ShowCaret(h));
  auto shown = inverts();
  ASSERT_EQ(shown.size(), 1u);
  // Position (12, 26) plus the created size of 1 x 13 gives right edge 13 and bottom edge 39.
  EXPECT_EQ(shown[0].rect, CRect(12, 26, 13, 39));
  // Hides are counted. Two hides and one show leave one outstanding, so the caret stays away until
  // the second show.
  HideCaret(h);
  HideCaret(h);
  ShowCaret(h);
  EXPECT_TRUE(inverts().empty());  // one hide still stands
  ShowCaret(h);
  EXPECT_EQ(inverts().size(), 1u);
  POINT at;
  GetCaretPos(&at);
  EXPECT_EQ(at, CPoint(12, 26));
  DestroyWindow(h);
  // Starts as a non-null value so that the check proves the call wrote null, not that the variable
  // was null all along.
  HWND owner = reinterpret_cast<HWND>(1);
  EXPECT_FALSE(AfxCaretShown(&owner, nullptr));
  EXPECT_EQ(owner, nullptr);
  EXPECT_FALSE(ShowCaret(nullptr));
}

TEST(Win32Drawing, PatternFillsThroughTheRasterModeGiveThePixelsBack) {
  CBitmap target;
  ASSERT_TRUE(target.CreateBitmap(16, 8, 1, 32, nullptr));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  // Each column gets its own colour, for instance RGB(30, 100, 185) at x = 3, so a pixel moved
  // sideways or left over would be noticed.
  for (int x = 0; x < 16; ++x) dc.FillSolidRect(CRect(x, 0, x + 1, 8), RGB(x * 10, 100, 200 - x * 5));
  std::vector<COLORREF> before = target.Data()->pixels;
  // A checkerboard of one bit per pixel. A monochrome row fills a whole WORD, of which an 8-pixel
  // bitmap uses the first byte. Both bytes are equal here, so byte order plays no part.
  static const WORD rows[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(pattern);
  HDC h = AfxHandleOf(&dc);
  HGDIOBJ old = SelectObject(h, brush);
  // The answer is the previous mode, which also shows that a new DC starts in R2_COPYPEN. In the
  // new mode a white brush pixel keeps the target and a black one inverts it.
  EXPECT_EQ(SetROP2(h, R2_NOTXORPEN), R2_COPYPEN);
  // The fill covers x from 2 to 11 and y from 1 to 5. (2, 1) and (3, 2) have an odd sum and keep
  // their colour, (3, 1) has an even sum and is inverted, (0, 0) lies outside.
  PatBlt(h, 2, 1, 10, 5, PATCOPY);
  // Rows 0x5555 and 0xAAAA, the first pixel the top bit: black, so inverted,
  // where x + y is even.
  EXPECT_EQ(target.Data()->At(2, 1), before[1 * 16 + 2]);
  EXPECT_EQ(target.Data()->At(3, 1), ~before[1 * 16 + 3] & 0xFFFFFF);
  EXPECT_EQ(target.Data()->At(3, 2), before[2 * 16 + 3]);
  EXPECT_EQ(target.Data()->At(0, 0), before[0]);
  // The same fill again inverts the same pixels a second time, which restores the picture exactly.
  // Tracking frames drawn this way rely on it.
  PatBlt(h, 2, 1, 10, 5, PATCOPY);
  EXPECT_EQ(target.Data()->pixels, before);
  // The brush must leave the DC before it is deleted, since the DC would otherwise still be using
  // it. The pattern bitmap goes last.
  SelectObject(h, old);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(pattern));

  // A backward-diagonal hatch: "/" lines of the brush's colour, the rest the background.
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(128, 128, 128));
  SetROP2(h, R2_COPYPEN);
  SetBkColor(h, RGB(255, 255, 255));
  RECT all(0, 0, 8, 8);
  FillRect(h, &all, hatch);
  // The hatch repeats every 8 pixels, so one line crosses this square, from (0, 7) up to (7, 0):
  // the pixels where x + y is 7.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(target.Data()->At(x, y), x + y == 7 ? RGB(128, 128, 128) : RGB(255, 255, 255)) << x << "," << y;
  DeleteObject(hatch);
}

// Paints vertical bands 4 pixels wide whose colour follows from their left edge, so a test can
// work out any pixel. The band starting at 4 is RGB(4, 40, 251).
LRESULT CALLBACK StripesProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    for (int x = 0; x < ps.rcPaint.right; x += 4) {
      RECT band(x, 0, x + 4, ps.rcPaint.bottom);
      HBRUSH b = CreateSolidBrush(RGB(x % 256, 40, 255 - x % 256));
      FillRect(dc, &band, b);
      DeleteObject(b);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Win32Drawing, WindowDCsKeepTheirSurfaceAndRecordWhenAsked) {
  static bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &StripesProc;
    wc.lpszClassName = "Stripes";
    return RegisterClassExA(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND h = CreateWindowExA(0, "Stripes", "", WS_POPUP, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(h);
  ASSERT_NE(dc, nullptr);
  ReleaseDC(h, dc);
  const AfxBitmapData* surface = AfxWindowSurface(h);
  ASSERT_NE(surface, nullptr);
  // x = 5 lies in the band from 4 to 7. That colour proves the window's procedure has painted the
  // surface, although the test itself drew nothing.
  EXPECT_EQ(surface->At(5, 3), RGB(4, 40, 251));
  std::vector<COLORREF> painted = surface->pixels;
  // R2_NOT inverts whatever is there, regardless of the brush. After the first pass the surface
  // must differ and after the second it must match again, which works only if each new DC
  // continues on the pixels the last one left. The mode is set in each pass because the DC is
  // fetched anew.
  for (int pass = 0; pass < 2; ++pass) {
    dc = GetDCEx(h, nullptr, DCX_PARENTCLIP);
    SetROP2(dc, R2_NOT);
    PatBlt(dc, 3, 3, 10, 10, PATCOPY);
    ReleaseDC(h, dc);
    EXPECT_EQ(surface->pixels == painted, pass == 1) << pass;
  }
  std::vector<CRecordingDC::Call> calls;
  // From here drawing on window DCs is noted in calls. The recording must be switched off before
  // that local vector goes out of scope, or later drawing would write through a dangling pointer.
  AfxSetWindowDCRecording(&calls);
  dc = GetDC(h);
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, 0);
  HGDIOBJ old = SelectObject(dc, hatch);
  SetROP2(dc, R2_NOTXORPEN);
  PatBlt(dc, 0, 0, 4, 4, PATCOPY);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  AfxSetWindowDCRecording(nullptr);
  DeleteObject(hatch);
  // One entry only: selecting a brush and setting the mode are not calls of their own, they show
  // up as attributes of the fill.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "patblt");
  EXPECT_EQ(calls[0].rop2, R2_NOTXORPEN);
  EXPECT_EQ(calls[0].brush, AFX_BRUSH_HATCH);
  DestroyWindow(h);
}

TEST(Win32Drawing, ClassBackgroundAndCursorServeAProcedureWindow) {
  HWND h = MakeProbe();
  CWnd* w = CWnd::FromHandle(h);
  CRecordingDC dc;
  w->PaintTo(dc);
  ASSERT_FALSE(dc.Of("fill").empty());
  // The class gave COLOR_WINDOW + 1 as its brush, so the first fill must have the colour of
  // COLOR_WINDOW. ClassProc does not handle erasing, this comes from the default handling.
  EXPECT_EQ(dc.Of("fill")[0].colour, GetSysColor(COLOR_WINDOW));
  // Starts from the arrow, so the hand seen after the mouse move can only have come from the class
  // cursor. The arrow is set again at the end because the cursor is shared by all windows.
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  CWnd::AfxDispatchInput(w, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(AfxCursorId(GetCursor()), IDC_HAND_ID);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  DestroyWindow(h);
}

// A procedure taking a 20-pixel strip left of its client area, painting it
// from WM_NCPAINT through a window DC and recording its non-client input.
std::vector<MSG> g_ncInput;
// Counts WM_NCPAINT over all windows of the class. The test sets it to 0 after creation, so paints
// during creation are not counted.
int g_ncPaints = 0;
LRESULT CALLBACK StripProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCALCSIZE: {
      LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
      // The default runs first and settles the normal frame, then 20 more pixels come off the
      // left. lParam is a plain RECT only when wParam is FALSE, so the other form is left as the
      // default made it.
      if (wParam == FALSE) reinterpret_cast<RECT*>(lParam)->left += 20;
      return r;
    }
    case WM_NCPAINT: {
      ++g_ncPaints;
      // A window DC has its origin at the corner of the whole window, so the strip is at x 0 to
      // 19. In client coordinates the same pixels are at -20 to -1, out of reach of a client DC.
      HDC dc = GetWindowDC(hwnd);
      RECT strip(0, 0, 20, 40);
      HBRUSH b = CreateSolidBrush(RGB(214, 211, 206));
      FillRect(dc, &strip, b);
      DeleteObject(b);
      ReleaseDC(hwnd, dc);
      return 0;
    }
    case WM_NCHITTEST: {
      POINT p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      // The hit test arrives in screen coordinates. After the conversion the strip is where x runs
      // from -20 to -1, and anything else is left to the default.
      ScreenToClient(hwnd, &p);
      if (p.x < 0 && p.x >= -20) return HTLEFT;
      break;
    }
    case WM_NCMOUSEMOVE: case WM_NCLBUTTONDOWN: case WM_NCLBUTTONUP: case WM_LBUTTONDOWN: case WM_MOUSEMOVE:
      g_ncInput.push_back(MSG{hwnd, message, wParam, lParam});
      // With the capture taken, the moves that follow arrive as client messages even over the
      // strip.
      if (message == WM_NCLBUTTONDOWN) SetCapture(hwnd);
      return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Win32NonClient, AStripTakenByTheFrameIsPaintedAndHearsItsInput) {
  static bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &StripProc;
    wc.lpszClassName = "StripClass";
    return RegisterClassExA(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND parent = MakeProbe();
  HWND h = CreateWindowExA(0, "StripClass", "", WS_CHILD | WS_VISIBLE, 5, 5, 80, 40, parent, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(h, nullptr);
  RECT client, window;
  GetClientRect(h, &client);
  // 80 pixels of window less the strip of 20 leave a client width of 60. The height is untouched.
  EXPECT_EQ(client, CRect(0, 0, 60, 40));
  GetWindowRect(h, &window);
  POINT origin(0, 0);
  ClientToScreen(h, &origin);
  EXPECT_EQ(origin.x, window.left + 20);
  EXPECT_EQ(origin.y, window.top);
  // The strip is owed a paint: it comes before the client's.
  g_ncPaints = 0;
  CRecordingDC dc;
  CWnd::FromHandle(h)->PaintTo(dc);
  EXPECT_EQ(g_ncPaints, 1);
  const AfxBitmapData* nc = AfxWindowNcSurface(h);
  ASSERT_NE(nc, nullptr);
  // The non-client surface spans the full window of 80 pixels, not just the 20 of the strip, so
  // its coordinates are those of the window DC.
  EXPECT_EQ(nc->width, 80);
  EXPECT_EQ(nc->At(10, 10), RGB(214, 211, 206));
  CWnd::FromHandle(h)->PaintTo(dc);
  EXPECT_EQ(g_ncPaints, 1);  // painted until the frame changes
  // Points in the strip are non-client: hit code and screen position.
  g_ncInput.clear();
  CWnd* w = CWnd::FromHandle(h);
  // MAKELPARAM packs 16 bits for each coordinate, so -10 is cut to a WORD and comes back negative
  // through GET_X_LPARAM. In client coordinates -10 is the middle of the strip.
  CWnd::AfxDispatchInput(w, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-10), 7));
  CWnd::AfxDispatchInput(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-10), 8));
  // The capture taken at the press: client messages, client coordinates.
  CWnd::AfxDispatchInput(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-12), 9));
  // With the capture gone, the press at (3, 4) is inside the client area and arrives as an
  // ordinary WM_LBUTTONDOWN.
  ReleaseCapture();
  CWnd::AfxDispatchInput(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
  ASSERT_EQ(g_ncInput.size(), 4u);
  EXPECT_EQ(g_ncInput[0].message, WM_NCMOUSEMOVE);
  EXPECT_EQ(g_ncInput[0].wParam, static_cast<WPARAM>(HTLEFT));
  // Non-client mouse messages carry screen coordinates, so the client's -10 and 7 are added to the
  // client origin on the screen. The captured move further down keeps client coordinates, -12.
  EXPECT_EQ(GET_X_LPARAM(g_ncInput[0].lParam), origin.x - 10);
  EXPECT_EQ(GET_Y_LPARAM(g_ncInput[0].lParam), origin.y + 7);
  EXPECT_EQ(g_ncInput[1].message, WM_NCLBUTTONDOWN);
  EXPECT_EQ(g_ncInput[2].message, WM_MOUSEMOVE);
  EXPECT_EQ(GET_X_LPARAM(g_ncInput[2].lParam), -12);
  EXPECT_EQ(g_ncInput[3].message, WM_LBUTTONDOWN);
  DestroyWindow(h);
  DestroyWindow(parent);
}

TEST(Win32Text, MulDivCodePagesAndFonts) {
  struct Case {
    int a, b, c, want;
  } cases[] = {{10, 96, 72, 13}, {-10, 96, 72, -13}, {3, 1, 2, 2}, {-3, 1, 2, -2}, {3, 1, -2, -2}, {1, 1, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
  // The ANSI code page is 65001, UTF-8, and the OEM page is 437. The CP_ constants are resolved to
  // real numbers in info, while 1252 is not known and is refused.
  EXPECT_EQ(GetACP(), 65001u);
  CPINFOEXA info{};
  ASSERT_TRUE(GetCPInfoExA(CP_OEMCP, 0, &info));
  EXPECT_EQ(info.CodePage, 437u);
  ASSERT_TRUE(GetCPInfoExA(CP_THREAD_ACP, 0, &info));
  EXPECT_EQ(info.CodePage, 65001u);
  EXPECT_FALSE(GetCPInfoExA(1252, 0, &info));
  LOGFONT lf{};
  // A negative height asks for the height of the characters, not of the whole cell, so 13 here
  // means characters of 13 pixels.
  lf.lfHeight = -13;
  lf.lfWeight = FW_NORMAL;
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Courier New");
  HFONT f = CreateFontIndirectA(&lf);
  ASSERT_NE(f, nullptr);
  CRecordingDC dc;
  HGDIOBJ old = SelectObject(AfxHandleOf(&dc), f);
  CSize size;
  // The count rules, not the terminator: 3 of the 4 letters at 6 pixels each make 18. TextOutA
  // below likewise draws only "xy" of "xyz".
  ASSERT_TRUE(GetTextExtentPoint32A(AfxHandleOf(&dc), "abcd", 3, &size));
  EXPECT_EQ(size, CSize(18, 13));
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetricsA(AfxHandleOf(&dc), &tm));
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAveCharWidth, 6);
  ASSERT_TRUE(TextOutA(AfxHandleOf(&dc), 4, 5, "xyz", 2));
  ASSERT_EQ(dc.Of("exttext").size(), 1u);
  EXPECT_EQ(dc.Of("exttext")[0].text, "xy");
  // The opaque background mode lays the background under the text.
  EXPECT_EQ(dc.Of("exttext")[0].format, ETO_OPAQUE);
  // Two letters of 6 pixels from x = 4 end at 16, and a height of 13 from y = 5 ends at 18.
  EXPECT_EQ(dc.Of("exttext")[0].rect, CRect(4, 5, 16, 18));
  SelectObject(AfxHandleOf(&dc), old);
  EXPECT_TRUE(DeleteObject(f));
  EXPECT_FALSE(DeleteObject(f));  // gone
}

TEST(Win32Clipboard, TextBlocksThroughTheClipboardAndTheStandardEditMenu) {
  AfxSetClipboardText("");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  HGLOBAL refused = GlobalAlloc(GMEM_MOVEABLE, 1);
  EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr);  // not open: the block stays the caller's
  GlobalFree(refused);
  // Five characters and the terminator. The clipboard text is read back as a C string, so the zero
  // must be part of the block.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
  memcpy(GlobalLock(block), "ab\r\nc", 6);
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));  // one opener at a time
  EXPECT_TRUE(EmptyClipboard());
  // On success the block belongs to the clipboard, so the test does not free it, unlike the
  // refused one above.
  EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
  EXPECT_TRUE(CloseClipboard());
  // Placing CF_TEXT alone makes the OEM and Unicode forms count as available too. Format 2 is no
  // text form and stays unavailable.
  for (UINT f : {CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT}) EXPECT_TRUE(IsClipboardFormatAvailable(f)) << f;
  EXPECT_FALSE(IsClipboardFormatAvailable(2));
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The handle still belongs to the clipboard: it is locked for reading and unlocked, never freed.
  auto got = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT));
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), "ab\r\nc");
  GlobalUnlock(got);
  // A format reported as available can still yield null here, so a caller has to check the handle
  // as well.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  CloseClipboard();

  HMENU menu = AfxStandardEditMenu();
  CMenu* m = CMenu::FromHandle(menu);
  ASSERT_EQ(m->GetMenuItemCount(), 12);
  // Here 0 stands for a separator. The first eight of the twelve items are compared, by position,
  // since separators have no command to look them up by.
  const UINT ids[] = {WM_UNDO, 0, WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, 0, EM_SETSEL};
  for (int i = 0; i < 8; ++i) {
    if (ids[i] == 0) EXPECT_NE(m->GetMenuState(static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR, 0u) << i;
    else EXPECT_EQ(m->GetMenuItemID(i), ids[i]) << i;
  }
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(DestroyMenu(menu));
}

// Without a print service the dialog answers Cancel; document calls on a DC
// the dialog did not answer are refused, and a printing DC's page is kept.
TEST(Win32Printing, NoServiceCancelsAndOtherDCsAreRefused) {
  // Removes the service for this test and keeps the former one, which goes back at the end so that
  // other tests are not affected.
  CPrintServiceA* previous = AfxSetPrintService(nullptr);
  PRINTDLGA request{};
  request.lStructSize = sizeof request;
  request.Flags = PD_RETURNDC;
  EXPECT_FALSE(PrintDlgA(&request));
  EXPECT_EQ(request.hDC, nullptr);
  CRecordingDC dc;
  HDC h = AfxHandleOf(&dc);
  DOCINFOA doc{sizeof doc, "x", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocA(h, &doc), SP_ERROR);
  // The four calls have the same signature, so one loop checks that each refuses a DC without a
  // started document.
  for (int (*call)(HDC) : {&StartPage, &EndPage, &EndDoc, &AbortDoc}) EXPECT_EQ(call(h), SP_ERROR);
  EXPECT_FALSE(DeleteDC(h));
  EXPECT_EQ(GetDeviceCaps(h, HORZRES), 0);
  // Until the DC is made a printing one its page width is reported as 0. Afterwards LOGPIXELSY
  // gives the second resolution, and the page extents come back as they were set.
  dc.SetPrinting(300, 600);
  dc.SetPrintablePage(2400, 3300);
  EXPECT_EQ(GetDeviceCaps(h, LOGPIXELSY), 600);
  EXPECT_EQ(GetDeviceCaps(h, HORZRES), 2400);
  EXPECT_EQ(GetDeviceCaps(h, VERTRES), 3300);
  AfxSetPrintService(previous);
}

TEST(Win32StatusWindow, PartsTextsPlacementAndDrawing) {
  HWND parent = MakeProbe();  // 100 x 50
  HWND bar = CreateStatusWindowA(WS_VISIBLE, "first", parent, 9);
  ASSERT_NE(bar, nullptr);
  RECT r, host;
  GetClientRect(bar, &r);
  GetClientRect(parent, &host);
  // The bar is created without a rectangle: it takes the full width of its parent's client area
  // and a height of its own.
  EXPECT_EQ(r.right, host.right);
  EXPECT_EQ(r.bottom, CStatusBarCtrl::BarHeight());
  // Right edges of the parts, not widths. The -1 makes the last part run to the right end of the
  // bar.
  const int edges[3] = {30, 60, -1};
  EXPECT_TRUE(SendMessageA(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
  // The low byte of wParam is the part and the bits above it the border style. Part 3 in the next
  // call does not exist with three parts, so that call is refused.
  EXPECT_TRUE(SendMessageA(bar, SB_SETTEXTA, 2 | SBT_POPOUT, reinterpret_cast<LPARAM>("third")));
  EXPECT_FALSE(SendMessageA(bar, SB_SETTEXTA, 3, reinterpret_cast<LPARAM>("none")));
  char text[16];
  // The answer packs the text length in the low word and the border style in the high word: 5 and
  // 0 here, 5 and SBT_POPOUT for the third part below.
  EXPECT_EQ(SendMessageA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text)), MAKELONG(5, 0));
  EXPECT_STREQ(text, "first");
  EXPECT_EQ(SendMessageA(bar, SB_GETTEXTLENGTHA, 2, 0), MAKELONG(5, SBT_POPOUT));
  int back[3] = {};
  EXPECT_EQ(SendMessageA(bar, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(back)), 3);
  EXPECT_EQ(back[1], 60);
  CRecordingDC dc;
  CWnd::FromHandle(bar)->PaintTo(dc);
  auto frames = dc.Of("3drect");
  ASSERT_EQ(frames.size(), 3u);
  // The second part begins 2 pixels after the first one's edge at 30, which leaves a gap between
  // the frames.
  EXPECT_EQ(frames[1].rect.left, 32);
  EXPECT_EQ(frames[1].rect.right, 60);
  EXPECT_EQ(frames[2].rect.right, host.right);
  EXPECT_EQ(frames[2].colour, GetSysColor(COLOR_BTNHIGHLIGHT));  // raised
  auto texts = dc.Of("text");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "first");
  EXPECT_EQ(texts[2].text, "third");
  DestroyWindow(parent);
}

TEST(Win32Text, WordEllipsisCutsAfterTheLastWholeWord) {
  // A made-up measure of 6 pixels per character, so the widths below can be worked out without a
  // font.
  auto six = [](const CString& t) { return 6 * t.GetLength(); };
  // "one two three" needs 78 pixels. At 60 "one two..." fits exactly, at 40 only "one..." with 36
  // does. "unbroken" has no word to cut after, so at 30 letters are cut: "un...". At 12 even the
  // dots, 18 wide, do not fit and nothing is drawn.
  struct Case {
    const char* text;
    int width;
    const char* drawn;
  } cases[] = {{"short", 60, "short"}, {"one two three", 60, "one two..."}, {"one two three", 40, "one..."},
               {"unbroken", 30, "un..."}, {"unbroken", 12, ""}, {"a b", 18, "a b"}};
  for (const Case& c : cases) EXPECT_EQ(AfxElideWords(c.text, c.width, six).str(), c.drawn) << c.text << " " << c.width;
}

TEST(Win32RichEdit, TheMessagesOfRichEdit20A) {
  HWND parent = MakeProbe();
  HWND h = CreateWindowExA(0, "RichEdit20A", "", WS_CHILD | WS_VISIBLE, 0, 0, 90, 40, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("select a\r\nfrom Selected; select"));
  // 8 characters, 1 for the break and 21 after it. Every position below counts the break as one:
  // "from" starts at 9, "Selected" at 14, the last "select" at 24.
  EXPECT_EQ(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0), 30);  // one a break
  CHARRANGE r{2, 5};
  EXPECT_EQ(SendMessageA(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r)), 5);
  CHARRANGE back{};
  SendMessageA(h, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(back.cpMin, 2);
  EXPECT_EQ(back.cpMax, 5);
  char text[64];
  EXPECT_EQ(SendMessageA(h, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(text)), 3);
  EXPECT_STREQ(text, "lec");
  // A search range with the expected start or -1. A to of -1 means no limit, and without FR_DOWN
  // the search goes backwards. From 23 it finds 14, but not when it must stop at 16. Whole words
  // skip "Selected" and reach 24. A text spanning the break is not found, nor is an empty one.
  struct Case {
    LONG from, to;
    WPARAM flags;
    const char* what;
    LONG found;
  } cases[] = {
      {0, -1, FR_DOWN, "SELECT", 0},         {1, -1, FR_DOWN, "SELECT", 14},
      {1, -1, FR_DOWN | FR_MATCHCASE, "Select", 14}, {1, -1, FR_DOWN | FR_WHOLEWORD, "select", 24},
      {30, -1, 0, "select", 24},             {23, -1, 0, "select", 14},
      {23, 16, 0, "select", -1},             {0, -1, FR_DOWN, "a\rf", -1},
      {0, 8, FR_DOWN, "a", 7},               {0, -1, FR_DOWN, "", -1},
  };
  for (const Case& c : cases) {
    // The result range is filled with 9 beforehand, so the check also proves that it is written
    // when nothing is found.
    FINDTEXTEXA f{{c.from, c.to}, c.what, {9, 9}};
    EXPECT_EQ(SendMessageA(h, EM_FINDTEXTEX, c.flags, reinterpret_cast<LPARAM>(&f)), c.found) << c.what << c.from;
    EXPECT_EQ(f.chrgText.cpMin, c.found) << c.what << c.from;
  }
  // Positions 7 to 10 hold the "a", the break and the "f". Copying turns the one-character break
  // back into a carriage return and a line feed.
  SendMessageA(h, EM_SETSEL, 7, 10);
  SendMessageA(h, WM_COPY, 0, 0);
  CString clip;
  AfxGetClipboardText(clip);
  EXPECT_EQ(clip.str(), "a\r\nf");
  SendMessageA(h, EM_SETSEL, 0, -1);
  SendMessageA(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("new"));
  EXPECT_EQ(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0), 3);
  // An empty selection at the end makes the replacement an insertion there. The 0 to -1 range
  // above selects everything, so that one replaces the whole text.
  SendMessageA(h, EM_SETSEL, 3, 3);
  SendMessageA(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(" text"));
  // The size of 6 includes the terminator, so five characters of "new text" are copied and 5 is
  // answered.
  EXPECT_EQ(SendMessageA(h, WM_GETTEXT, 6, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_STREQ(text, "new t");
  // Setting the mask answers the one before it, 0, and the read that follows gives the new one.
  EXPECT_EQ(SendMessageA(h, EM_SETEVENTMASK, 0, 0x1), 0);
  EXPECT_EQ(SendMessageA(h, EM_GETEVENTMASK, 0, 0), 1);
  EXPECT_TRUE(SendMessageA(h, EM_SETREADONLY, 1, 0));
  EXPECT_NE(GetWindowLongA(h, GWL_STYLE) & ES_READONLY, 0);
  POINT scroll(9, 9);
  SendMessageA(h, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
  EXPECT_EQ(scroll.y, 0);
  DestroyWindow(parent);
}

TEST(Win32RichEdit, ATargetDeviceOfNoneWrapsTheDrawnLinesAtWords) {
  HWND parent = MakeProbe();
  HWND h = CreateWindowExA(0, "RichEdit20A", "", WS_CHILD | WS_VISIBLE, 0, 0, 120, 80, parent, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(h, nullptr);
  const std::string text = "SELECT name, amount FROM sales WHERE amount > 1000 ORDER BY name";
  SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // One entry per line of text drawn. The paint goes into a fresh DC each time, so rows from
  // before the wrapping cannot mix with those after it.
  auto rows = [&] {
    CRecordingDC dc;
    CWnd::FromHandle(h)->PaintTo(dc);
    std::vector<std::string> out;
    for (const auto& c : dc.Of("text")) out.push_back(c.text);
    return out;
  };
  EXPECT_EQ(rows(), std::vector<std::string>{text});
  EXPECT_EQ(SendMessageA(h, 0x0448, 0, 0), TRUE);  // EM_SETTARGETDEVICE, no device
  std::vector<std::string> wrapped = rows();
  ASSERT_GT(wrapped.size(), 1u);
  std::string joined;
  for (const std::string& r : wrapped) {
    std::string shown = r.substr(0, r.find_last_not_of(' ') + 1);  // the space at a break hangs
    // 116 is the control's width of 120 less 4 pixels. Only the visible part is measured, as the
    // space at the break may stick out.
    EXPECT_LE(AfxGetTextExtent(CString(shown)).cx, 116) << r;
    joined += r;
  }
  EXPECT_EQ(joined, text);  // broken after spaces, nothing lost
  EXPECT_EQ(wrapped[0].back(), ' ');
  // Wrapping changes the drawing only. Line numbers and counts still follow the breaks in the text
  // itself.
  EXPECT_EQ(static_cast<CRichEditCtrl*>(CWnd::FromHandle(h))->GetLineCount(), 1);  // still one line of text
  DestroyWindow(parent);
}

TEST(Win32Help, ATopicsPageStaysInsideTheHelpsFolder) {
  struct Case {
    const char* topic;
    const char* page;
  };
  // The help file's path without its extension is the folder. A leading slash is dropped,
  // backslashes become slashes, and no topic gives index.html. Any ".." part is refused with an
  // empty page, even in "a/..", which would not leave the folder.
  const Case cases[] = {{"/general.htm", "/h/sheet/general.htm"}, {"sub\\page.htm", "/h/sheet/sub/page.htm"},
                        {nullptr, "/h/sheet/index.html"},     {"/", "/h/sheet/index.html"},
                        {"../secret", ""},                    {"a/../../x", ""},
                        {"/..", ""},                          {"a/..", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(AfxHtmlHelpPage("/h/sheet.chm", HH_DISPLAY_TOPIC, reinterpret_cast<DWORD_PTR>(c.topic)), c.page)
        << (c.topic ? c.topic : "null");
}

TEST(Win32TabControl, ItemsByMessageImagesAndTabsAtTheBottom) {
  HWND parent = MakeProbe();
  HWND h = CreateWindowExA(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE | TCS_BOTTOM, 0, 0, 100, 50, parent,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  CImageList images;
  images.Create(16, 16, ILC_COLOR32, 2, 0);
  CBitmap picture;
  picture.CreateBitmap(16, 16, 1, 32, nullptr);
  images.Add(&picture, RGB(255, 0, 255));
  char results[] = "Results", messages[] = "Messages";
  TCITEMA item{TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM, 0, 0, results, 0, 0, 42};
  EXPECT_EQ(SendMessageA(h, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
  item.pszText = messages, item.iImage = -1, item.lParam = 7;
  // An index beyond the end appends: 5 was asked for and the tab lands at 1.
  EXPECT_EQ(SendMessageA(h, TCM_INSERTITEMA, 5, reinterpret_cast<LPARAM>(&item)), 1);
  SendMessageA(h, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
  EXPECT_EQ(SendMessageA(h, TCM_GETITEMCOUNT, 0, 0), 2);
  // The answer is the previous selection, 0, so the first tab had become the selected one on
  // insertion without being asked.
  EXPECT_EQ(SendMessageA(h, TCM_SETCURSEL, 1, 0), 0);
  EXPECT_EQ(SendMessageA(h, TCM_GETCURSEL, 0, 0), 1);
  char text[16] = {};
  TCITEMA read{TCIF_TEXT | TCIF_PARAM | TCIF_IMAGE, 0, 0, text, sizeof text, 0, 0};
  ASSERT_TRUE(SendMessageA(h, TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read)));
  EXPECT_STREQ(text, "Results");
  EXPECT_EQ(read.lParam, 42);
  EXPECT_EQ(read.iImage, 0);
  // Along the bottom: the page above, the tabs below it.
  CTabCtrl* tabs = static_cast<CTabCtrl*>(CWnd::FromHandle(h));
  CRect r;
  tabs->GetItemRect(0, &r);
  // The row of tabs ends 2 pixels above the bottom edge of 50 and is 18 high.
  EXPECT_EQ(r.bottom, 48);
  EXPECT_EQ(r.top, 30);
  CRect page(0, 0, 100, 50);
  tabs->AdjustRect(FALSE, &page);
  // The page keeps 4 pixels from each side, and its bottom at 26 is 4 above the tabs' top at 30.
  EXPECT_EQ(page, CRect(4, 4, 96, 26));
  CRecordingDC dc;
  tabs->PaintTo(dc);
  // The second tab was inserted with image -1, which means none, so only one picture is drawn.
  EXPECT_EQ(dc.Of("image").size(), 1u);  // the first tab's image
  EXPECT_TRUE(SendMessageA(h, TCM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageA(h, TCM_GETCURSEL, 0, 0), -1);
  DestroyWindow(parent);
}

TEST(Win32ListView, ItemsTextsStatesAndStylesByMessage) {
  HWND parent = MakeProbe();
  HWND h = CreateWindowExA(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 90, 40, parent, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  char sql[] = "Sql", state[] = "State";
  LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH, 0, 60, state, 0, 0};
  EXPECT_EQ(SendMessageA(h, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column)), 0);
  column.pszText = sql;
  EXPECT_EQ(SendMessageA(h, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column)), 1);
  // Rows inserted at the top, the newer first.
  char first[] = "Information", second[] = "Error";
  LVITEM item{LVIF_TEXT | LVIF_IMAGE, 0, 0, 0, 0, first, 0, 2, 0};
  EXPECT_EQ(SendMessageA(h, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
  item.pszText = second, item.iImage = 0;
  // Inserting at 0 again pushes "Information" down to row 1. The image read later from row 1, 2,
  // confirms that the whole row moved and not just its text.
  EXPECT_EQ(SendMessageA(h, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
  EXPECT_EQ(SendMessageA(h, LVM_GETITEMCOUNT, 0, 0), 2);
  char select[] = "select 1";
  // For the text messages the row is in wParam and the column in iSubItem, so this fills column 1
  // of row 1.
  LVITEM text{0, 0, 1, 0, 0, select, 0, 0, 0};
  EXPECT_TRUE(SendMessageA(h, LVM_SETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&text)));
  char buffer[32];
  LVITEM read{0, 0, 1, 0, 0, buffer, sizeof buffer, 0, 0};
  EXPECT_EQ(SendMessageA(h, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&read)), 8);
  EXPECT_STREQ(buffer, "select 1");
  read.iSubItem = 0;
  SendMessageA(h, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&read));
  EXPECT_STREQ(buffer, "Error");
  LVITEM image{LVIF_IMAGE, 1, 0, 0, 0, nullptr, 0, 0, 0};
  ASSERT_TRUE(SendMessageA(h, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&image)));
  EXPECT_EQ(image.iImage, 2);
  // Selection states and the walk over the selected rows.
  LVITEM sel{0, 0, 0, LVIS_SELECTED, LVIS_SELECTED, nullptr, 0, 0, 0};
  // Item -1 applies the state to every row at once.
  SendMessageA(h, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&sel));
  // The search begins after the given row, so -1 starts before the first. Feeding each answer back
  // in walks the selection: 0, then 1, then -1 at the end.
  EXPECT_EQ(SendMessageA(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  EXPECT_EQ(SendMessageA(h, LVM_GETNEXTITEM, 0, LVNI_SELECTED), 1);
  EXPECT_EQ(SendMessageA(h, LVM_GETNEXTITEM, 1, LVNI_SELECTED), -1);
  EXPECT_EQ(SendMessageA(h, LVM_GETITEMSTATE, 1, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
  // The first argument is the mask of bits to change, the second their values. The answer is the
  // former style, 0.
  EXPECT_EQ(SendMessageA(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT), 0);
  EXPECT_EQ(SendMessageA(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), static_cast<LRESULT>(LVS_EX_FULLROWSELECT));
  EXPECT_TRUE(SendMessageA(h, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageA(h, LVM_GETITEMCOUNT, 0, 0), 0);
  DestroyWindow(parent);
}

TEST(Win32DragImage, BeginEnterMoveLeaveEnd) {
  // Stands in for the drag image service and logs what it is told. It installs itself while being
  // constructed and puts the former service back in its destructor, so the service is restored
  // even when an ASSERT leaves the test early.
  struct Recorded final : CDragImageServiceA {
    CDragImageServiceA* prev = AfxSetDragImageService(this);
    ~Recorded() { AfxSetDragImageService(prev); }
    void Show(const AfxBitmapData& image, CPoint at) override { shows.push_back({image.width, at}); }
    void Move(CPoint at) override { moves.push_back(at); }
    void Hide() override { ++hides; }
    std::vector<std::pair<int, CPoint>> shows;
    std::vector<CPoint> moves;
    int hides = 0;
  } service;
  CImageList images;
  images.Create(16, 16, ILC_COLOR32, 1, 0);
  CBitmap picture;
  picture.CreateBitmap(16, 16, 1, 32, nullptr);
  images.Add(&picture, RGB(255, 0, 255));
  EXPECT_FALSE(ImageList_BeginDrag(images.GetSafeHandle(), 3, 0, 0));  // no such image
  // The image's hot spot is (4, 5), the point of the picture that stays under the pointer. It is
  // subtracted from every position below.
  ASSERT_TRUE(ImageList_BeginDrag(images.GetSafeHandle(), 0, 4, 5));
  EXPECT_FALSE(ImageList_BeginDrag(images.GetSafeHandle(), 0, 0, 0));  // one at a time
  HWND h = MakeProbe();
  RECT w;
  GetWindowRect(h, &w);
  ASSERT_TRUE(ImageList_DragEnter(h, 20, 30));
  ASSERT_TRUE(ImageList_DragMove(25, 30));
  AfxDragImageState state = AfxGetDragImage();
  EXPECT_TRUE(state.shown);
  // Positions count from the corner of the window: 25 - 4 gives 21 across and 30 - 5 gives 25
  // down. Entering at 20 gave 16, as the recorded show confirms.
  EXPECT_EQ(state.at, CPoint(w.left + 21, w.top + 25));
  EXPECT_EQ(state.width, 16);
  ImageList_DragLeave(h);
  EXPECT_FALSE(AfxGetDragImage().shown);
  ImageList_EndDrag();
  EXPECT_FALSE(AfxGetDragImage().dragging);
  ASSERT_EQ(service.shows.size(), 1u);
  EXPECT_EQ(service.shows[0].second, CPoint(w.left + 16, w.top + 25));
  ASSERT_EQ(service.moves.size(), 1u);
  // Leaving already hid the image, so ending the drag must not hide it a second time.
  EXPECT_EQ(service.hides, 1);
  EXPECT_FALSE(ImageList_DragMove(1, 1));
  DestroyWindow(h);
}

}  // namespace

// Both string forms through one call: a UTF-16 table's block and a language
// bundle's texts by number; neither is read as the other.
TEST(Win32LoadString, ReadsTablesAndLanguageBundlesByTheirOwnForm) {
  // mkdtemp writes the real name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/loadstringXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/strings.09.lang";
  // String 1 is what a table reader would take for block 1 (ids 0-15).
  std::ofstream(path, std::ios::binary) << "STRING 1 \"x\"\nSTRING 7 \"Seven \xC3\xA9\"\n";
  std::string error;
  HINSTANCE bundle = LangOpen(path, &error);
  ASSERT_NE(bundle, nullptr) << error;

  // Only the address is used, as a module handle that no other object can share.
  static char tableModule;
  const auto table = reinterpret_cast<HINSTANCE>(&tableModule);
  // A string table block is 16 entries, each a UTF-16 length followed by that many characters,
  // without terminators. An empty entry is just a length of 0. Block 2 holds ids 16 to 31, so
  // index 2 is string 18.
  std::u16string block;
  for (int i = 0; i < 16; ++i) {
    const std::u16string s = i == 2 ? u"eighteen" : u"";
    block += static_cast<char16_t>(s.size());
    block += s;
  }
  // The entry is given a pointer to the characters in block, which therefore has to outlive it.
  // Declared later, the entry is destroyed first.
  const AfxResource entry(table, RT_STRING_BLOCK, 2, block.data());

  struct Case {
    HINSTANCE module;
    UINT id;
    int size;
    const char* text;
  };
  // A size of 4 leaves room for three characters and the terminator, "Sev". Unknown ids answer 0
  // and an empty string in both forms.
  const Case cases[] = {
      {bundle, 7, 64, "Seven \xC3\xA9"}, {bundle, 1, 64, "x"},      {bundle, 7, 4, "Sev"},
      {bundle, 40001, 64, ""},             {table, 18, 64, "eighteen"}, {table, 40002, 64, ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // Filling the buffer first makes a missing terminator or an untouched buffer show up in the
    // comparison.
    std::memset(buffer, '?', sizeof buffer);
    EXPECT_EQ(LoadStringA(c.module, c.id, buffer, c.size), static_cast<int>(std::strlen(c.text))) << c.id;
    EXPECT_STREQ(buffer, c.text) << c.id;
  }
  LangClose(bundle);
  ASSERT_EQ(system(("rm -rf '" + std::string(dir) + "'").c_str()), 0);
}

namespace {
std::vector<UINT_PTR> g_threadTicks;
// Notes a tick only when it comes without a window and as WM_TIMER, so a call with other arguments
// shows up as a missing tick.
void CALLBACK CountTicks(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  if (hwnd == nullptr && message == WM_TIMER) g_threadTicks.push_back(id);
}
}  // namespace

TEST(Win32Timers, TimersOfNoWindowCallTheirProcedure) {
  AfxWinInit();
  wintest::TestClock clock;
  g_threadTicks.clear();
  UINT_PTR a = SetTimer(nullptr, 77, 100, CountTicks);
  UINT_PTR b = SetTimer(nullptr, 77, 250, CountTicks);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);  // the number asked for is not used
  // With neither a window nor a procedure there is nobody to tell, so no timer is made.
  EXPECT_EQ(SetTimer(nullptr, 0, 100, nullptr), 0u);
  // Time is advanced by the test clock. 500 ms hold five periods of 100 and two of 250.
  clock.Advance(500, 50);
  EXPECT_EQ(std::count(g_threadTicks.begin(), g_threadTicks.end(), a), 5);
  EXPECT_EQ(std::count(g_threadTicks.begin(), g_threadTicks.end(), b), 2);
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_FALSE(KillTimer(nullptr, a));
  g_threadTicks.clear();
  clock.Advance(500, 50);
  // With the first timer stopped only the second goes on, again twice in 500 ms. It is stopped as
  // well, so it cannot tick into a later test.
  EXPECT_EQ(g_threadTicks, (std::vector<UINT_PTR>{b, b}));
  EXPECT_TRUE(KillTimer(nullptr, b));
}

TEST(Win32Starter, TheFirstActiveWindowTellsTheStarterOnce) {
  AfxWinInit();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // The starter passes its end as a descriptor number in the environment. Taking it must remove
  // the variable and mark the descriptor close-on-exec, so that programs started from here inherit
  // neither.
  setenv(AFX_STARTER_VARIABLE, std::to_string(ends[1]).c_str(), 1);
  AfxTakeStarterSocket();
  EXPECT_EQ(getenv(AFX_STARTER_VARIABLE), nullptr);
  EXPECT_EQ(fcntl(ends[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  char byte = 0;
  EXPECT_EQ(recv(ends[0], &byte, 1, MSG_DONTWAIT), -1);  // nothing before a window
  CWnd first, second;
  ASSERT_TRUE(first.CreateEx(0, "STATIC", "first", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  ASSERT_TRUE(second.CreateEx(0, "STATIC", "second", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  first.ShowWindow(SW_SHOW);
  second.ShowWindow(SW_SHOW);
  // The second window adds nothing: one byte is read here, and the next read gives 0, the end of
  // the stream. As the other end is closed by then, the test closes only ends[0].
  EXPECT_EQ(recv(ends[0], &byte, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(byte, '1');
  // Then closed: the starter reads its end.
  EXPECT_EQ(recv(ends[0], &byte, 1, 0), 0);
  close(ends[0]);
  first.DestroyWindow();
  second.DestroyWindow();

  // A number that is no socket is left alone: a stale variable must not
  // reach another file.
  char path[] = "/tmp/win_starter_XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // Now the variable names an ordinary open file. Showing a window must neither write the byte to
  // it, nor close it, nor change its flags.
  setenv(AFX_STARTER_VARIABLE, std::to_string(file).c_str(), 1);
  AfxTakeStarterSocket();
  CWnd third;
  ASSERT_TRUE(third.CreateEx(0, "STATIC", "third", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  third.ShowWindow(SW_SHOW);
  third.DestroyWindow();
  struct stat st;
  ASSERT_EQ(fstat(file, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(fcntl(file, F_GETFD), 0);  // still open, its flags untouched
  close(file);
  unlink(path);
}

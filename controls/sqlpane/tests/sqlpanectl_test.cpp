// The control in the container, without a display: properties before and
// after activation, the formatted text, notices, keys and persistence.
#include "controls/sqlpane/sqlpanectl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"
#include "platform/ax/testing/axsinks.h"
#include "worksheet/editor/sqleditor.h"

namespace {

// Messages the editor got after it was subclassed, as "name wParam lParam".
std::vector<std::string> gEditorLog;
// The editor's previous procedure, saved by LogEditor. A window procedure gets no pointer to the
// test, hence the globals, which serve one subclassed editor at a time.
WNDPROC gEditorProc = nullptr;

// Passes each message on, logged or not, so the editor keeps working as before. The entry is
// written ahead of the call, so messages sent from inside it are logged after the one that caused
// them.
LRESULT LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const char* name = message == EM_SETBKGNDCOLOR     ? "bkgnd"
                     : message == WM_ENABLE          ? "enable"
                     : message == EM_SETREADONLY     ? "readonly"
                     : message == EM_SETTARGETDEVICE ? "target"
                     : message == WM_SETTEXT         ? "settext"
                     : message == WM_STYLECHANGED    ? "style"
                                                     : nullptr;
  // A style change's lParam is an address: not logged.
  if (name != nullptr)
    gEditorLog.push_back(std::string(name) + " " + std::to_string(wParam) + " " +
                         std::to_string(message == WM_STYLECHANGED ? 0 : lParam));
  return CallWindowProcA(gEditorProc, hwnd, message, wParam, lParam);
}

// A null BSTR gives "<null>", which keeps it apart from an empty text.
std::string Utf8(BSTR text) {
  if (text == nullptr) return "<null>";
  std::string out;
  for (const char16_t* p = text; *p != 0; ++p) out += static_cast<char>(*p);  // the tests' texts are ASCII
  return out;
}

MSG KeyMessage(HWND window, UINT message, WPARAM key) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = key;
  return msg;
}

// Asks the editor's window and not the control, so a check can compare what is shown with what the
// property says. Text beyond 1023 characters would be cut.
std::string WindowText(HWND window) {
  char buffer[1024] = {};
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

// Gives each test one control attached to a 400 by 300 container window. The control starts
// inactive and without an editor; a test chooses when to activate it, when to connect a sink and
// when to subclass the editor, and that order decides what the logs hold.
class SqlpaneCtlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AfxWinInit();
    // The static keeps the first answer, so a repeated run of the suite in the same process does
    // not register the class again.
    static bool registered = SqlpaneRegisterClass(nullptr);
    ASSERT_TRUE(registered);
  }
  void SetUp() override {
    Atomic::InitEnvironment(nullptr, Atomic::Environment_Private);
    gEditorLog.clear();
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    // The reference handed out here is the fixture's own and is given back in TearDown.
    ASSERT_EQ(SqlpaneCtlObject::New(nullptr, nullptr, &control), S_OK);
    ASSERT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
  }
  // Undoes SetUp backwards: the control leaves its window while that window still exists, and it
  // is released before the environment that was set up ahead of it ends.
  void TearDown() override {
    host.Deactivate();
    host.DestroyWindow();
    static_cast<IOleObject*>(control)->Release();
    Atomic::TermEnvironment();
  }
  ISqlpaneCtl* Ctl() { return static_cast<ISqlpaneCtl*>(control); }
  // A sink for the property notices and the events.
  void Listen(bool refuse = false) {
    AxScriptedSink* sink = AxNewScriptedSink("s", refuse, DIID__ISqlpaneCtlEvents, &log);
    DWORD cookie = 0;
    ASSERT_EQ(host.Connect(IID_IPropertyNotifySink, static_cast<IPropertyNotifySink*>(sink), &cookie), S_OK);
    // The same object serves both connections, so notices and events land in one log in the order
    // they were sent. The cast only picks one of its interfaces to pass.
    ASSERT_EQ(host.Connect(DIID__ISqlpaneCtlEvents, static_cast<IPropertyNotifySink*>(sink), &cookie), S_OK);
    // The connections hold their own references, so the creator's can go.
    sink->Release();
  }
  // Needs an active control, since the editor's window exists only then.
  void LogEditor() {
    gEditorProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control->Editor(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LoggingProc)));
  }
  // The getter hands over a new BSTR, which the caller frees; SysFreeString accepts null.
  std::string Text() {
    BSTR text = nullptr;
    EXPECT_EQ(Ctl()->get_Text(&text), S_OK);
    std::string out = Utf8(text);
    SysFreeString(text);
    return out;
  }
  // A null pointer is passed on as a null BSTR, so tests can put "no text" as well as an empty
  // one.
  void PutText(const char16_t* text) {
    BSTR b = text != nullptr ? SysAllocString(text) : nullptr;
    EXPECT_EQ(Ctl()->put_Text(b), S_OK);
    SysFreeString(b);
  }
  CAxContainerWnd host;
  SqlpaneCtlObject* control = nullptr;
  // The sink writes here through a pointer; as a fixture member the vector outlives the control's
  // release in TearDown.
  std::vector<std::string> log;
};

// What the formatter makes of "select a from t": 27 characters, keywords in the case they were
// written.
constexpr char kFormatted[] = "select\r\n    a \r\nfrom\r\n    t";

TEST_F(SqlpaneCtlTest, PutsBeforeActivationReachTheEditorWhenItIsMade) {
  Listen();
  PutText(u"select a from t");
  EXPECT_EQ(Text(), kFormatted);
  EXPECT_EQ(Ctl()->put_ReadOnly(VARIANT_TRUE), S_OK);
  EXPECT_EQ(Ctl()->put_BorderStyle(0), S_OK);
  EXPECT_EQ(control->Editor(), nullptr);
  EXPECT_FALSE(control->EditorCreated());
  // Each change asks first and tells afterwards. The put of the text raises no "s event 2" here,
  // as it does once an editor exists.
  EXPECT_EQ(log, (std::vector<std::string>{"s request -517", "s changed -517", "s request 1", "s changed 1",
                                            "s request -504", "s changed -504"}));
  log.clear();

  ASSERT_EQ(host.Activate(), S_OK);
  HWND editor = control->Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(control->EditorCreated());
  char name[64] = {};
  GetClassNameA(editor, name, sizeof name);
  EXPECT_STREQ(name, kSqlEditorClass);
  EXPECT_EQ(GetParent(editor), control->Window()->GetSafeHwnd());
  CRect r;
  GetWindowRect(editor, &r);
  EXPECT_EQ(r.Width(), 400);
  EXPECT_EQ(r.Height(), 300);
  EXPECT_EQ(WindowText(editor), kFormatted);
  DWORD style = static_cast<DWORD>(GetWindowLongA(editor, GWL_STYLE));
  // One comparison covers three things: the child and visible bits are set, and the bits under
  // SES_LANGUAGE hold 1.
  EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | SES_LANGUAGE), WS_CHILD | WS_VISIBLE | 1u);
  // No border because BorderStyle was put to 0 before the editor existed; the client edge below
  // comes from Appearance, which is still 1.
  EXPECT_EQ(style & WS_BORDER, 0u);
  EXPECT_NE(GetWindowLongA(editor, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  // Read-only: typing changes nothing.
  SendMessageA(editor, WM_CHAR, 'x', 0);
  EXPECT_EQ(WindowText(editor), kFormatted);
  EXPECT_EQ(log, std::vector<std::string>{"s event 1"});  // OnControlReady, once

  // The window is the control's own, not the editor's.
  intptr_t window = 0;
  ASSERT_EQ(Ctl()->get_Window(&window), S_OK);
  EXPECT_EQ(reinterpret_cast<HWND>(window), control->Window()->GetSafeHwnd());
  VARIANT v;
  VariantInit(&v);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(static_cast<IDispatch*>(Ctl())->Invoke(DISPID_SQLPANE_WINDOW, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v,
                                                    nullptr, nullptr),
            S_OK);
  // The handle travels as a 64-bit integer, so the variant is read through llVal.
  EXPECT_EQ(v.llVal, window);
  // Focus on the control's window goes on to the editor.
  ::SetFocus(control->Window()->GetSafeHwnd());
  EXPECT_EQ(GetFocus(), editor);
  // Resized with the container's rectangles.
  CRect smaller(0, 0, 250, 120);
  ComPtr<IOleInPlaceObject> inPlace;
  ASSERT_EQ(control->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()), S_OK);
  ASSERT_EQ(inPlace->SetObjectRects(&smaller, &smaller), S_OK);
  GetWindowRect(editor, &r);
  EXPECT_EQ(r.Width(), 250);
  EXPECT_EQ(r.Height(), 120);
}

TEST_F(SqlpaneCtlTest, TextIsFormattedOrEmptiedAndTheEditorFollows) {
  // Without an editor the property alone changes; a null Text saves.
  PutText(u"SELECT 1");
  // Starts as a non-null value, so the null found afterwards must have been written by the getter.
  BSTR text = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(Ctl()->get_Text(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  EXPECT_EQ(host.Save(stream), S_OK);
  stream->Release();

  Listen();
  ASSERT_EQ(host.Activate(), S_OK);
  HWND editor = control->Editor();
  EXPECT_EQ(WindowText(editor), "");
  log.clear();
  struct Case {
    const char16_t* put;
    const char* shown;
  } cases[] = {
      {u"select a from t", kFormatted},
      {u"SELECT 1", ""},  // rejected by the grammar: nothing
      {u"update t set a = 1", "update t set a = 1"},  // not a SELECT: as written
      {nullptr, ""},
      {u"update t set a = '\xD800'", "update t set a = '?'"},  // a lone surrogate shown as '?'
  };
  for (const Case& c : cases) {
    log.clear();
    PutText(c.put);
    EXPECT_EQ(WindowText(editor), c.shown);
    EXPECT_EQ(Text(), c.shown);
    // The same three entries for each row: a rejected or null text is announced just like an
    // accepted one.
    EXPECT_EQ(log, (std::vector<std::string>{"s request -517", "s changed -517", "s event 2"}));
  }
  // What the user typed, not the last put.
  PutText(u"select a from t");
  // Changes the editor behind the control's back, as typing would. The getter has to read the
  // window while there is one.
  SetWindowTextA(editor, "typed");
  EXPECT_EQ(Text(), "typed");
  // It survives a deactivation; the new editor shows it, and is ready again.
  SetWindowTextA(editor, "typed again");
  log.clear();
  // Deactivation destroys the editor, so its text must be taken over into the property before the
  // window goes.
  ASSERT_EQ(host.Deactivate(), S_OK);
  EXPECT_EQ(control->Editor(), nullptr);
  EXPECT_EQ(Text(), "typed again");
  ASSERT_EQ(host.Activate(), S_OK);
  EXPECT_EQ(WindowText(control->Editor()), "typed again");
  EXPECT_EQ(log, std::vector<std::string>{"s event 1"});
}

// The control is activated before the sink is connected, which keeps the ready event out of the
// log.
TEST_F(SqlpaneCtlTest, EqualValuesSendNothingAndFrozenEventsSkipNotices) {
  ASSERT_EQ(host.Activate(), S_OK);
  Listen();
  LogEditor();
  // Current values: nothing sent, nobody told, no save needed.
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(control->QueryInterface(IID_IPersistStreamInit, persist.outVoid()), S_OK);
  control->ClearDirty();
  EXPECT_EQ(Ctl()->put_ReadOnly(VARIANT_FALSE), S_OK);
  EXPECT_EQ(Ctl()->put_Wrap(VARIANT_FALSE), S_OK);
  EXPECT_EQ(Ctl()->put_BorderStyle(1), S_OK);
  EXPECT_EQ(Ctl()->put_Appearance(1), S_OK);
  EXPECT_EQ(Ctl()->put_BackColor(0x00FFFFFF), S_OK);
  EXPECT_TRUE(gEditorLog.empty());
  EXPECT_TRUE(log.empty());
  // S_FALSE means no save is needed and S_OK means one is. Both are success codes, so the exact
  // value has to be compared.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);

  // Changes: each its message; BackColor and Wrap tell nobody and need no save.
  EXPECT_EQ(Ctl()->put_BackColor(0x000000FF), S_OK);
  EXPECT_EQ(Ctl()->put_Wrap(VARIANT_TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Ctl()->put_ReadOnly(VARIANT_TRUE), S_OK);
  EXPECT_EQ(Ctl()->put_Enabled(VARIANT_FALSE), S_OK);
  EXPECT_EQ(Ctl()->put_Appearance(0), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  // Stops the test on a wrong count, as the lines below index the log.
  ASSERT_EQ(gEditorLog.size(), 5u);
  EXPECT_EQ(gEditorLog[0], "bkgnd 0 255");
  EXPECT_EQ(gEditorLog[1], "target 0 0");
  EXPECT_EQ(gEditorLog[2], "readonly 1 0");
  EXPECT_EQ(gEditorLog[3], "enable 0 0");
  // GWL_EXSTYLE is negative and wParam is unsigned, so the expected text needs the same cast to
  // show the wrapped number.
  EXPECT_EQ(gEditorLog[4], "style " + std::to_string(static_cast<WPARAM>(GWL_EXSTYLE)) + " 0");
  EXPECT_EQ(GetWindowLongA(control->Editor(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"s request 1", "s changed 1", "s request -514", "s changed -514",
                                            "s request -520", "s changed -520"}));

  // Frozen: ReadOnly, BorderStyle and Appearance change without notices; TabStop still tells.
  log.clear();
  ASSERT_EQ(host.FreezeEvents(TRUE), S_OK);
  EXPECT_EQ(Ctl()->put_ReadOnly(VARIANT_FALSE), S_OK);
  EXPECT_EQ(Ctl()->put_BorderStyle(0), S_OK);
  EXPECT_EQ(Ctl()->put_Appearance(1), S_OK);
  EXPECT_EQ(Ctl()->put_TabStop(VARIANT_TRUE), S_OK);
  EXPECT_EQ(log, (std::vector<std::string>{"s request -516", "s changed -516"}));
  // Freezing holds back the notices only: the editor's window has still taken on both new styles.
  EXPECT_EQ(GetWindowLongA(control->Editor(), GWL_STYLE) & WS_BORDER, 0);
  EXPECT_NE(GetWindowLongA(control->Editor(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
}

TEST_F(SqlpaneCtlTest, ARefusedEditKeepsTheProperty) {
  ASSERT_EQ(host.Activate(), S_OK);
  Listen(true);
  LogEditor();
  // A refusal comes back as S_FALSE, which is a success code, so a caller that tests only for
  // failure does not notice it.
  EXPECT_EQ(Ctl()->put_TabStop(VARIANT_TRUE), S_FALSE);
  // Preset to true, so that reading false proves the getter wrote it.
  VARIANT_BOOL flag = -1;
  ASSERT_EQ(Ctl()->get_TabStop(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(Ctl()->put_ReadOnly(VARIANT_TRUE), S_FALSE);
  EXPECT_EQ(Ctl()->put_MousePointer(11), S_FALSE);
  LONG pointer = 0;
  ASSERT_EQ(Ctl()->get_MousePointer(&pointer), S_OK);
  EXPECT_EQ(pointer, 3);
  // Enabled answers S_OK and sends the unchanged flag again.
  EXPECT_EQ(Ctl()->put_Enabled(VARIANT_FALSE), S_OK);
  ASSERT_EQ(Ctl()->get_Enabled(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // The whole log is compared, which also shows that the refused ReadOnly sent the editor nothing.
  EXPECT_EQ(gEditorLog, std::vector<std::string>{"enable 1 0"});
  // Text answers S_OK: the property keeps its value, the editor shows the new text.
  log.clear();
  PutText(u"select a from t");
  EXPECT_EQ(log, (std::vector<std::string>{"s request -517", "s event 2"}));
  EXPECT_EQ(WindowText(control->Editor()), kFormatted);
  // The property refused the text, yet the getter returns it, because with an active editor the
  // window is what it reads.
  EXPECT_EQ(Text(), kFormatted);
}

TEST_F(SqlpaneCtlTest, ArrowsGoToTheEditorAndKeyUpsRaiseOnChanged) {
  std::vector<std::string> keys;
  // This test brings its own site, to record in keys which keys the control offers to its
  // container. The vector is declared first so that it outlives the site.
  auto* site = new AxScriptedSite("site", host.GetSafeHwnd(), CRect(0, 0, 400, 300), true, &keys);
  ComPtr<IOleObject> object;
  ASSERT_EQ(control->QueryInterface(IID_IOleObject, object.outVoid()), S_OK);
  ASSERT_EQ(object->SetClientSite(site), S_OK);
  // From here the control's reference keeps the site alive, so the raw pointer stays usable in the
  // DoVerb calls until SetClientSite(nullptr) at the end.
  site->Release();
  Listen();
  ComPtr<IOleInPlaceActiveObject> active;
  ASSERT_EQ(control->QueryInterface(IID_IOleInPlaceActiveObject, active.outVoid()), S_OK);
  CRect rect(0, 0, 400, 300);
  ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, host.GetSafeHwnd(), &rect), S_OK);
  log.clear();
  MSG up = KeyMessage(control->Editor(), WM_KEYUP, 'A');
  // Only in place: a key up raises nothing yet.
  EXPECT_EQ(active->TranslateAccelerator(&up), S_OK);
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, host.GetSafeHwnd(), &rect), S_OK);
  keys.clear();
  // "offered" says whether the site was asked about the key, "changed" whether event 2 followed.
  // Arrows are withheld from the site on key down only: VK_LEFT going up is offered like other
  // keys and raises the event.
  struct Case {
    UINT message;
    WPARAM key;
    HRESULT result;
    bool offered;
    bool changed;
  } cases[] = {
      {WM_KEYDOWN, VK_LEFT, S_FALSE, false, false}, {WM_KEYDOWN, VK_RIGHT, S_FALSE, false, false},
      {WM_KEYDOWN, VK_UP, S_FALSE, false, false},   {WM_KEYDOWN, VK_DOWN, S_FALSE, false, false},
      {WM_KEYDOWN, VK_HOME, S_OK, true, false},     {WM_CHAR, 'a', S_OK, true, false},
      {WM_KEYUP, VK_LEFT, S_OK, true, true},        {WM_KEYUP, 'A', S_OK, true, true},
  };
  for (const Case& c : cases) {
    keys.clear();
    log.clear();
    MSG msg = KeyMessage(control->Editor(), c.message, c.key);
    EXPECT_EQ(active->TranslateAccelerator(&msg), c.result) << c.message << " " << c.key;
    EXPECT_EQ(keys.size(), c.offered ? 1u : 0u) << c.message << " " << c.key;
    if (c.offered && !keys.empty()) {
      // For VK_HOME going down this is "site key 256 36 mods 0".
      EXPECT_EQ(keys[0], "site key " + std::to_string(c.message) + " " + std::to_string(c.key) + " mods 0");
    }
    EXPECT_EQ(log, c.changed ? std::vector<std::string>{"s event 2"} : std::vector<std::string>{});
  }
  // A withheld arrow goes on to the editor and moves its caret.
  SetWindowTextA(control->Editor(), "ab");
  SendMessageA(control->Editor(), EM_SETSEL, 0, 0);
  MSG right = KeyMessage(control->Editor(), WM_KEYDOWN, VK_RIGHT);
  ASSERT_EQ(active->TranslateAccelerator(&right), S_FALSE);
  // S_FALSE leaves the key to the caller, so the test plays the container's message loop and
  // delivers it. The caret moves from 0 to 1.
  SendMessageA(right.hwnd, right.message, right.wParam, right.lParam);
  DWORD start = 0, end = 0;
  SendMessageA(control->Editor(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  object->Close(0);
  // Drops the control's reference to the site while keys, which the site writes to, still exists.
  object->SetClientSite(nullptr);
}

TEST_F(SqlpaneCtlTest, SavedAndLoadedThroughTheDispatchList) {
  PutText(u"select a from t");
  EXPECT_EQ(Ctl()->put_ReadOnly(VARIANT_TRUE), S_OK);
  // The high byte 0x80 marks a system colour index, not an RGB value. It has to be saved and
  // loaded in this form, not resolved to the colour of the moment.
  EXPECT_EQ(Ctl()->put_BackColor(0x80000005), S_OK);
  EXPECT_EQ(Ctl()->put_MousePointer(11), S_OK);
  EXPECT_EQ(Ctl()->put_AutoSize(VARIANT_TRUE), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(host.Save(stream), S_OK);

  // The list's order, dispids and types, byte for byte.
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
  std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  // Saving left the position at the end of the stream; without the seek nothing would be read.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  // Builds little-endian bytes by hand: u32(11) is 0B 00 00 00.
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string text;
  // Each ASCII character gets a zero byte after it, which is UTF-16 in little-endian order; the 27
  // characters of kFormatted make 54 bytes, and that is the length written before them.
  for (char c : std::string(kFormatted)) text += std::string{c, '\0'};
  // The 11 near the start counts the entries that follow, the VT_EMPTY one with id 0xFFFFFFFF
  // included. An entry is a 32-bit id, a 16-bit type and a value; a VT_BOOL value takes four
  // bytes, with true as 0xFFFFFFFF. Reordering, adding or retyping a property breaks this
  // comparison, and with it the reading of streams saved earlier.
  std::string expected = "AXPL" + u32(1) + u32(11) + u32(0xFFFFFFFF) + u16(VT_EMPTY) + u32(5080) + u32(5080) +
                         u32(-500) + u16(VT_BOOL) + u32(0xFFFFFFFF) + u32(-501) + u16(VT_UI4) + u32(0x80000005) +
                         u32(-514) + u16(VT_BOOL) + u32(0xFFFFFFFF) + u32(-521) + u16(VT_I4) + u32(11) + u32(-516) +
                         u16(VT_BOOL) + u32(0) + u32(-517) + u16(VT_BSTR) + u32(text.size()) + text + u32(1) +
                         u16(VT_BOOL) + u32(0xFFFFFFFF) + u32(2) + u16(VT_BOOL) + u32(0) + u32(-504) + u16(VT_I4) +
                         u32(1) + u32(-520) + u16(VT_I4) + u32(1);
  EXPECT_EQ(bytes, expected);

  // Into a fresh control: every value through its put, the text formatted
  // again (the same text), no save needed afterwards.
  CAxContainerWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, "other", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  SqlpaneCtlObject* copy = nullptr;
  ASSERT_EQ(SqlpaneCtlObject::New(nullptr, nullptr, &copy), S_OK);
  ASSERT_EQ(other.AttachControl(static_cast<IOleObject*>(copy)), S_OK);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(other.Load(stream), S_OK);
  stream->Release();
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(copy->QueryInterface(IID_IPersistStreamInit, persist.outVoid()), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ASSERT_EQ(other.Activate(), S_OK);
  EXPECT_EQ(WindowText(copy->Editor()), kFormatted);
  OLE_COLOR colour = 0;
  ASSERT_EQ(static_cast<ISqlpaneCtl*>(copy)->get_BackColor(&colour), S_OK);
  EXPECT_EQ(colour, 0x80000005u);
  VARIANT_BOOL flag = 0;
  ASSERT_EQ(static_cast<ISqlpaneCtl*>(copy)->get_AutoSize(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // The second control is taken down by hand, because TearDown knows only the first and then ends
  // the environment.
  other.Deactivate();
  other.DestroyWindow();
  static_cast<IOleObject*>(copy)->Release();
}

TEST_F(SqlpaneCtlTest, AnswersTheControlInterfacesWithPagesButClaimsNoSafety) {
  for (const IID* iid : {&IID_ISqlpaneCtl, &IID_IDispatch, &IID_IPersistPropertyBag, &IID_IPersistStreamInit,
                         &IID_IPersistStorage, &IID_IViewObjectEx, &IID_IOleInPlaceObjectWindowless,
                         &IID_IOleInPlaceActiveObject, &IID_IOleControl, &IID_IConnectionPointContainer,
                         &IID_ISpecifyPropertyPages, &IID_IQuickActivate, &IID_IDataObject, &IID_IObjectSafety,
                         &IID_IProvideClassInfo2}) {
    ComPtr<IUnknown> face;
    EXPECT_EQ(control->QueryInterface(*iid, face.outVoid()), S_OK);
  }
  ComPtr<IProvideClassInfo2> info;
  ASSERT_EQ(control->QueryInterface(IID_IProvideClassInfo2, info.outVoid()), S_OK);
  GUID events{};
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_TRUE(IsEqualIID(events, DIID__ISqlpaneCtlEvents));
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(control->QueryInterface(IID_IObjectSafety, safety.outVoid()), S_OK);
  // Preset to 99, so the zero checked below must have been written by the call.
  DWORD supported = 99, enabled = 99;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  // Names through IDispatch.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Text")};
  DISPID id = 0;
  ASSERT_EQ(static_cast<IDispatch*>(Ctl())->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, DISPID_SQLPANE_TEXT);
}

}  // namespace

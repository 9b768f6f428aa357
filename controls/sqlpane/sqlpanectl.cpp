/*
 * Keeps the control's property values and mirrors them into a child editor window while one
 * exists. A put stores its value, in many cases in a lambda that PutProperty runs once the change
 * is accepted, and then sends the editor a message or a style change. ApplyEditorProperties
 * replays the stored values into a newly made editor. Text also travels back:
 * RefreshTextFromEditor pulls what the user typed into m_text before a read and before the editor
 * goes. Text is UTF-16 on the COM side and ANSI bytes on the editor side. A null m_editor means
 * the stored values stand alone.
 */
#include "controls/sqlpane/sqlpanectl.h"

#include <memory>
#include <string>
#include <vector>

#include "controls/sqlpane/sqlformatter.h"
#include "worksheet/editor/sqleditor.h"

namespace {

using C = CSqlpaneCtl;
// The cast from void* is unchecked, so o must have started as a CSqlpaneCtl pointer, not as one of
// its interface pointers.
C* Of(void* o) { return static_cast<C*>(o); }

// The units as ANSI bytes; a unit that does not convert (a lone surrogate)
// becomes a question mark rather than losing the text.
std::string AnsiOfWide(const char16_t* text, size_t units) {
  std::u16string wide(text != nullptr ? text : u"", text != nullptr ? units : 0);
  // At most two passes: a failed first one replaces the lone surrogates, and a second failure
  // finds none left and gives the empty string.
  for (;;) {
    try {
      char* bytes = Atomic::WideToAnsi(wide.c_str(), Atomic::WholeText, nullptr, 0);
      std::string out(bytes);
      Atomic::Free(bytes);
      return out;
    } catch (Atomic::Exception* e) {
      delete e;
    }
    bool replaced = false;
    for (size_t i = 0; i < wide.size(); i++) {
      char16_t u = wide[i];
      bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
      // D83D DE00 is a pair, so both units are kept and skipped; D83D followed by a letter is a
      // lone high unit and gets replaced.
      bool paired = high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
      if (paired) {
        i++;
      } else if (high || low) {
        wide[i] = u'?';
        replaced = true;
      }
    }
    if (!replaced) return std::string();
  }
}

// SysAllocString copies, so the converted buffer is freed here. A failed conversion gives an empty
// string, and the exception does not reach the COM caller.
BSTR WideOfAnsi(const char* text) {
  try {
    char16_t* wide = Atomic::AnsiToWide(text, Atomic::WholeText, nullptr, 0);
    BSTR out = SysAllocString(wide);
    Atomic::Free(wide);
    return out;
  } catch (Atomic::Exception* e) {
    delete e;
    return SysAllocString(u"");
  }
}

// Copies by the stored length, so embedded nulls survive; null stays null, which COM treats as an
// empty string.
BSTR CopyOf(BSTR text) { return text != nullptr ? SysAllocStringLen(text, SysStringLen(text)) : nullptr; }

// An OLE_COLOR may name a system colour, such as 0x80000005 for the window background, while the
// editor's message needs plain RGB. A value that does not translate becomes black.
COLORREF Translated(OLE_COLOR colour) {
  COLORREF rgb = 0;
  if (FAILED(OleTranslateColor(colour, nullptr, &rgb))) rgb = 0;
  return rgb;
}

}  // namespace

// A null result for non-null input means the grammar rejected the text. Both catch blocks lead to
// the copy at the end, so a formatter exception never leaves this function.
BSTR SqlpaneFormatText(BSTR text) {
  if (text == nullptr) return nullptr;
  std::unique_ptr<Atomic::String> input;
  try {
    // Through the ANSI code page, as the editor holds text: a unit without
    // an ANSI form is a question mark before the formatter sees it.
    input.reset(Atomic::String::FromAnsi(AnsiOfWide(text, SysStringLen(text)).c_str()));
    SqlFormatterImpl formatter;
    const Atomic::String* formatted = formatter.format(input.get());
    // The BSTR is made while the input and the formatter are still alive, since nothing here takes
    // over the returned pointer.
    return formatted != nullptr ? SysAllocString(formatted->GetChars()) : nullptr;
  } catch (Atomic::Exception* e) {
    delete e;
  } catch (...) {
  }
  return CopyOf(text);
}

// The control owns one BSTR in m_text from here to the destructor; whoever replaces it frees the
// old one first.
CSqlpaneCtl::CSqlpaneCtl() { m_text = SysAllocString(u""); }

CSqlpaneCtl::~CSqlpaneCtl() { SysFreeString(m_text); }

// Its own interface, then the base's rows to their null row.
const ComInterfaceEntry* CSqlpaneCtl::Interfaces() {
  // Built on the first call and then kept, so the returned pointer stays valid for later calls.
  static const std::vector<ComInterfaceEntry> rows = [] {
    std::vector<ComInterfaceEntry> all{ComEntry<CSqlpaneCtl, ISqlpaneCtl>(IID_ISqlpaneCtl)};
    for (const ComInterfaceEntry* b = CAxControl::Interfaces();; ++b) {
      // Pushed before the test so that the null row is copied too; it marks the end of the table.
      all.push_back(*b);
      if (b->iid == nullptr) break;
    }
    return all;
  }();
  return rows.data();
}

// Value types here match those in DispatchMembers. Window has no row, as a window handle means
// nothing once saved. A new property that has to survive a save needs a row here and a default in
// ResetProperties.
const AxPersistEntry* CSqlpaneCtl::PersistList(size_t* count) {
  static const AxPersistEntry list[] = {
      {AX_EXTENT, nullptr, VT_EMPTY},
      {DISPID_SQLPANE_AUTOSIZE, "AutoSize", VT_BOOL},
      {DISPID_SQLPANE_BACKCOLOR, "BackColor", VT_UI4},
      {DISPID_SQLPANE_ENABLED, "Enabled", VT_BOOL},
      {DISPID_SQLPANE_MOUSEPOINTER, "MousePointer", VT_I4},
      {DISPID_SQLPANE_TABSTOP, "TabStop", VT_BOOL},
      {DISPID_SQLPANE_TEXT, "Text", VT_BSTR},
      {DISPID_SQLPANE_READONLY, "ReadOnly", VT_BOOL},
      {DISPID_SQLPANE_WRAP, "Wrap", VT_BOOL},
      {DISPID_SQLPANE_BORDERSTYLE, "BorderStyle", VT_I4},
      {DISPID_SQLPANE_APPEARANCE, "Appearance", VT_I4},
  };
  *count = std::size(list);
  return list;
}

// These values repeat the member initialisers in the class, so a changed default must change in
// both places. Only stored values change here; nothing is sent to an editor.
void CSqlpaneCtl::ResetProperties() {
  m_autoSize = false;
  m_backColor = 0x00FFFFFF;
  m_enabled = VARIANT_TRUE;
  m_tabStop = VARIANT_FALSE;
  SysFreeString(m_text);
  m_text = SysAllocString(u"");
  m_mousePointer = 3;
  m_readOnly = VARIANT_FALSE;
  m_wrap = VARIANT_FALSE;
  m_borderStyle = 1;
  m_appearance = 1;
}

void CSqlpaneCtl::OnCreateControl() {
  // The rectangle is in screen coordinates, so only its width and height serve for the child.
  CRect r;
  m_window->GetWindowRect(&r);
  m_editor = CreateWindowExA(0, kSqlEditorClass, "Custom Sql", WS_CHILD | WS_VISIBLE | 1, 0, 0, r.Width(), r.Height(),
                             m_window->GetSafeHwnd(), nullptr, nullptr, nullptr);
  ApplyEditorProperties();
  // Fired last, so that a handler already finds the editor filled with the stored values.
  Fire(DISPID_SQLPANE_ONCONTROLREADY);
}

void CSqlpaneCtl::OnResize(int width, int height) {
  if (m_editor != nullptr) SetWindowPos(m_editor, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSqlpaneCtl::FocusChild() {
  if (m_editor != nullptr) ::SetFocus(m_editor);
}

// S_FALSE reports an arrow key as not handled, which leaves it for the editor.
HRESULT CSqlpaneCtl::OnKey(MSG* msg) {
  if (msg == nullptr) return S_FALSE;
  if (msg->message == WM_KEYDOWN &&
      (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT || msg->wParam == VK_UP || msg->wParam == VK_DOWN))
    return S_FALSE;
  // Any key up counts while the control is UI active, arrows included, so OnChanged can come with
  // the text unchanged.
  if (msg->message == WM_KEYUP && UIActive()) Fire(DISPID_SQLPANE_ONCHANGED);
  return OfferKeyToSite(msg);
}

// The stored text goes in as it is, without another run of the formatter. AutoSize, TabStop and
// MousePointer have no message here and exist only as stored values.
HRESULT CSqlpaneCtl::ApplyEditorProperties() {
  m_editorCreated = 1;
  Send(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(Translated(m_backColor)));
  SetEditorText(m_text);
  Send(WM_ENABLE, m_enabled != 0 ? 1 : 0);
  Send(EM_SETREADONLY, m_readOnly != 0 ? 1 : 0);
  // The last argument is a line width: 0 wraps at the window's edge and 1 turns wrapping off,
  // hence the reversed flag.
  Send(EM_SETTARGETDEVICE, 0, m_wrap != 0 ? 0 : 1);
  SetEditorStyle(GWL_EXSTYLE, WS_EX_CLIENTEDGE, m_appearance != 0);
  SetEditorStyle(GWL_STYLE, WS_BORDER, m_borderStyle != 0);
  return S_OK;
}

void CSqlpaneCtl::SetEditorText(BSTR text) {
  if (m_editor == nullptr) return;
  std::string ansi = text != nullptr ? AnsiOfWide(text, SysStringLen(text)) : std::string();
  SetWindowTextA(m_editor, ansi.c_str());
}

// Only a real change of the style word, then a frame-changed update that
// neither moves, sizes, re-orders nor activates the editor.
void CSqlpaneCtl::SetEditorStyle(int index, DWORD bit, bool on) {
  if (m_editor == nullptr) return;
  // With a style word of 0x50000001, switching WS_BORDER (0x00800000) on gives 0x50800001; asking
  // for it again finds no difference and returns.
  DWORD style = static_cast<DWORD>(GetWindowLongA(m_editor, index));
  DWORD changed = on ? style | bit : style & ~bit;
  if (changed == style) return;
  SetWindowLongA(m_editor, index, static_cast<LONG>(changed));
  // Windows caches the frame, so the new border bit shows only after SWP_FRAMECHANGED makes it
  // recalculate.
  SetWindowPos(m_editor, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// ---------------------------------------------------------------- properties

HRESULT CSqlpaneCtl::put_AutoSize(VARIANT_BOOL value) {
  // VARIANT_TRUE is -1 with all bits set, so it and 1 both give true, while 2 gives false.
  return PutProperty(DISPID_SQLPANE_AUTOSIZE, true, false, [&] { m_autoSize = (value & 1) != 0; });
}

HRESULT CSqlpaneCtl::get_AutoSize(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_autoSize ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CSqlpaneCtl::put_BackColor(OLE_COLOR colour) {
  // Compares and stores the colour as given; translation happens only on sending, so a system
  // colour reads back as the same system colour.
  if (colour == m_backColor) return S_OK;
  m_backColor = colour;
  if (m_editor != nullptr) Send(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(Translated(colour)));
  return S_OK;
}

HRESULT CSqlpaneCtl::get_BackColor(OLE_COLOR* colour) {
  if (colour == nullptr) return E_POINTER;
  *colour = m_backColor;
  return S_OK;
}

HRESULT CSqlpaneCtl::put_Enabled(VARIANT_BOOL value) {
  PutProperty(DISPID_SQLPANE_ENABLED, true, false, [&] { m_enabled = value; });
  // Sends m_enabled, not value: after a refusal it still holds the old flag, and the editor stays
  // in step with the property.
  if (m_editor != nullptr) Send(WM_ENABLE, m_enabled != 0 ? 1 : 0);
  return S_OK;
}

HRESULT CSqlpaneCtl::get_Enabled(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_enabled;
  return S_OK;
}

HRESULT CSqlpaneCtl::get_Window(intptr_t* window) {
  // Gives 0 while the control has no window.
  if (window == nullptr) return E_POINTER;
  *window = reinterpret_cast<intptr_t>(m_window ? m_window->GetSafeHwnd() : nullptr);
  return S_OK;
}

HRESULT CSqlpaneCtl::put_TabStop(VARIANT_BOOL value) {
  return PutProperty(DISPID_SQLPANE_TABSTOP, true, false, [&] { m_tabStop = value; });
}

HRESULT CSqlpaneCtl::get_TabStop(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_tabStop;
  return S_OK;
}

HRESULT CSqlpaneCtl::put_Text(BSTR text) {
  BSTR formatted = SqlpaneFormatText(text);
  // The lambda stores its own copy, so formatted stays owned by this method and is freed once at
  // the end.
  PutProperty(DISPID_SQLPANE_TEXT, true, false, [&] {
    SysFreeString(m_text);
    m_text = CopyOf(formatted);
  });
  // Without an editor only m_text changes and OnChanged is not raised.
  if (m_editor != nullptr) {
    SetEditorText(formatted);
    Fire(DISPID_SQLPANE_ONCHANGED);
  }
  SysFreeString(formatted);
  return S_OK;
}

// Replaces m_text without telling the property-change sinks; with no editor the stored text stays.
void CSqlpaneCtl::RefreshTextFromEditor() {
  if (m_editor == nullptr) return;
  LRESULT length = Send(WM_GETTEXTLENGTH);
  // One byte more than the length for the terminator: 5 bytes of text need a buffer of 6. A zero
  // or negative length still leaves one byte.
  std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  Send(WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.back() = '\0';
  SysFreeString(m_text);
  m_text = WideOfAnsi(buffer.data());
}

void CSqlpaneCtl::OnDestroyControl() {
  // Must come before m_editor is cleared, or the refresh would return early and lose the typed
  // text. m_editorCreated stays 1, so test m_editor to learn whether an editor is live.
  RefreshTextFromEditor();
  m_editor = nullptr;
}

HRESULT CSqlpaneCtl::get_Text(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  // Typing does not update m_text as it happens, so the editor is read on each call.
  RefreshTextFromEditor();
  *text = CopyOf(m_text);
  return S_OK;
}

HRESULT CSqlpaneCtl::put_MousePointer(LONG value) {
  return PutProperty(DISPID_SQLPANE_MOUSEPOINTER, true, false, [&] { m_mousePointer = value; });
}

HRESULT CSqlpaneCtl::get_MousePointer(LONG* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_mousePointer;
  return S_OK;
}

HRESULT CSqlpaneCtl::get_ReadOnly(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_readOnly;
  return S_OK;
}

HRESULT CSqlpaneCtl::put_ReadOnly(VARIANT_BOOL value) {
  if (value == m_readOnly) return S_OK;
  HRESULT hr = PutProperty(DISPID_SQLPANE_READONLY, true, true, [&] { m_readOnly = value; });
  // S_FALSE, a refusal, is also a success code, so the test is for S_OK exactly; SUCCEEDED would
  // let it through.
  if (hr == S_OK && m_editor != nullptr) Send(EM_SETREADONLY, m_readOnly != 0 ? 1 : 0);
  return hr;
}

HRESULT CSqlpaneCtl::get_Wrap(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_wrap;
  return S_OK;
}

HRESULT CSqlpaneCtl::put_Wrap(VARIANT_BOOL value) {
  if (value == m_wrap) return S_OK;
  m_wrap = value;
  if (m_editor != nullptr) Send(EM_SETTARGETDEVICE, 0, m_wrap != 0 ? 0 : 1);
  return S_OK;
}

HRESULT CSqlpaneCtl::get_BorderStyle(LONG* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_borderStyle;
  return S_OK;
}

HRESULT CSqlpaneCtl::put_BorderStyle(LONG value) {
  if (value == m_borderStyle) return S_OK;
  HRESULT hr = PutProperty(DISPID_SQLPANE_BORDERSTYLE, true, true, [&] { m_borderStyle = value; });
  // Going from 1 to 2 is stored and announced, but the border bit is already set, so
  // SetEditorStyle leaves the window alone. It also copes with a missing editor.
  if (hr == S_OK) SetEditorStyle(GWL_STYLE, WS_BORDER, m_borderStyle != 0);
  return hr;
}

HRESULT CSqlpaneCtl::get_Appearance(LONG* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_appearance;
  return S_OK;
}

HRESULT CSqlpaneCtl::put_Appearance(LONG value) {
  if (value == m_appearance) return S_OK;
  HRESULT hr = PutProperty(DISPID_SQLPANE_APPEARANCE, true, true, [&] { m_appearance = value; });
  // WS_EX_CLIENTEDGE lives in the extended style word, hence the other index than for the border.
  if (hr == S_OK) SetEditorStyle(GWL_EXSTYLE, WS_EX_CLIENTEDGE, m_appearance != 0);
  return hr;
}

// ---------------------------------------------------------------- dispatch

std::pair<const DispMember*, size_t> CSqlpaneCtl::DispatchMembers() {
  // A readable and writable property has two rows with one DISPID, told apart by G and P; Window
  // has only G. The Text getter writes its new BSTR straight into the result, which passes
  // ownership to the caller.
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT;
  static const DispMember members[] = {
      {DISPID_SQLPANE_AUTOSIZE, "AutoSize", G, VT_BOOL, 0, {}, DispGet<&C::get_AutoSize>},
      {DISPID_SQLPANE_AUTOSIZE, "AutoSize", P, VT_EMPTY, 1, {VT_BOOL}, DispPut<&C::put_AutoSize>},
      {DISPID_SQLPANE_BACKCOLOR, "BackColor", G, VT_UI4, 0, {}, DispGet<&C::get_BackColor>},
      {DISPID_SQLPANE_BACKCOLOR, "BackColor", P, VT_EMPTY, 1, {VT_UI4}, DispPut<&C::put_BackColor>},
      {DISPID_SQLPANE_ENABLED, "Enabled", G, VT_BOOL, 0, {}, DispGet<&C::get_Enabled>},
      {DISPID_SQLPANE_ENABLED, "Enabled", P, VT_EMPTY, 1, {VT_BOOL}, DispPut<&C::put_Enabled>},
      {DISPID_SQLPANE_WINDOW, "Window", G, VT_I8, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         intptr_t w = 0;
         HRESULT hr = Of(o)->get_Window(&w);
         r->llVal = w;
         return hr;
       }},
      {DISPID_SQLPANE_TABSTOP, "TabStop", G, VT_BOOL, 0, {}, DispGet<&C::get_TabStop>},
      {DISPID_SQLPANE_TABSTOP, "TabStop", P, VT_EMPTY, 1, {VT_BOOL}, DispPut<&C::put_TabStop>},
      {DISPID_SQLPANE_TEXT, "Text", G, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return Of(o)->get_Text(&r->bstrVal); }},
      {DISPID_SQLPANE_TEXT, "Text", P, VT_EMPTY, 1, {VT_BSTR},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->put_Text(a[0].bstrVal); }},
      {DISPID_SQLPANE_MOUSEPOINTER, "MousePointer", G, VT_I4, 0, {}, DispGet<&C::get_MousePointer>},
      {DISPID_SQLPANE_MOUSEPOINTER, "MousePointer", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_MousePointer>},
      {DISPID_SQLPANE_READONLY, "ReadOnly", G, VT_BOOL, 0, {}, DispGet<&C::get_ReadOnly>},
      {DISPID_SQLPANE_READONLY, "ReadOnly", P, VT_EMPTY, 1, {VT_BOOL}, DispPut<&C::put_ReadOnly>},
      {DISPID_SQLPANE_WRAP, "Wrap", G, VT_BOOL, 0, {}, DispGet<&C::get_Wrap>},
      {DISPID_SQLPANE_WRAP, "Wrap", P, VT_EMPTY, 1, {VT_BOOL}, DispPut<&C::put_Wrap>},
      {DISPID_SQLPANE_BORDERSTYLE, "BorderStyle", G, VT_I4, 0, {}, DispGet<&C::get_BorderStyle>},
      {DISPID_SQLPANE_BORDERSTYLE, "BorderStyle", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_BorderStyle>},
      {DISPID_SQLPANE_APPEARANCE, "Appearance", G, VT_I4, 0, {}, DispGet<&C::get_Appearance>},
      {DISPID_SQLPANE_APPEARANCE, "Appearance", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_Appearance>},
  };
  return {members, std::size(members)};
}

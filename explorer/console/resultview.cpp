/*
 * Picks and builds what the result pane shows for a node: a list, the console's own message view,
 * a hosted control, a web page or a taskpad. Show drives it: it clears the old view, asks the
 * component for a type text, has ConsoleChooseResultView sort that text into a kind, and creates
 * the matching object inside a window that is made on first need. The current choice and the view
 * object are the shared state that Message and Describe read and Clear resets.
 */
#include "explorer/console/resultview.h"

#include "explorer/console/taskpad.h"
#include "explorer/console/webview.h"
#include "platform/ax/axcontrol.h"

namespace {

class MessageView : public ComObjectRoot, public IMessageView {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<MessageView, IMessageView>(IID_IMessageView), {nullptr, nullptr}};
    return rows;
  }
  HRESULT SetTitleText(LPCOLESTR title) override {
    content.title = title != nullptr ? title : u"";
    return S_OK;
  }
  HRESULT SetBodyText(LPCOLESTR body) override {
    content.body = body != nullptr ? body : u"";
    return S_OK;
  }
  HRESULT SetIcon(IconIdentifier icon) override {
    content.icon = icon;
    return S_OK;
  }
  HRESULT Clear() override {
    content = MessageViewContent{u"", u"", Icon_None};
    return S_OK;
  }
  MessageViewContent content{u"", u"", Icon_None};
};
using MessageViewObject = ComObject<MessageView>;

// compare clips the range to the text's length, so a text shorter than the prefix simply differs.
bool startsWith(const std::u16string& s, const char16_t* prefix) {
  return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

std::string guidText(const CLSID& c) {
  OLECHAR text[40] = {};
  StringFromGUID2(c, text, 40);
  return AfxUtf8FromUtf16(std::u16string_view(text));
}

const char* iconName(LONG icon) {
  switch (icon) {
    case Icon_Error: return "error";
    case Icon_Question: return "question";
    case Icon_Warning: return "warning";
    case Icon_Information: return "information";
    default: return "none";
  }
}

}  // namespace

ResultViewChoice ConsoleChooseResultView(LPCOLESTR type, LONG options) {
  ResultViewChoice c{ResultViewKind::List, type != nullptr ? type : u"", {}, options};
  if (c.type.empty()) return c;
  if (c.type.front() == u'{' && SUCCEEDED(CLSIDFromString(c.type.c_str(), &c.clsid))) {
    c.kind = IsEqualCLSID(c.clsid, CLSID_MessageView) ? ResultViewKind::Message : ResultViewKind::Control;
  } else if (startsWith(c.type, u"file://")) {
    c.kind = ResultViewKind::Web;
  } else if (startsWith(c.type, u"res://")) {
    c.kind = ResultViewKind::Taskpad;
  }
  return c;
}

ConsoleResultPane::ConsoleResultPane() = default;

ConsoleResultPane::~ConsoleResultPane() { Clear(); }

// Creates the window on the first call. Without a parent it is a pop-up lacking WS_VISIBLE, so it
// stays hidden and can still host controls when the console runs without a window.
CWnd* ConsoleResultPane::Window() {
  if (!m_window) {
    m_window = std::make_unique<CWnd>();
    if (m_parent != nullptr) m_window->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, m_rect, m_parent, 3);
    else m_window->CreateEx(0, nullptr, "Result pane", WS_POPUP, m_rect, nullptr, 0);
  }
  return m_window.get();
}

// The view goes first because its windows are children of the pane's window. The new window is not
// made here; the next call of Window creates it under the new parent.
void ConsoleResultPane::Attach(CWnd* parent, const CRect& rect) {
  Clear();
  if (m_window) m_window->DestroyWindow();
  m_window.reset();
  m_parent = parent;
  m_rect = rect;
}

// The rectangle is stored even when no window exists yet, and Window uses it later. Views inside
// are placed in client coordinates: (100, 50, 700, 450) gives them (0, 0, 600, 400).
void ConsoleResultPane::Place(const CRect& rect) {
  m_rect = rect;
  if (!m_window) return;
  m_window->MoveWindow(rect);
  CRect client(0, 0, rect.Width(), rect.Height());
  if (m_container) m_container->MoveWindow(client);
  if (m_web && m_web->Window() != nullptr) m_web->Window()->MoveWindow(client);
}

// The control is deactivated while its container window still exists, and only then is the window
// destroyed. The pane's own window stays for the next view.
void ConsoleResultPane::Clear() {
  if (m_container) {
    m_container->Deactivate();
    m_container->DestroyWindow();
    m_container.reset();
  }
  m_web.reset();
  m_taskpad.reset();
  m_view = ComPtr<IUnknown>();
  m_choice = ResultViewChoice{ResultViewKind::List, u"", {}, 0};
}

HRESULT ConsoleResultPane::Show(IComponent* component, MMC_COOKIE cookie, IDataObject* object) {
  Clear();
  if (component == nullptr) return S_OK;
  LPOLESTR type = nullptr;
  LONG options = 0;
  // The result is not looked at: if the component sets no text, type stays null and the list is
  // chosen.
  component->GetResultViewType(cookie, &type, &options);
  m_choice = ConsoleChooseResultView(type, options);
  // The text was allocated for the caller, who must free it. The choice already holds a copy, and
  // a null pointer is fine here.
  CoTaskMemFree(type);
  switch (m_choice.kind) {
    case ResultViewKind::Message: {
      MessageViewObject* view = nullptr;
      HRESULT hr = MessageViewObject::New(nullptr, nullptr, &view);
      if (FAILED(hr)) return hr;
      m_view = ComPtr<IUnknown>(static_cast<IMessageView*>(view), false);
      return S_OK;
    }
    case ResultViewKind::Control: {
      CWnd* pane = Window();
      CRect r;
      pane->GetClientRect(&r);
      m_container = std::make_unique<CAxContainerWnd>();
      HRESULT hr = E_FAIL;
      if (m_container->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, r, pane, 1)) {
        hr = m_container->CreateControl(m_choice.clsid);
        if (SUCCEEDED(hr)) hr = m_container->Activate();
      }
      if (FAILED(hr)) {
        // Clear resets m_choice, so the choice is saved first. Afterwards the kind is List, but
        // type still tells which control was asked for.
        ResultViewChoice failed = m_choice;
        Clear();
        m_choice.type = failed.type;
        return hr;
      }
      // m_view is set before the notification, so a snap-in that asks for the view while handling
      // MMCN_INITOCX already finds the control.
      m_view = ComPtr<IUnknown>(m_container->Control());
      component->Notify(object, MMCN_INITOCX, 0, reinterpret_cast<LPARAM>(m_view.get()));
      return S_OK;
    }
    case ResultViewKind::Web:
      // The page loads once the console's loop runs, after MMCN_SHOW, so
      // that the snap-in can advise the browser first.
      m_web = std::make_unique<ConsoleWebView>(Window(), m_choice.type);
      m_view = ComPtr<IUnknown>(m_web->Browser());
      return m_view ? S_OK : E_OUTOFMEMORY;
    case ResultViewKind::Taskpad:
      m_taskpad = std::make_unique<ConsoleTaskpad>(Window(), m_choice.type);
      // On failure the taskpad object is kept, so its error text can still be read through
      // Taskpad.
      return m_taskpad->Error().empty() ? S_OK : E_FAIL;
    default:
      return S_OK;
  }
}

const MessageViewContent* ConsoleResultPane::Message() const {
  if (m_choice.kind != ResultViewKind::Message || !m_view) return nullptr;
  // The casts retrace the way Show stored the pointer, through IMessageView. MessageView has
  // several bases, so a direct reinterpretation of the IUnknown pointer could give a wrong
  // address.
  return &static_cast<MessageView*>(static_cast<IMessageView*>(m_view.get()))->content;
}

std::vector<std::string> ConsoleResultPane::Describe() const {
  switch (m_choice.kind) {
    case ResultViewKind::Message: {
      const MessageViewContent* m = Message();
      return {std::string("message ") + iconName(m->icon) + ": " + AfxUtf8FromUtf16(m->title), AfxUtf8FromUtf16(m->body)};
    }
    case ResultViewKind::Control: {
      std::string line = "control " + guidText(m_choice.clsid);
      if ((m_choice.options & MMC_VIEW_OPTIONS_NOLISTVIEWS) != 0) line += " (no list views)";
      return {line};
    }
    case ResultViewKind::Web: return {"web " + AfxUtf8FromUtf16(m_choice.type)};
    case ResultViewKind::Taskpad: return {"taskpad " + AfxUtf8FromUtf16(m_choice.type)};
    default: return {"list"};
  }
}

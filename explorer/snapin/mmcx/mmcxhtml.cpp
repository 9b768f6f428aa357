// Web-page result parts: the page URL, and the browser sink that gives
// each loaded document the node's host handler.
#include <cstdio>

#include "explorer/snapin/mmcx/mmcxnode.h"
#include "platform/com/comimpl.h"
#include "platform/lang/lang.h"

namespace {

constexpr LONG kPageOptions = 17;  // no list views, a new view

bool contains(LPCOLESTR text, const char16_t* part) {
  return std::u16string_view(text).find(part) != std::u16string_view::npos;
}

// Gives each document the browser loads the node's host handler.
class PageEvents : public ComObjectRoot, public IDispatch {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<PageEvents, IDispatch>(IID_IDispatch),
                                             ComEntry<PageEvents, IDispatch>(DIID_DWebBrowserEvents2),
                                             {nullptr, nullptr}};
    return rows;
  }
  PageEvents(IWebBrowser2* browser, IDocHostUIHandler* handler) : m_browser(browser), m_handler(handler) {}
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    if (member != DISPID_DOWNLOADCOMPLETE) return S_OK;
    ComPtr<IDispatch> document;
    ComPtr<ICustomDoc> custom;
    if (SUCCEEDED(m_browser->get_Document(document.out())) && document &&
        SUCCEEDED(document->QueryInterface(IID_ICustomDoc, custom.outVoid())))
      custom->SetUIHandler(m_handler.get());
    return S_OK;
  }

 private:
  // Not held: the browser holds this sink while it may fire, and holding it
  // back would keep both alive when the view ends without a hide.
  IWebBrowser2* m_browser;
  ComPtr<IDocHostUIHandler> m_handler;
};

ComPtr<IConnectionPoint> browserEvents(IWebBrowser2* browser) {
  ComPtr<IConnectionPointContainer> container;
  ComPtr<IConnectionPoint> point;
  if (SUCCEEDED(browser->QueryInterface(IID_IConnectionPointContainer, container.outVoid())))
    container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.out());
  return point;
}

}  // namespace

HRESULT MmcXMakePageUrl(IUnknown* node, LPCOLESTR name, DWORD* receiver, LPOLESTR* url) {
  if (name == nullptr || url == nullptr) return E_POINTER;
  *url = nullptr;
  if (contains(name, u"://")) return CoTaskDupW(name, url);
  std::string library = LangBundlePath(MmcXResourceModule());
  LPOLESTR path = nullptr;
  HRESULT hr = AnsiToCoTaskW(library.c_str(), &path);
  if (FAILED(hr)) return hr;
  std::u16string text = u"res://";
  text += path;
  CoTaskMemFree(path);
  text += u"/";
  text += name;
  ComPtr<IXReceiver> pageObject;
  if (!contains(name, u"#") && node != nullptr &&
      SUCCEEDED(node->QueryInterface(IID_IXReceiver, pageObject.outVoid()))) {
    DWORD number = receiver != nullptr ? *receiver : 0;
    if (number == 0 && SUCCEEDED(MmcRegisterReceiver(pageObject.get(), &number)) && receiver != nullptr)
      *receiver = number;
    if (number != 0) {
      char hex[16];
      snprintf(hex, sizeof hex, "#%x", static_cast<unsigned>(number));
      for (const char* p = hex; *p != '\0'; ++p) text.push_back(static_cast<char16_t>(*p));
    }
  }
  return CoTaskDupW(text.c_str(), url);
}

HRESULT CMmcXNodeResultHTML::GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) {
  if (viewType == nullptr || options == nullptr) return E_POINTER;
  if (!UsesListView()) return CMmcXNodeResultImpl::GetResultViewType(view, viewType, options);
  *viewType = nullptr;
  *options = 0;
  m_messageView = false;
  LPOLESTR page = nullptr;
  if (FAILED(GetPageUrl(&page)) || page == nullptr) return S_FALSE;
  *options = kPageOptions;
  HRESULT hr = MmcXMakePageUrl(m_node.get(), page, &m_receiver, viewType);
  CoTaskMemFree(page);
  return hr;
}

HRESULT CMmcXNodeResultHTML::Detach() {
  if (m_receiver != 0) MmcRevokeReceiver(m_receiver);
  m_receiver = 0;
  return CMmcXNodeResultImpl::Detach();
}

HRESULT CMmcXNodeResultHTML::GetWebBrowser(IXComponentResult* view, IWebBrowser2** browser) {
  if (browser == nullptr) return E_POINTER;
  *browser = nullptr;
  ComPtr<IUnknown> control;
  if (view == nullptr || FAILED(view->GetResultView(control.out())) || !control) return E_FAIL;
  return control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser));
}

HRESULT CMmcXNodeResultHTMLAdv::OnShow(IXComponentResult* view, BOOL show) {
  if (m_messageView) return CMmcXNodeResultImpl::OnShow(view, show);
  ComPtr<IWebBrowser2> browser;
  if (FAILED(GetWebBrowser(view, browser.out())) || !browser) return S_OK;
  ComPtr<IConnectionPoint> point = browserEvents(browser.get());
  if (!point) return S_OK;
  if (show) {
    ComPtr<IUnknown> sink;
    HRESULT hr = ComObject<PageEvents, ComAtomicCount>::Create(nullptr, nullptr, IID_IUnknown, sink.outVoid(),
                                                               browser.get(), static_cast<IDocHostUIHandler*>(this));
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = point->Advise(sink.get(), &cookie);
    if (SUCCEEDED(hr)) view->SetBrowserCookie(cookie);
    return hr;
  }
  DWORD cookie = 0;
  view->GetBrowserCookie(&cookie);
  if (cookie != 0) point->Unadvise(cookie);
  view->SetBrowserCookie(0);
  return S_OK;
}

HRESULT CMmcXNodeResultHTMLAdv::GetExternal(IDispatch** external) {
  if (external == nullptr) return E_POINTER;
  *external = nullptr;
  if (!m_node || FAILED(m_node->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(external)))) return S_FALSE;
  return S_OK;
}

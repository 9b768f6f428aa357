// Property sheets: page handles, the modal sheet window, its tabs and
// buttons, and the notifications that tell the pages what happens.
#include "platform/win/propsheet.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/internal.h"

// A page handle: the caller's record as copied, and the page's window once
// shown.
struct _PSP {
  // A shallow copy: the strings and the template it points to remain the caller's and must last as
  // long as the page.
  PROPSHEETPAGEA record;
  AfxDlgTemplate childTemplate{};
  // Null until the page is first shown, and again after a failed creation.
  std::unique_ptr<AfxProcDialog> window;
  bool changed = false;
};

namespace {

constexpr UINT kTabId = 0x3020;
// Dialog units of the sheet's frame around the largest page.
constexpr int kMargin = 4, kTabStrip = 14, kButtonWidth = 50, kButtonHeight = 14;

// A pointer value up to 0xFFFF is a resource number, not an address. Null passes too, so callers
// that care test for it first.
bool IsResourceNumber(const char* s) { return reinterpret_cast<uintptr_t>(s) <= 0xFFFF; }

UINT CallBack(_PSP* p, UINT code) {
  // Without a callback the page may be created, hence 1 for PSPCB_CREATE; the answer to the other
  // codes is not used.
  if ((p->record.dwFlags & PSP_USECALLBACK) == 0 || p->record.pfnCallback == nullptr)
    return code == PSPCB_CREATE ? 1 : 0;
  return p->record.pfnCallback(nullptr, code, &p->record);
}

const AfxDlgTemplate* TemplateOf(const PROPSHEETPAGEA& r) {
  if ((r.dwFlags & PSP_DLGINDIRECT) != 0) return r.pResource;
  return AfxFindDialogTemplate(r.hInstance, r.pszTemplate);
}

std::string TextOf(HINSTANCE module, const char* text) {
  if (text == nullptr) return {};
  if (!IsResourceNumber(text)) return text;
  char buffer[512];
  LoadStringA(module, static_cast<UINT>(reinterpret_cast<uintptr_t>(text)), buffer, sizeof buffer);
  return buffer;
}

// The record's own title wins only with PSP_USETITLE; otherwise the page's tab shows its
// template's caption.
std::string TitleOf(const _PSP& p) {
  if ((p.record.dwFlags & PSP_USETITLE) != 0 && p.record.pszTitle != nullptr)
    return TextOf(p.record.hInstance, p.record.pszTitle);
  const AfxDlgTemplate* t = TemplateOf(p.record);
  return t != nullptr && t->caption != nullptr ? t->caption : "";
}

// A dialog whose template is built at run time. The template points into m_caption and m_items, so
// neither may change once the constructor is done.
class AfxSheetDialog : public CDialog {
 public:
  AfxSheetDialog(std::vector<_PSP*> pages, const std::string& caption, DWORD flags)
      : m_pages(std::move(pages)), m_caption(caption), m_flags(flags) {
    int pw = 0, ph = 0;
    for (_PSP* p : m_pages)
      if (const AfxDlgTemplate* t = TemplateOf(p->record)) pw = std::max(pw, t->cx), ph = std::max(ph, t->cy);
    // For a largest page of 200 by 100 the tab control is 208 by 122, the sheet 216 wide, and the
    // buttons start at y 130.
    const int tabW = pw + 2 * kMargin, tabH = ph + kTabStrip + 2 * kMargin;
    const int cx = tabW + 2 * kMargin, by = kMargin + tabH + kMargin;
    m_items.push_back({"SysTabControl32", "", kTabId, kMargin, kMargin, tabW, tabH, WS_VISIBLE | WS_TABSTOP, 0});
    std::vector<std::pair<UINT, const char*>> buttons{{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    if ((flags & PSH_NOAPPLYNOW) == 0) buttons.emplace_back(ID_APPLY_NOW, "&Apply");
    if ((flags & PSH_HASHELP) != 0) buttons.emplace_back(IDHELP, "Help");
    // Aligns the row of buttons to the right margin. With a width of 216 and three buttons, x is
    // 216 - 4 - 162 + 4 = 54, and the last button ends at 212, one margin from the edge.
    int x = cx - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + kMargin) + kMargin;
    for (const auto& [id, text] : buttons) {
      DWORD style = WS_VISIBLE | WS_TABSTOP | (id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (id == ID_APPLY_NOW ? WS_DISABLED : 0);
      m_items.push_back({"BUTTON", text, id, x, by, kButtonWidth, kButtonHeight, style, 0});
      x += kButtonWidth + kMargin;
    }
    // The address of the items is taken only after the last one is added, since a growing vector
    // would move them.
    m_template = AfxDlgTemplate{m_caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, cx,
                                by + kButtonHeight + kMargin, nullptr, 0, m_items.data(),
                                static_cast<int>(m_items.size())};
    m_pIndirect = &m_template;
  }

  void SetStart(int page) { m_start = page; }
  void SetOwnerWindow(CWnd* parent) { m_pParentWnd = parent; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG: {
        // The base class runs first, so that the tab control exists when it is looked up.
        CDialog::WindowProc(message, wParam, lParam);
        m_tab = dynamic_cast<CTabCtrl*>(GetDlgItem(static_cast<int>(kTabId)));
        if (m_tab == nullptr) return TRUE;
        for (size_t i = 0; i < m_pages.size(); ++i) m_tab->InsertItem(static_cast<int>(i), TitleOf(*m_pages[i]).c_str());
        CRect area;
        m_tab->GetClientRect(&area);
        // Shrinks the tab's client area to the part below the tabs. The result is still relative
        // to the tab control, so the offset below moves it into the sheet's coordinates, where the
        // pages are placed.
        m_tab->AdjustRect(FALSE, &area);
        CRect tabRect;
        m_tab->GetWindowRect(&tabRect);
        ScreenToClient(&tabRect);
        area.OffsetRect(tabRect.left, tabRect.top);
        m_area = area;
        // Without a first page there is nothing to show; -1 becomes the answer of PropertySheetA.
        if (!ShowPage(m_start)) EndDialog(-1);
        return TRUE;
      }
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK:
            if (Apply(true)) EndDialog(1);
            return 0;
          case IDCANCEL: Cancel(); return 0;
          case ID_APPLY_NOW: Apply(false); return 0;
          case IDHELP:
            if (m_current >= 0) Notify(m_current, PSN_HELP, 0);
            return 0;
          default: break;
        }
        break;
      case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMHDR*>(lParam);
        if (n != nullptr && m_tab != nullptr && n->hwndFrom == m_tab->GetSafeHwnd()) {
          // A non-zero answer keeps the tab where it is, which lets the current page refuse to be
          // left.
          if (n->code == TCN_SELCHANGING) return m_current >= 0 && Notify(m_current, PSN_KILLACTIVE, 0) != 0;
          if (n->code == TCN_SELCHANGE) {
            // The tab has already moved by now, so it is set back when the new page could not be
            // shown.
            if (!ShowPage(m_tab->GetCurSel())) m_tab->SetCurSel(m_current);
            return 0;
          }
        }
        break;
      }
      case PSM_CHANGED:
      case PSM_UNCHANGED: {
        for (_PSP* p : m_pages)
          if (p->window && p->window->GetSafeHwnd() == reinterpret_cast<HWND>(wParam)) p->changed = message == PSM_CHANGED;
        // Apply stays enabled as long as one page still has changes, even if another has just
        // reported none.
        const bool any = std::any_of(m_pages.begin(), m_pages.end(), [](const _PSP* p) { return p->changed; });
        if (CWnd* apply = GetDlgItem(static_cast<int>(ID_APPLY_NOW))) apply->EnableWindow(any);
        return 0;
      }
      case PSM_SETCURSEL: {
        int index = static_cast<int>(wParam);
        // A page handle in lParam takes precedence over the index in wParam; a handle not in the
        // sheet leaves the index in force.
        for (size_t i = 0; i < m_pages.size(); ++i)
          if (lParam != 0 && reinterpret_cast<HPROPSHEETPAGE>(lParam) == m_pages[i]) index = static_cast<int>(i);
        if (index < 0 || index >= static_cast<int>(m_pages.size())) return FALSE;
        if (m_current >= 0 && index != m_current && Notify(m_current, PSN_KILLACTIVE, 0) != 0) return FALSE;
        return ShowPage(index);
      }
      case PSM_APPLY: return Apply(false);
      case PSM_PRESSBUTTON: {
        // Indexed by the button number in wParam: 5 posts IDOK, for example, and 0 to 3 have no
        // button here. Posting lets the sender finish before the sheet may close.
        const UINT ids[] = {0, 0, 0, 0, ID_APPLY_NOW, IDOK, IDCANCEL, IDHELP};
        if (wParam < 8 && ids[wParam] != 0) PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ids[wParam]), BN_CLICKED), 0);
        return 0;
      }
      case PSM_CANCELTOCLOSE:
        if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->SetWindowText("Close");
        if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
        return 0;
      case PSM_SETTITLEA: {
        std::string title = TextOf(nullptr, reinterpret_cast<const char*>(lParam));
        if ((wParam & PSH_PROPTITLE) != 0) title += " Properties";
        SetWindowText(title.c_str());
        return 0;
      }
      case PSM_GETTABCONTROL: return reinterpret_cast<LRESULT>(m_tab != nullptr ? m_tab->GetSafeHwnd() : nullptr);
      case PSM_GETCURRENTPAGEHWND:
        return m_current >= 0 && m_pages[m_current]->window
                   ? reinterpret_cast<LRESULT>(m_pages[m_current]->window->GetSafeHwnd())
                   : 0;
      default: break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
  }

 protected:
  // Emptied, like OnCancel, so that the base class cannot end the dialog past Apply and Cancel,
  // which ask the pages first.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  LRESULT Notify(int index, UINT code, LPARAM param) {
    _PSP* p = m_pages[index];
    // A page that was never shown has no window and answers 0, which counts as consent and as a
    // successful apply.
    if (!p->window || p->window->GetSafeHwnd() == nullptr) return 0;
    PSHNOTIFY n{{m_hWnd, 0, code}, param};
    return SendMessageA(p->window->GetSafeHwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }

  // Creates the page's window on first use and then switches to it. On failure the page shown
  // before stays current and visible.
  bool ShowPage(int index) {
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return false;
    _PSP* p = m_pages[index];
    if (!p->window) {
      const AfxDlgTemplate* t = TemplateOf(p->record);
      // The page's callback can refuse creation by answering 0.
      if (t == nullptr || CallBack(p, PSPCB_CREATE) == 0) return false;
      // Works on a copy because the template may be a shared resource. The frame styles go and
      // WS_CHILD comes in, so the page sits inside the sheet; without WS_VISIBLE it stays hidden
      // until it has been placed.
      p->childTemplate = *t;
      p->childTemplate.style =
          (t->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | DS_MODALFRAME)) | WS_CHILD;
      p->childTemplate.x = p->childTemplate.y = 0;
      p->window = std::make_unique<AfxProcDialog>(&p->childTemplate, p->record.pfnDlgProc,
                                                  reinterpret_cast<LPARAM>(&p->record), false);
      if (!p->window->Create(0, this) || p->window->GetSafeHwnd() == nullptr) {
        // Dropping the object makes the next attempt start over, callback included.
        p->window.reset();
        return false;
      }
      p->window->MoveWindow(m_area.left, m_area.top, m_area.Width(), m_area.Height());
    }
    if (m_current >= 0 && m_current != index && m_pages[m_current]->window)
      m_pages[m_current]->window->ShowWindow(SW_HIDE);
    m_current = index;
    if (m_tab != nullptr) m_tab->SetCurSel(index);
    p->window->ShowWindow(SW_SHOWNA);
    Notify(index, PSN_SETACTIVE, 0);
    return true;
  }

  // The current page is asked first, then each page in order until one refuses. Pages before the
  // refusing one have already applied, but the change marks and the Apply button stay as they
  // were. The notification carries 1 for OK and 0 for Apply.
  bool Apply(bool ok) {
    if (m_current >= 0 && Notify(m_current, PSN_KILLACTIVE, 0) != 0) return false;
    for (size_t i = 0; i < m_pages.size(); ++i) {
      const LRESULT r = Notify(static_cast<int>(i), PSN_APPLY, ok ? 1 : 0);
      if (r == PSNRET_INVALID) {
        // Brings the refusing page to the front so the user can correct it;
        // PSNRET_INVALID_NOCHANGEPAGE stops as well but leaves the current page.
        ShowPage(static_cast<int>(i));
        return false;
      }
      if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    for (_PSP* p : m_pages) p->changed = false;
    if (CWnd* apply = GetDlgItem(static_cast<int>(ID_APPLY_NOW))) apply->EnableWindow(FALSE);
    m_applied = true;
    return true;
  }

  void Cancel() {
    if (m_current >= 0 && Notify(m_current, PSN_QUERYCANCEL, 0) != 0) return;
    for (size_t i = 0; i < m_pages.size(); ++i) Notify(static_cast<int>(i), PSN_RESET, 0);
    // Changes applied earlier remain, so cancelling after a successful Apply still answers 1.
    EndDialog(m_applied ? 1 : 0);
  }

  std::vector<_PSP*> m_pages;
  std::string m_caption;
  DWORD m_flags;
  std::vector<AfxDlgItem> m_items;
  AfxDlgTemplate m_template{};
  CTabCtrl* m_tab = nullptr;
  CRect m_area;
  int m_start = 0;
  // -1 until a page has been shown; it must be tested before it is used as an index.
  int m_current = -1;
  bool m_applied = false;
};

bool KnownPageSize(DWORD size) {
  return size == PROPSHEETPAGEA_V1_SIZE || size == PROPSHEETPAGEA_V2_SIZE || size == sizeof(PROPSHEETPAGEA);
}

}  // namespace

HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page) {
  // Refusing a page without a template here means TemplateOf is expected to succeed later, when
  // the sheet is sized.
  if (page == nullptr || !KnownPageSize(page->dwSize) || page->pfnDlgProc == nullptr || TemplateOf(*page) == nullptr)
    return nullptr;
  auto* p = afx_new<_PSP>();
  p->record = *page;
  if (page->dwSize == PROPSHEETPAGEA_V1_SIZE) p->record.pszHeaderTitle = p->record.pszHeaderSubTitle = nullptr;
  CallBack(p, PSPCB_ADDREF);
  return p;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (page == nullptr) return FALSE;
  // The window goes before its object, and the release callback runs while the record it receives
  // still exists.
  if (page->window && page->window->GetSafeHwnd() != nullptr) page->window->DestroyWindow();
  page->window.reset();
  CallBack(page, PSPCB_RELEASE);
  afx_delete(page);
  return TRUE;
}

// Takes over the pages, those passed as handles too: they are destroyed on success and on failure
// alike, so a caller must not use the handles afterwards. Only a null header leaves with nothing
// done.
INT_PTR PropertySheetA(const PROPSHEETHEADERA* header) {
  if (header == nullptr) return -1;
  const DWORD size = header->dwSize;
  const bool knownSize =
      size == PROPSHEETHEADERA_V1_SIZE || size == PROPSHEETHEADERA_V2_SIZE || size == sizeof(PROPSHEETHEADERA);
  std::vector<_PSP*> pages;
  bool bad = !knownSize || (header->dwFlags & PSH_MODELESS) != 0 || header->nPages == 0;
  // Runs on after a bad page so that the remaining ones are collected and released as well.
  for (UINT i = 0; i < header->nPages; ++i) {
    _PSP* p = nullptr;
    if ((header->dwFlags & PSH_PROPSHEETPAGE) != 0)
      p = header->ppsp != nullptr ? CreatePropertySheetPageA(&header->ppsp[i]) : nullptr;
    else
      p = header->phpage != nullptr ? header->phpage[i] : nullptr;
    if (p == nullptr) bad = true;
    else pages.push_back(p);
  }
  auto release = [&pages] {
    for (_PSP* p : pages) DestroyPropertySheetPage(p);
  };
  if (bad) {
    release();
    return -1;
  }
  std::string caption = TextOf(header->hInstance, header->pszCaption);
  if ((header->dwFlags & PSH_PROPTITLE) != 0) caption += " Properties";
  int start = 0;
  if ((header->dwFlags & PSH_USEPSTARTPAGE) != 0) {
    const std::string wanted = TextOf(header->hInstance, header->pStartPage);
    // Without a match the sheet starts at the first page; among equal titles the last one is
    // taken.
    for (size_t i = 0; i < pages.size(); ++i)
      if (TitleOf(*pages[i]) == wanted) start = static_cast<int>(i);
  } else if (header->nStartPage < pages.size()) {
    start = static_cast<int>(header->nStartPage);
  }
  INT_PTR result;
  {
    AfxSheetDialog sheet(pages, caption, header->dwFlags);
    sheet.SetStart(start);
    CWnd* parent = CWnd::FromHandle(header->hwndParent);
    sheet.SetOwnerWindow(parent);
    // Remembers the parent's state so that one already disabled by someone else is not enabled at
    // the end; it may also have been destroyed in the meantime.
    const bool wasEnabled = parent != nullptr && parent->IsWindowEnabled();
    if (wasEnabled) parent->EnableWindow(FALSE);
    result = sheet.DoModal();
    if (wasEnabled && CWnd::IsWindow(header->hwndParent)) parent->EnableWindow(TRUE);
    // The pages' windows went with the sheet's; their objects go now.
    for (_PSP* p : pages) p->window.reset();
  }
  // Has to follow the block above, as the sheet holds pointers to these pages until it is
  // destroyed.
  release();
  // A sheet whose window went without an end answers as cancelled.
  return result == 1 || result == -1 ? result : 0;
}

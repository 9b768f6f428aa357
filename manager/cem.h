// The enterprise manager's base: messages through the console, the dialog
// base that turns a service error into the details dialog, the check of a
// required edit field, and the framework's property pages.
//
// Texts are UTF-16 (OLECHAR, the same unit as talvojni's TalvoWChar).
// Everything here runs on the console's thread.
#pragma once

#include <memory>
#include <string>

#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/win/dlg.h"
#include "platform/win/propsheet.h"
#include "talvo/jni/talvojni.h"

static_assert(sizeof(OLECHAR) == sizeof(TalvoWChar), "the snap-in's texts are talvojni's wide texts");

// ---------------------------------------------------------------- console messages
//
// The console pointers are the framework's (MmcXSetGlobalConsole,
// MmcXSetActiveComponent): the component sets them at its initialisation and
// activation and clears them at its destruction.

// A message box raised by the held console: the button it answers, or -1
// without a console (or when the console refuses the box).
int ShowMessageBox(LPCOLESTR text, LPCOLESTR title, UINT style);
// The text in the active view's status bar: the console's answer, or
// E_UNEXPECTED without an active view.
HRESULT SetStatusText(LPCOLESTR text);
// The system's text of an error number (errno when code is 0, read first),
// in a box titled "Error" with style MB_ICONINFORMATION.
void ShowSystemError(int code);
// Its argument unchanged.
LPCOLESTR PassThroughW(LPCOLESTR text);

// A service error in the message-details dialog with that title (every
// caller passes "Service Message"): its message and detailed message, no
// icon style (the error icon). Null texts show as empty ones.
void ShowTalvoError(const CTalvoError& error, LPCOLESTR title);
// The message-details dialog (message, details, caption, icon style: 0 is
// the error icon), modal; its result.
int ShowMessageDetails(LPCOLESTR message, LPCOLESTR details, LPCOLESTR caption, UINT style);

// ---------------------------------------------------------------- dialogs

// Styles of the settings dialogs' template rows.
constexpr DWORD kCemLabel = SS_LEFT | WS_VISIBLE;
constexpr DWORD kCemEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kCemButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kCemCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;

// A service text (none reads as empty) in the dialogs' UTF-8, and a dialog
// text for the service.
CString CemFromJava(JavaString text);
// A service text as UTF-16 (none reads as empty).
std::u16string CemWideFromJava(JavaString text);
std::u16string CemToJava(const CString& text);

// The snap-in library's module state over a scope. Our layer has none (one
// resource table per process): kept so callers read as the design does.
struct CemModuleStateGuard {
  CemModuleStateGuard() {}
  ~CemModuleStateGuard() {}
  CemModuleStateGuard(const CemModuleStateGuard&) = delete;
  CemModuleStateGuard& operator=(const CemModuleStateGuard&) = delete;
};

// Data exchange of an edit field that must not be left empty: on save an
// empty text shows "This field may not be left empty." ("Warning",
// MB_ICONEXCLAMATION) once, puts the focus on the field and fails the
// exchange (the dialog stays open).
void RequireText(CDataExchange* dx, int id, CString& text);

// The snap-in's modal dialogs. A CTalvoError that escapes any of the
// dialog's handlers (initialisation included) ends the dialog with IDCANCEL;
// once its window is gone the first such error is shown (ShowTalvoError,
// "Service Message") and DoModal answers IDCANCEL: the caller treats the
// operation as not done. Handlers undo what they must and let it escape.
class CDlgTalvo : public CDialog {
 public:
  CDlgTalvo(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  INT_PTR DoModal() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::unique_ptr<CTalvoError> m_error;
};

// ---------------------------------------------------------------- property pages

// The dialog procedure of every framework page (win32.h's dialogs): binds
// the page object at WM_INITDIALOG (from the record's lParam), tells the
// sheet of a change on WM_COMMAND codes 0 (clicks, menu commands), 1 (a
// combo box's selection) and 768 (EN_CHANGE) with PSM_CHANGED, answers
// PSN_APPLY with OnApply's result as DWLP_MSGRESULT, hands every other
// message (WM_COMMAND too) to OnMessage, and deletes the page object at
// WM_DESTROY.
INT_PTR PageDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// An abstract property page of a node's sheet, made on the heap (new) and
// owned by its page: deleted when its window ends, or with its handle when
// the page was never shown. Slots in the design's order.
class CMmcXPropertySheet {
 public:
  // Holds owner (AddRef) for the page's life; the console's notify handle is
  // freed at the end unless notOwned (another page frees it).
  CMmcXPropertySheet(IUnknown* owner, LONG_PTR notifyHandle, bool notOwned = false);
  virtual ~CMmcXPropertySheet();
  CMmcXPropertySheet(const CMmcXPropertySheet&) = delete;
  CMmcXPropertySheet& operator=(const CMmcXPropertySheet&) = delete;

  // The page's template (pszTemplate or PSP_DLGINDIRECT with pResource)
  // and, when it has one, pszTitle (living as long as the page); false
  // refuses the page.
  virtual bool FillPageRecord(PROPSHEETPAGEA* page) = 0;
  // After the page handle is made: 0.
  virtual LRESULT OnCreated(HPROPSHEETPAGE) { return 0; }
  // A message of the page's window: true when handled, its answer in *result.
  virtual bool OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual BOOL OnInitDialog() { return 0; }
  // PSN_APPLY's answer: by default the console hears MMCN_PROPERTY_CHANGE
  // with the owner (MMCPropertyChangeNotify) and the page reports
  // PSNRET_NOERROR.
  virtual LRESULT OnApply();

  // The page record (size 48, the resource module, this page, PageDialogProc;
  // PSP_USETITLE when a title is named) filled by FillPageRecord, made a
  // page; null when filling or making fails (the page object is then the
  // caller's again).
  HPROPSHEETPAGE CreatePage();

  HWND GetSafeHwnd() const { return m_hWnd; }
  IUnknown* Owner() const { return m_owner; }
  LONG_PTR NotifyHandle() const { return m_notifyHandle; }

 private:
  friend INT_PTR PageDialogProc(HWND, UINT, WPARAM, LPARAM);
  static UINT PageCallback(HWND, UINT message, PROPSHEETPAGEA* page);

  IUnknown* m_owner;
  LONG_PTR m_notifyHandle;
  bool m_notOwned;
  HWND m_hWnd = nullptr;
  PROPSHEETPAGEA* m_record = nullptr;  // the page's own copy, once shown
};

// ---------------------------------------------------------------- product key and help

// The product settings key below HKEY_CURRENT_USER that holds every setting
// of the snap-in: "Enterprise Manager" below the installed version's key
// "Software\Vorn Technology\VORN Analytic Server\<version>" (at most 255
// characters), the version from the machine's "CurrentVersion" of
// "Software\Vorn Technology\VORN Analytic Server",
// and the help file "<Folder>/Documentation/Pdf/VEM.chm" from the version's
// "Folder". Once per process: true at once when the key is known; else true
// when the version's key was found (the help path set), false otherwise
// (the key may be set while the help path stays empty).
bool InitProductKey();
// The product settings key; empty before InitProductKey found it.
CString ProductKey();
// The help file's path, or "<path>::<topic>" for a topic; empty (the topic
// too) while no help file is known.
CString GetHelpPath(const char* topic = nullptr);
// The product settings key, looked up first when it is not yet known (the
// settings dialogs may open before the first connection); empty without an
// installation, and then no setting is read or written.
CString CemSettingsKey();
// Forgets both (tests, and a new installation).
void ForgetProductKey();

// ---------------------------------------------------------------- remembered codes

// A remembered code (a connection scheme's or a database credential's
// "Code": the service's encrypted password, as good as the password) as it
// is stored: sealed for the user (platform/protect). False, stored empty,
// when it cannot be sealed: nothing is then remembered.
bool CemSealCode(const CString& code, CString* stored);
// The code of a stored value: a sealed one opened, one stored unsealed as
// it stands; empty when a sealed one cannot be opened (another user's, damaged).
CString CemOpenCode(const CString& stored);

// The wizard framework: a modal dialog with Settings, Back, Next/Finish,
// Cancel and Help under a page area; each page stacks an information
// window (title, text, bitmap on white), a separator and its setup page.
// The framework owns the pages, moves data in and out of them on every
// step, enables the buttons by asking the current page on a 200 ms tick
// (timer 1, message 32000) and routes commands to the current page.
#pragma once

#include <memory>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/Wizard/PageSetupDlg.h"

class CWizardDlg;

// --- pure rules, tested without a display ----------------------------------

// The wizard's buttons and page area for a client rectangle. The buttons
// (Cancel, Back, Next, Help, Settings) move together so that Help's right
// edge is 10 px from the client's right and its bottom 5 px from the
// bottom; the separator spans the client 10 px above Cancel, 12 px high;
// the page area keeps the marker's top, spans the client and ends 10 px
// above Cancel.
struct CWizardLayout {
  enum { bCancel, bBack, bNext, bHelp, bSettings, bCount };
  CRect buttons[bCount];
  CRect separator;
  CRect pageArea;
};
CWizardLayout WizardLayout(const CRect& client, const CRect (&buttons)[CWizardLayout::bCount], const CRect& marker);

// A page in r: the information window 60 px high at the top, the separator
// on the two rows below it, the setup page under them.
struct CWizardPageLayout {
  CRect info;
  CRect separator;
  CRect setup;
};
CWizardPageLayout WizardPageLayout(const CRect& r);

// What the buttons show for the wizard's state.
struct CWizardButtons {
  bool next, back, cancel, help;
  const char* nextText;  // "&Finish" on the last page, else "&Next >"
};
struct CWizardState {
  bool hasPage;       // a page is current
  bool commands;      // commands are enabled
  bool readyNext;     // the page's IsReadyToDoNext
  bool readyPrev;     // the page's IsReadyToDoPrev
  bool hasPrev;       // GetPrevPage is not -1
  bool enableCancel;  // the page's IsEnableCancel
  bool last;          // IsLastCurrentPage
};
CWizardButtons WizardButtons(const CWizardState& s);

// --- windows ----------------------------------------------------------------

// A page's title, text and bitmap on white.
class CPageInfoWnd : public CWnd {
 public:
  CPageInfoWnd();
  CPageInfoWnd(UINT bitmapID, HINSTANCE module);
  ~CPageInfoWnd() override;

  bool CreateWnd(DWORD style, const CRect& rect, CWnd* parent, UINT id);
  // A null module keeps the stored one; false when the bitmap cannot load.
  bool SetBitmap(UINT bitmapID, HINSTANCE module);
  bool SetTitle(const CString& title);
  bool SetText(const CString& text);
  CString GetTitle() const { return m_strTitle; }
  CString GetText() const { return m_strText; }
  const CExDIB* GetBitmap() const { return m_pBitmap.get(); }
  // Draws into dc over the client rectangle (what WM_PAINT does).
  virtual void Draw(CDC& dc, const CRect& client);

 protected:
  int OnCreate(CREATESTRUCT* cs);
  void OnPaint();
  LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);
  bool LoadBitmap();
  void DrawTexts(CDC& dc, const CRect& title, const CRect& text);

  std::unique_ptr<CExDIB> m_pBitmap;
  UINT m_nBitmapID = 0;
  HINSTANCE m_hModule = nullptr;
  CString m_strTitle;
  CString m_strText;
  CFont m_fontTitle;
  CFont m_fontText;
  DECLARE_MESSAGE_MAP()
};

// The task library's look: the bitmap at its size at the right.
class CTaskcorePageInfoWnd : public CPageInfoWnd {
 public:
  using CPageInfoWnd::CPageInfoWnd;
  void Draw(CDC& dc, const CRect& client) override;
};

// One page of a wizard (template 27400, an empty child dialog).
class CWizardPageDlg : public CDlgWithHelp {
 public:
  CWizardPageDlg();
  ~CWizardPageDlg() override;

  virtual UINT GetHelpID() const { return 0; }
  // These ask the setup page; without one, an internal error and false.
  virtual bool IsReadyToDoNext();
  virtual bool IsReadyToDoPrev();
  virtual bool OnSetData(bool forward);
  virtual bool OnGetData(bool forward);
  virtual bool Activate();
  virtual bool EnableAllCommands(bool enable);
  virtual bool IsEnableCancel();
  // A plain setup page (template 27121) in (0, 0, 9, 9), shown.
  virtual CPageSetupDlg* CreatePageSetupDlg();
  // A plain information window in (0, 0, 9, 9), visible, ID 32001.
  virtual CPageInfoWnd* CreatePageInfoWnd();
  virtual void OnSizeWorking(CRect rect);

  // The page's window in the wizard, moved to rect.
  bool CreatePage(CWizardDlg* wizard, const CRect& rect);
  CPageSetupDlg* GetPageSetupDlg() const { return m_pSetupPage; }
  CPageInfoWnd* GetPageInfoDlg() const { return m_pInfoWnd; }
  CString GetName() const { return m_strName; }
  CWizardDlg* GetWizard() const { return m_pWizard; }
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  void OnOK() override;
  void OnCancel() override;

 protected:
  BOOL OnInitDialog() override;
  void SetName(const CString& name) { m_strName = name; }
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);

  CPageSetupDlg* m_pSetupPage = nullptr;  // owned
  CPageInfoWnd* m_pInfoWnd = nullptr;     // owned
  CExSeparator* m_pSeparator = nullptr;   // owned
  CWizardDlg* m_pWizard = nullptr;
  CString m_strName = "not defined";
  DECLARE_MESSAGE_MAP()
};

// Owns its pages.
class CWizardPageArray : public CArray<CWizardPageDlg*, CWizardPageDlg*> {
 public:
  ~CWizardPageArray() override { DeleteAll(); }
  void DeleteAll();
};

// The wizard (template 27133). A derived wizard adds its pages (AddPage)
// before WM_INITDIALOG, usually in its WM_CREATE after OnCreate.
class CWizardDlg : public CDlgWithHelp {
 public:
  explicit CWizardDlg(CWnd* parent = nullptr, UINT templateID = 27133);
  ~CWizardDlg() override;

  virtual bool IsLastCurrentPage() const { return GetNextPage() == -1; }
  virtual bool SetDataToPage(int index, bool forward);
  virtual bool GetDataFromPage(int index, bool forward);
  virtual void OnSetCurrentPage(int index);
  virtual int GetNextPage() const;
  virtual int GetPrevPage() const;
  virtual void OnFinish();
  // "Wizard" without a current page, else message 93 with the page number.
  virtual CString GetTitle() const;

  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  BOOL DestroyWindow() override;
  int GetCountPages() const { return static_cast<int>(m_pPages->GetSize()); }
  int GetCurrentPage() const { return m_nCurrentPage; }
  bool AreAllCommandsEnabled() const { return m_bEnableAllCommands; }
  bool EnableAllCommands(bool enable);
  CWizardPageDlg* GetPage(int index);
  const CWizardPageDlg* GetPage(int index) const;
  // The button state the tick shows now.
  CWizardButtons GetButtons() const;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void DoDataExchange(CDataExchange* dx) override;
  int OnCreate(CREATESTRUCT* cs);
  void OnTimer(UINT_PTR id);
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);
  void OnBack();
  void OnNext();
  void OnUpdateNext(CCmdUI* ui);
  void OnUpdateBack(CCmdUI* ui);
  void OnUpdateCancel(CCmdUI* ui);
  void OnUpdateHelp(CCmdUI* ui);

  // Takes the page; its index, or -1 (message 92) when the array cannot grow.
  int AddPage(CWizardPageDlg* page);
  // Out of the array without deleting the page.
  bool DelPage(int index);
  bool IsValidNumberPage(int index) const { return index >= 0 && index < GetCountPages(); }
  bool ShowPage(int index, bool show);
  bool SetCurrentPage(int index, bool forward);
  bool InitPages();
  void PagesNotify_OnOK();
  void PagesNotify_OnCancel();
  void UpdateTitle();
  bool UpdateInterface();
  void OnSizeWorking(int cx, int cy);
  void OnSizeWorking(const CRect& client);

  CButton m_btnHelp, m_btnBack, m_btnNext;
  CStatic m_ctrlPageArea;  // 27235, marks the page area
  CButton m_btnCancel;
  CExSeparator* m_pSeparator = nullptr;  // owned
  std::unique_ptr<CWizardPageArray> m_pPages;
  int m_nCurrentPage = -1;
  bool m_bEnableAllCommands = true;
  DECLARE_MESSAGE_MAP()
};

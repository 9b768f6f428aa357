// Log frames: CLogFrame, a remembered mini frame hosting a running-log page
// (about 1,000 lines kept), CLogFrame1, a topmost frame with a bare field that
// keeps every line, and CLog, the application's one log window. Closing a
// frame with its close box only hides it. AddStr may be called from any
// thread: it runs on the GUI thread.
#pragma once

#include <memory>

#include "mfc/standard/HelperDlgs/LogDlg.h"
#include "mfc/standard/ListCtrls.h"

class CLogFrame : public CMiniFrameWndEx {
  DECLARE_DYNCREATE(CLogFrame)
 public:
  ~CLogFrame() override = default;
  bool CreateFrame(CWnd* parent);
  bool AddStr(const char* text, const char* second);
  bool AddStr(const char* text, int number);
  bool CloseFrame();
  CRunningLogDlg* GetPage() { return m_pPage.get(); }
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

 public:
  CLogFrame() = default;

 protected:
  int OnCreate(CREATESTRUCT* cs);
  void OnSize(UINT type, int cx, int cy);
  void OnContextMenu(CWnd*, CPoint) {}
  void OnClose();
  std::unique_ptr<CRunningLogDlg> m_pPage;
  DECLARE_MESSAGE_MAP()

 private:
  bool Add(const char* text);
};

class CLogFrame1 : public CMiniFrameWnd {
  DECLARE_DYNCREATE(CLogFrame1)
 public:
  ~CLogFrame1() override = default;
  bool CreateFrame(CWnd* parent);
  bool AddStr(const char* text, const char* second);
  bool AddStr(const char* text, int number);
  bool CloseFrame();
  int GetVisibleLines() const { return m_nVisibleLines; }
  CRichEditCtrl* GetField() { return m_pField.get(); }
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

 public:
  CLogFrame1() = default;

 protected:
  int OnCreate(CREATESTRUCT* cs);
  void OnSize(UINT type, int cx, int cy);
  void OnContextMenu(CWnd*, CPoint) {}
  void OnClose();
  std::unique_ptr<CRichEditCtrl> m_pField;
  int m_nVisibleLines = 1;
  DECLARE_MESSAGE_MAP()

 private:
  bool Add(const char* text);
};

class CLog {
 public:
  static bool Create(bool create, const char* file = nullptr);
  static bool Destroy();
  static bool Show(bool show);
  static bool AddStr(const char* text, const char* second = nullptr);
  static bool AddStr(const char* text, int number);
  static CLogFrame* GetInstance() { return m_pInstance; }

 private:
  static CLogFrame* m_pInstance;
};

// The cell grid's in-place editors: a single-line edit for text cells and a
// combo box for combo-box cells (with CEditH, its inner edit, when the style
// has one). Each records the key that ended the edit, with Shift and Ctrl,
// and tells its parent once; a later focus loss of the same edit is silent.
#pragma once

#include <memory>

#include "platform/win/ctrls.h"

// Sent to the parent, wParam and lParam 0.
constexpr UINT EXGM_ENDCELLEDIT = WM_APP + 0xEB, EXGM_ENDCOMBOEDIT = WM_APP + 0xEC;

class CExCellEdit : public CEdit {
  DECLARE_DYNAMIC(CExCellEdit)
 public:
  CExCellEdit() { Initialize(); }
  void Initialize();
  // TRUE when an end key is set.
  BOOL GetEndKey(UINT& key, BOOL& shift, BOOL& ctrl) const;

 protected:
  UINT OnGetDlgCode();
  void OnSetFocus(CWnd* pOld);
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKillFocus(CWnd* pNew);
  void End(UINT key);

  UINT m_nEndKey;
  BOOL m_bShift;
  BOOL m_bCtrl;
  BOOL m_bEnding;

  DECLARE_MESSAGE_MAP()
};

class CExComboBox;

class CEditH : public CEdit {
 public:
  CExComboBox* m_pOwner = nullptr;

 protected:
  UINT OnGetDlgCode() { return DLGC_WANTALLKEYS; }
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  DECLARE_MESSAGE_MAP()
};

class CExComboBox : public CComboBox {
 public:
  CExComboBox();
  ~CExComboBox() override;
  BOOL GetEndKey(UINT& key, BOOL& shift, BOOL& ctrl) const;
  BOOL DestroyWindow() override;
  bool IsInnerEditAttached() const { return m_bInnerAttached; }
  CEditH* GetInnerEdit() const { return m_pInnerEdit.get(); }

 protected:
  friend class CEditH;
  void Clear();
  void End(UINT key);
  int OnCreate(CREATESTRUCT* cs);
  void OnSetFocus(CWnd* pOld);
  void OnKillFocus(CWnd* pNew);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  UINT OnGetDlgCode() { return DLGC_WANTALLKEYS; }
  void OnListKillFocus();
  void OnListSetFocus() {}

  UINT m_nEndKey = 0;
  BOOL m_bShift = FALSE;
  BOOL m_bCtrl = FALSE;
  BOOL m_bEnding = FALSE;
  BOOL m_bListFocusLost = FALSE;
  std::unique_ptr<CEditH> m_pInnerEdit;
  bool m_bInnerAttached = false;

  DECLARE_MESSAGE_MAP()
};

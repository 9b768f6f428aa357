// The control: the SQL editor window ("TccSQLEditorControl") as the child
// of the control's window; the control keeps the properties and passes
// each change on to the editor at once.
#pragma once

#include "controls/sqlpane/sqlpane.h"
#include "platform/ax/axcontrol.h"
#include "platform/win/win32.h"

// Registers "TccSQLEditorControl" with `module` as owner (false when the
// name is taken); Unregister takes it out.
bool SqlpaneRegisterClass(HINSTANCE module);
void SqlpaneUnregisterClass(HINSTANCE module);
extern const ComRegRow kSqlpaneRows[];
extern const size_t kSqlpaneRowCount;
extern const ComTypeLib kSqlpaneTypeLib;

// The text through the formatter as a Text put does it: the formatted text,
// null when the grammar rejects it, the given text itself (copied) when
// formatting fails. A new BSTR (or null) the caller frees. Needs the class
// library's environment.
BSTR SqlpaneFormatText(BSTR text);

class CSqlpaneCtl : public CAxControl<CSqlpaneCtl, ISqlpaneCtl> {
 public:
  static constexpr bool kPropertyPages = true;
  static const IID& EventsIid() { return DIID__ISqlpaneCtlEvents; }
  static const CLSID& ClassId() { return CLSID_SqlpaneCtl; }
  static const ComInterfaceEntry* Interfaces();
  static std::pair<const DispMember*, size_t> DispatchMembers();

  CSqlpaneCtl();
  ~CSqlpaneCtl() override;
  const AxPersistEntry* PersistList(size_t* count) override;
  // The control window's WM_CREATE: the editor at 0,0 in the window's
  // size, ApplyEditorProperties, OnControlReady.
  void OnCreateControl() override;
  // Keeps the editor's text as the property (what the user typed
  // survives a deactivation), then forgets the editor.
  void OnDestroyControl() override;
  void OnResize(int width, int height) override;
  void FocusChild() override;
  // Arrow keys down go to the editor; a key up raises OnChanged; the rest
  // (and the key up after it) is offered to the container's control site.
  HRESULT OnKey(MSG* msg) override;
  void ResetProperties() override;

  HRESULT put_AutoSize(VARIANT_BOOL value) override;
  HRESULT get_AutoSize(VARIANT_BOOL* value) override;
  HRESULT put_BackColor(OLE_COLOR colour) override;
  HRESULT get_BackColor(OLE_COLOR* colour) override;
  HRESULT put_Enabled(VARIANT_BOOL value) override;
  HRESULT get_Enabled(VARIANT_BOOL* value) override;
  HRESULT get_Window(intptr_t* window) override;
  HRESULT put_TabStop(VARIANT_BOOL value) override;
  HRESULT get_TabStop(VARIANT_BOOL* value) override;
  HRESULT put_Text(BSTR text) override;
  HRESULT get_Text(BSTR* text) override;
  HRESULT put_MousePointer(LONG value) override;
  HRESULT get_MousePointer(LONG* value) override;
  HRESULT get_ReadOnly(VARIANT_BOOL* value) override;
  HRESULT put_ReadOnly(VARIANT_BOOL value) override;
  HRESULT get_Wrap(VARIANT_BOOL* value) override;
  HRESULT put_Wrap(VARIANT_BOOL value) override;
  HRESULT get_BorderStyle(LONG* value) override;
  HRESULT put_BorderStyle(LONG value) override;
  HRESULT get_Appearance(LONG* value) override;
  HRESULT put_Appearance(LONG value) override;

  // Every stored property to the editor, in a fixed order; sets the
  // editor-created flag. S_OK.
  virtual HRESULT ApplyEditorProperties();

  HWND Editor() const { return m_editor; }
  bool EditorCreated() const { return m_editorCreated != 0; }

 private:
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return SendMessageA(m_editor, message, wParam, lParam);
  }
  void SetEditorText(BSTR text);
  void RefreshTextFromEditor();
  void SetEditorStyle(int index, DWORD bit, bool on);

  bool m_autoSize = false;
  OLE_COLOR m_backColor = 0x00FFFFFF;
  VARIANT_BOOL m_enabled = VARIANT_TRUE;
  VARIANT_BOOL m_tabStop = VARIANT_FALSE;
  BSTR m_text = nullptr;
  LONG m_mousePointer = 3;
  VARIANT_BOOL m_readOnly = VARIANT_FALSE;
  VARIANT_BOOL m_wrap = VARIANT_FALSE;
  LONG m_borderStyle = 1;
  LONG m_appearance = 1;
  uint32_t m_editorCreated = 0;
  HWND m_editor = nullptr;
};
using SqlpaneCtlObject = ComObject<CSqlpaneCtl>;

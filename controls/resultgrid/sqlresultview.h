// The control: the result view window as its child; every property and
// method one message to it.
#pragma once

#include "controls/resultgrid/resultgrid.h"
#include "platform/ax/axcontrol.h"
#include "worksheet/results/resultview.h"

// Registers "SqlResultViewClass" with `module` as owner (false when the
// name is taken); Unregister takes it out.
bool ResultgridRegisterClass(HINSTANCE module);
void ResultgridUnregisterClass(HINSTANCE module);
extern const ComRegRow kResultgridRows[];
extern const size_t kResultgridRowCount;
extern const ComTypeLib kResultgridTypeLib;

class CSqlResultView : public CAxControl<CSqlResultView, ISqlResultView> {
 public:
  static const IID& EventsIid() { return IID_NULL; }
  static const CLSID& ClassId() { return CLSID_SqlResultView; }
  static const ComInterfaceEntry* Interfaces();
  static std::pair<const DispMember*, size_t> DispatchMembers();
  const AxPersistEntry* PersistList(size_t* count) override;
  void OnCreateControl() override;
  void OnDestroyControl() override { m_view = nullptr; }
  void OnResize(int width, int height) override;
  void FocusChild() override;
  HWND StockWindow() const override { return m_view; }

  HRESULT get_Window(intptr_t* window) override;
  HRESULT get_Connection(intptr_t* connection) override;
  HRESULT put_Connection(intptr_t connection) override;
  HRESULT get_Sql(BSTR* sql) override;
  HRESULT put_Sql(BSTR sql) override;
  HRESULT get_ViewType(SRVX_VIEWTYPE* type) override;
  HRESULT put_ViewType(SRVX_VIEWTYPE type) override;
  HRESULT get_History(VARIANT_BOOL* history) override;
  HRESULT put_History(VARIANT_BOOL history) override;
  HRESULT get_State(SRVX_STATE* state) override;
  HRESULT get_ContinueError(VARIANT_BOOL* value) override;
  HRESULT put_ContinueError(VARIANT_BOOL value) override;
  HRESULT get_TruncateCol(LONG* value) override { return GetViewOption(RVS_TRUNCATECOL, value); }
  HRESULT put_TruncateCol(LONG value) override { return SetViewOption(RVS_TRUNCATECOL, value); }
  HRESULT get_MaxRows(LONG* value) override { return GetViewOption(RVS_MAXROWS, value); }
  HRESULT put_MaxRows(LONG value) override { return SetViewOption(RVS_MAXROWS, value); }
  HRESULT get_BufferSize(LONG* value) override { return GetViewOption(RVS_BUFFERSIZE, value); }
  HRESULT put_BufferSize(LONG value) override { return SetViewOption(RVS_BUFFERSIZE, value); }
  HRESULT get_NullValue(BSTR* text) override;
  HRESULT put_NullValue(BSTR text) override;
  HRESULT get_ClientEdges(VARIANT_BOOL* edges) override;
  HRESULT put_ClientEdges(VARIANT_BOOL edges) override;
  HRESULT Execute() override;
  HRESULT Parse() override;
  HRESULT Cancel() override;

  // A zeroed settings record with the bit in its mask (1 ContinueOnError,
  // 2 TruncateCol, 4 MaxRows, 8 BufferSize; another bit sets no field) to
  // SRVM_GETOPTIONS / SRVM_SETOPTIONS. Get leaves the value unchanged for
  // another bit. S_OK; E_POINTER for a null out pointer.
  virtual HRESULT GetViewOption(uint32_t bit, LONG* value);
  virtual HRESULT SetViewOption(uint32_t bit, LONG value);

  HWND View() const { return m_view; }

 private:
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return SendMessageA(m_view, message, wParam, lParam);
  }
  HWND m_view = nullptr;
};
using SqlResultViewObject = ComObject<CSqlResultView>;

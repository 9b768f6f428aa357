// Receivers: dialogs and property pages bound to program objects. A bound
// window routes every message, WM_INITDIALOG included, to its object's
// OnMessage; the object lives in the window's DWLP_USER slot from
// WM_INITDIALOG on (never in a window property). Messages before
// WM_INITDIALOG are not dispatched (the procedure answers 0).
//
// Single-threaded: everything runs on the thread that owns the windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win/propsheet.h"
#include "platform/win/win32.h"

namespace Receivers {

class Receiver {
 public:
  Receiver() = default;
  virtual ~Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  // Every message of the bound window. Both outs start at 0; the message
  // result becomes DWLP_MSGRESULT (how notifications such as PSN_APPLY are
  // answered), the procedure result the dialog procedure's answer
  // (non-zero: handled).
  virtual void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* messageResult,
                         INT_PTR* procedureResult) = 0;
  // The bound window; null until WM_INITDIALOG.
  virtual HWND GetHwnd() const { return m_hwnd; }

 protected:
  HWND m_hwnd = nullptr;
};

class Dialog : public Receiver {
 public:
  Dialog(HINSTANCE module, UINT templateId) : m_module(module), m_templateId(templateId) {}
  // Modeless from the template (the object is the creation parameter); the
  // window, null on failure.
  virtual HWND Create(HWND parent);
  // Modal; the value given to End (-1 without a template).
  virtual INT_PTR DoModal(HWND parent);
  virtual BOOL End(INT_PTR result);
  // Called at WM_INITDIALOG before OnMessage; the answer is not used.
  virtual BOOL OnInitDialog() { return TRUE; }

  // The dialog procedure of dialogs made by Create and DoModal.
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  // Dispatches to OnMessage and stores its message result.
  static INT_PTR Dispatch(Receiver* object, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HINSTANCE m_module;
  UINT m_templateId;
};

class PropertyPage : public Dialog {
 public:
  PropertyPage(HINSTANCE module, UINT templateId, WORD titleId)
      : Dialog(module, templateId), m_titleId(titleId) {}
  // Does nothing: a page ends with its sheet.
  BOOL End(INT_PTR) override { return FALSE; }
  // A page handle for one showing: the record zero-filled, filled by
  // FillPageRecord, made, then shown to OnPageCreated.
  virtual HPROPSHEETPAGE CreatePage();
  virtual bool SetAutoDelete(bool autoDelete) { return m_autoDelete = autoDelete; }
  // Tells the sheet a value changed (PSM_CHANGED): Apply is enabled.
  virtual void SetModified();
  // Size 48, PSP_USECALLBACK, the instance, template, page procedure, this
  // object as lParam and the page callback; PSP_USETITLE with the title id
  // when non-zero, else the title text, when either is there.
  virtual void FillPageRecord(PROPSHEETPAGEA* record);
  virtual void OnPageCreated(PROPSHEETPAGEA*) {}
  // The reference count went from 0 to 1.
  virtual void OnFirstReference() {}
  // Called at WM_DESTROY before OnMessage; the answer is not used.
  virtual BOOL OnDestroy() { return TRUE; }
  // The reference count dropped to 0: with auto-delete the window's
  // DWLP_USER is cleared and the object deleted.
  virtual void OnLastRelease();
  // The parts of a WM_COMMAND (lParam, LOWORD and HIWORD of wParam): marks
  // the page changed for EN_CHANGE, CBN_EDITCHANGE, code 1 (a selection
  // change), and BN_CLICKED from a button whose style has bit 0x2 or 0x4
  // (check boxes, radio buttons that are not automatic, group boxes);
  // push buttons and automatic radio buttons change nothing.
  virtual void OnControlNotify(HWND control, UINT id, UINT code);

  // The title text (copied); shown only while the title id is 0.
  void SetTitleText(const char* text);
  LONG GetRefCount() const { return m_refCount; }
  bool IsAutoDelete() const { return m_autoDelete; }

  static INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static UINT CALLBACK PageCallback(HWND hwnd, UINT code, PROPSHEETPAGEA* record);

 private:
  WORD m_titleId;
  std::optional<std::string> m_titleText;
  LONG m_refCount = 0;
  bool m_autoDelete = false;
};

// A sheet over page objects it does not own.
class PropertyPages {
 public:
  PropertyPages(HINSTANCE module, UINT captionId, bool propertyTitle)
      : m_module(module), m_captionId(captionId), m_propertyTitle(propertyTitle) {}
  virtual ~PropertyPages() = default;
  PropertyPages(const PropertyPages&) = delete;
  PropertyPages& operator=(const PropertyPages&) = delete;
  // Appends the page; the new count.
  virtual int AddPage(PropertyPage* page);
  // Shows the sheet modally; pages learn the outcome from their own
  // notifications (the sheet's answer is not passed on).
  virtual void DoModal(HWND parent);
  virtual void DoModalAtPage(HWND parent, UINT startPage);
  // Size 52, the sheet flags (PSH_PROPTITLE added with the property-title
  // flag), instance, caption id when non-zero else the caption text, and a
  // new array of the pages' handles (CreatePage in order).
  virtual void FillSheetRecord(PROPSHEETHEADERA* record);
  virtual void FreeSheetRecord(PROPSHEETHEADERA* record);

  // The caption text (copied); used only while the caption id is 0.
  void SetCaption(const char* text);
  void SetFlags(DWORD flags) { m_flags = flags; }
  const std::vector<PropertyPage*>& Pages() const { return m_pages; }

 private:
  void Show(HWND parent, bool atPage, UINT startPage);
  std::vector<PropertyPage*> m_pages;
  HINSTANCE m_module;
  std::optional<std::string> m_caption;
  UINT m_captionId;
  bool m_propertyTitle;
  DWORD m_flags = 0;
};

}  // namespace Receivers

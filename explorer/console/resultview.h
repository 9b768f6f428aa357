// The result pane of the console's view: what GetResultViewType chose for
// the selected node and the view object behind it. No type is the list; a
// class identifier in registry form is a control view (the message view
// {80F94176-FCCC-11D2-B991-00C04F8ECD78} is the console's own, any other a
// control hosted by platform/ax's container); a URL is a web page
// ("file://") or a taskpad ("res://"). The snap-in reaches the view object
// through IConsole2::QueryResultView; a hosted control is also handed to it
// with MMCN_INITOCX.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mmc/mmc.h"

class CAxContainerWnd;
class CWnd;
class ConsoleWebView;
class ConsoleTaskpad;

enum class ResultViewKind { List, Message, Control, Web, Taskpad };

struct ResultViewChoice {
  ResultViewKind kind;
  std::u16string type;  // the class identifier's text or the URL
  CLSID clsid;          // for Message and Control
  LONG options;
};
// The view a type text (null or empty: the list) asks for; a text that is
// neither a class identifier nor a URL of those schemes is the list.
ResultViewChoice ConsoleChooseResultView(LPCOLESTR type, LONG options);

// The message view's content.
struct MessageViewContent {
  std::u16string title, body;
  LONG icon;  // IconIdentifier
};

class ConsoleResultPane {
 public:
  ConsoleResultPane();
  ~ConsoleResultPane();
  ConsoleResultPane(const ConsoleResultPane&) = delete;
  ConsoleResultPane& operator=(const ConsoleResultPane&) = delete;

  // Asks the component for the cookie's view and makes it (the old view
  // ends first); a hosted control goes to the component with
  // MMCN_INITOCX and the selection's data object. A control that cannot be
  // made leaves a list and the answer of its creation.
  HRESULT Show(IComponent* component, MMC_COOKIE cookie, IDataObject* object);
  // Ends the view (a hosted control is deactivated and released).
  void Clear();
  const ResultViewChoice& Choice() const { return m_choice; }
  // The view object (the message view, the control), null for the list.
  IUnknown* View() const { return m_view.get(); }
  const MessageViewContent* Message() const;
  // The pane's window (a hidden pop-up, or a child of the console's
  // window once attached) and the hosted control's container.
  CWnd* Window();
  // From now on the pane's window is a child of parent at rect (any view
  // shown ends first); Place moves it.
  void Attach(CWnd* parent, const CRect& rect);
  void Place(const CRect& rect);
  CAxContainerWnd* Container() const { return m_container.get(); }
  // The web view of a "file://" page (null for another kind).
  ConsoleWebView* Web() const { return m_web.get(); }
  // The taskpad of a "res://" URL (null for another kind).
  ConsoleTaskpad* Taskpad() const { return m_taskpad.get(); }
  // Lines for the driver's "view" command.
  std::vector<std::string> Describe() const;

 private:
  ResultViewChoice m_choice{ResultViewKind::List, u"", {}, 0};
  ComPtr<IUnknown> m_view;
  std::unique_ptr<CWnd> m_window;
  CWnd* m_parent = nullptr;
  CRect m_rect{0, 0, 600, 400};
  std::unique_ptr<CAxContainerWnd> m_container;
  std::unique_ptr<ConsoleWebView> m_web;
  std::unique_ptr<ConsoleTaskpad> m_taskpad;
};

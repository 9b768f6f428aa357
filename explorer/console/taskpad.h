// Taskpads without an HTML engine. A URL "res://<module>/<page>#<inner
// page>#<receiver number, hex>" names a page description in the module's
// language bundle (a FILE entry of type HTML named as the inner page) and
// a receiver of the console's table. The description is ours, a line each:
//   TITLE "<text>"
//   FRAME <share of the height in percent> [CONTROL {clsid}]
//   ROW <index> "<label>"      shown as "<label>: GetName(index)" while GetFlag(index)
//   ACTION <index> "<label>"   OnClick(index), shown while GetFlag(index)
//   HEADING "<text>"           a line of text, always shown
//   BANNER "<picture>" "<fill>"  the page's banner pictures (named, not drawn)
//   ONLOAD <index>             OnClick(index) once the page has loaded
// ROW, ACTION and HEADING may end with WHEN <flag> or UNLESS <flag> (shown
// while GetFlag(flag) is set, or clear, in place of their own index), and
// ACTION with PICTURE "<name>" and TIP "<text>".
// ("#" starts a comment; texts take \" and \\). A frame with a control
// hosts it (platform/ax) and hands it the receiver (its "SetReceiver", when
// it has one).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mmc/mmc.h"

class CWnd;
class CAxContainerWnd;

struct TaskpadItem {
  bool action = false;
  LONG index = 0;
  std::string label;
  bool heading = false;
  LONG flag = -1;       // the flag that shows it: its own index unless -2 (always)
  bool unless = false;  // shown while the flag is clear
  std::string picture, tip;
};
struct TaskpadFrame {
  int share;
  CLSID control;
  bool hasControl;
  std::vector<TaskpadItem> items;
};
struct TaskpadDescription {
  std::string title;
  std::vector<TaskpadFrame> frames;
  std::string banner, bannerFill;
  std::vector<LONG> onLoad;
};
// The description of a text; false with "<line>: <reason>".
bool TaskpadParse(const std::string& text, TaskpadDescription* out, std::string* why);

struct TaskpadUrl {
  std::string module, page;
  DWORD receiver;
};
// The parts of a taskpad URL; false when it is not one.
bool TaskpadParseUrl(const std::u16string& url, TaskpadUrl* out);

class ConsoleTaskpad {
 public:
  // Reads the description and shows it in the pane's window; Error() tells
  // what failed (nothing shows then).
  ConsoleTaskpad(CWnd* pane, const std::u16string& url);
  ~ConsoleTaskpad();
  ConsoleTaskpad(const ConsoleTaskpad&) = delete;
  ConsoleTaskpad& operator=(const ConsoleTaskpad&) = delete;

  const std::string& Error() const { return m_error; }
  // The page as shown now (the receiver is asked anew): the title, then per
  // frame "frame <share>%" (and "control {clsid}"), its rows and actions.
  std::vector<std::string> Describe() const;
  // Runs the shown action of that label; false with a reason.
  bool Click(const std::string& label, std::string* why);
  CAxContainerWnd* Control(size_t frame) const;

 private:
  void Render();
  bool Shown(const TaskpadItem& item) const;

  CWnd* m_pane;
  TaskpadDescription m_page;
  ComPtr<IXReceiver> m_receiver;
  std::string m_error;
  std::vector<std::unique_ptr<CWnd>> m_texts;  // one per frame, null for a control frame
  std::vector<std::unique_ptr<CAxContainerWnd>> m_controls;  // one per frame, null without a control
};

// The console's web view without an HTML engine: the HTML file a snap-in
// wrote is read, its text laid out as lines (blocks break lines, table
// cells are separated by tabs) and shown in a read-only rich edit; anchors
// whose target is "javascript:..." and elements with an onclick become
// actions. An action's script may only be a call `Name('text', 12, ...)`
// (single-quoted texts with \\ and \' escapes, integers); it runs as
// GetIDsOfNames + Invoke on the external object of the handler the snap-in
// gave the page's document. Anything else is refused with a reason.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mmc/mmc.h"

class CWnd;

struct WebAction {
  std::string label;
  std::string script;
};

struct WebPage {
  std::string title;
  std::vector<std::string> lines;
  std::vector<WebAction> actions;
};

// The page of an HTML text (UTF-8; entities decoded).
WebPage WebParseHtml(const std::string& html);

struct WebArgument {
  bool isText;
  std::u16string text;
  int32_t number;
};
struct WebCall {
  std::string name;
  std::vector<WebArgument> arguments;
};
// A script of the one form an action may run ("javascript:" and
// "window.external." or "external." in front are allowed); false with a
// reason otherwise.
bool WebParseScript(const std::string& script, WebCall* call, std::string* why);

// The path of a "file://" URL (%XX decoded); empty for another URL.
std::string WebFilePath(const std::u16string& url);

class WebBrowser;

// The web view of the result pane: the browser object the snap-in gets
// and the rich edit it draws into, a child of the pane's window.
class ConsoleWebView {
 public:
  // Navigates to the URL once the console's loop runs (posted).
  ConsoleWebView(CWnd* pane, const std::u16string& url);
  ~ConsoleWebView();
  ConsoleWebView(const ConsoleWebView&) = delete;
  ConsoleWebView& operator=(const ConsoleWebView&) = delete;

  IUnknown* Browser() const;
  // The page as loaded (empty before); the load's fault, if any.
  const WebPage& Page() const;
  const std::string& Error() const;
  bool Loaded() const;
  // Runs the action with that label; false with a reason.
  bool Click(const std::string& label, std::string* why);
  CWnd* Window() const;

 private:
  ComPtr<IUnknown> m_browserRef;
  WebBrowser* m_browser;
};

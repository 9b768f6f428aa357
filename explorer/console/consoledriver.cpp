#include "explorer/console/consoledriver.h"

#include <cstdio>
#include <sstream>

#include "explorer/console/taskpad.h"
#include "explorer/console/webview.h"
#include "platform/win/ctrls.h"
#include "platform/win/dlg.h"
#include "platform/win/propsheet.h"
#include "platform/win/wnd.h"

namespace {

std::string join(const std::vector<std::u16string>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) out += (i ? "\t" : "") + AfxUtf8FromUtf16(cells[i]);
  return out;
}

std::string hr(HRESULT h) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(h));
  return b;
}

}  // namespace

std::vector<std::string> ConsoleDriver::Run(const std::string& line, bool* ok) {
  std::vector<std::string> out;
  bool good = true;
  auto fail = [&](const std::string& why) {
    out.push_back("error: " + why);
    good = false;
  };
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  std::getline(in, rest);
  size_t lead = rest.find_first_not_of(' ');
  rest = lead == std::string::npos ? "" : rest.substr(lead);
  auto item = [&](const std::string& path) -> HSCOPEITEM {
    HSCOPEITEM id = m_host->FindPath(path);
    if (id == 0) fail("no item \"" + path + "\"");
    return id;
  };
  // The last word of the rest, and what comes before it.
  auto splitLast = [&](std::string* head, std::string* last) {
    size_t sp = rest.rfind(' ');
    if (sp == std::string::npos) return false;
    *head = rest.substr(0, sp);
    *last = rest.substr(sp + 1);
    return true;
  };
  if (cmd.empty() || cmd[0] == '#') {
  } else if (cmd == "add-snapin") {
    CLSID c;
    std::u16string w = AfxUtf16FromUtf8(rest);
    if (FAILED(CLSIDFromString(w.c_str(), &c)) && FAILED(CLSIDFromProgID(w.c_str(), &c))) {
      fail("no snap-in \"" + rest + "\"");
    } else {
      bool standAlone = false;
      for (const SnapinEntry& e : ConsoleListSnapins()) standAlone = standAlone || (IsEqualCLSID(e.clsid, c) && e.standAlone);
      std::string why;
      if (!standAlone) fail("\"" + rest + "\" is not a registered stand-alone snap-in");
      else if (!m_host->AddSnapin(c, &why)) fail(why);
    }
  } else if (cmd == "expand") {
    HSCOPEITEM id = rest.empty() ? 0 : item(rest);  // nothing: the console root
    if (good)
      for (const std::u16string& t : m_host->ChildTexts(id)) out.push_back(AfxUtf8FromUtf16(t));
  } else if (cmd == "select") {
    if (HSCOPEITEM id = item(rest)) {
      m_host->Select(id);
      out.push_back("selected " + m_host->PathOf(id));
    }
  } else if (cmd == "list") {
    for (const auto& row : m_host->ResultRows()) out.push_back(join(row));
  } else if (cmd == "menu") {
    if (HSCOPEITEM id = item(rest))
      for (const MenuEntry& e : m_host->Menu(id)) {
        char b[64];
        snprintf(b, sizeof b, "%08X %d %d ", static_cast<unsigned>(e.insertionPoint), static_cast<int>(e.command),
                 static_cast<int>(e.flags));
        out.push_back(b + AfxUtf8FromUtf16(e.name));
      }
  } else if (cmd == "command") {
    std::string path, id;
    if (!splitLast(&path, &id)) fail("command <path> <id>");
    else if (HSCOPEITEM at = item(path)) {
      HRESULT h = m_host->Command(at, atoi(id.c_str()));
      if (FAILED(h)) fail("command " + id + ": " + hr(h));
    }
  } else if (cmd == "verb" || cmd == "delete" || cmd == "refresh" || cmd == "rename" || cmd == "paste") {
    std::string path = rest, verb = cmd, arg;
    if (cmd == "verb" && !splitLast(&path, &verb)) fail("verb <path> <verb>");
    if (cmd == "rename" && !splitLast(&path, &arg)) fail("rename <path> <text>");
    HSCOPEITEM source = 0;
    if (cmd == "paste") {
      size_t sp = rest.find(' ');
      if (sp == std::string::npos) fail("paste <source> <target>");
      else {
        source = item(rest.substr(0, sp));
        path = rest.substr(sp + 1);
      }
    }
    if (good)
      if (HSCOPEITEM at = item(path)) {
        HRESULT h = m_host->Verb(at, verb, AfxUtf16FromUtf8(arg), source);
        if (FAILED(h)) fail(verb + ": " + hr(h));
      }
  } else if (cmd == "properties") {
    // The sheet shows modally: the driver reads it and presses the button.
    std::string path, button;
    static const std::pair<const char*, int> buttons[] = {{"ok", PSBTN_OK}, {"cancel", PSBTN_CANCEL},
                                                          {"apply", PSBTN_APPLYNOW}};
    int press = -1;
    if (splitLast(&path, &button))
      for (const auto& b : buttons)
        if (button == b.first) press = b.second;
    if (press < 0) fail("properties <path> ok|cancel|apply");
    else if (HSCOPEITEM at = item(path)) {
      std::vector<std::string> sheet;
      auto previous = CDialog::SetModalHook([&](CDialog& d) {
        HWND h = d.GetSafeHwnd();
        std::string line = "sheet: " + d.GetWindowText().str();
        HWND tabs = reinterpret_cast<HWND>(SendMessageA(h, PSM_GETTABCONTROL, 0, 0));
        for (int i = 0, n = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0)); i < n; ++i) {
          char text[128] = {};
          TCITEMA t{TCIF_TEXT, 0, 0, text, sizeof text, 0, 0};
          SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t));
          line += std::string(i == 0 ? " | " : ", ") + text;
        }
        sheet.push_back(line);
        SendMessageA(h, PSM_PRESSBUTTON, static_cast<WPARAM>(press), 0);
        // Apply leaves the sheet open: OK ends it.
        if (press == PSBTN_APPLYNOW) SendMessageA(h, PSM_PRESSBUTTON, PSBTN_OK, 0);
      });
      HRESULT h = m_host->Properties(at);
      CDialog::SetModalHook(previous);
      out.insert(out.end(), sheet.begin(), sheet.end());
      if (FAILED(h)) fail("properties: " + hr(h));
      else if (h == S_FALSE) out.push_back("no pages");
    }
  } else if (cmd == "button") {
    HRESULT h = m_host->Button(atoi(rest.c_str()));
    if (FAILED(h)) fail("button " + rest + ": " + hr(h));
  } else if (cmd == "toolbar") {
    for (const ToolbarButton& b : m_host->Buttons())
      out.push_back(b.type == TBSTYLE_SEP_MMC ? std::string("-")
                                              : std::to_string(b.command) + " " + std::to_string(b.state) + " " +
                                                    AfxUtf8FromUtf16(b.text) + " | " + AfxUtf8FromUtf16(b.tip));
  } else if (cmd == "answer") {
    static const std::pair<const char*, int> answers[] = {{"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES},
                                                          {"no", IDNO}};
    bool known = false;
    for (const auto& a : answers)
      if (rest == a.first) {
        m_host->QueueAnswer(a.second);
        known = true;
      }
    if (!known) fail("answer yes|no|cancel|ok");
  } else if (cmd == "page" || cmd == "click") {
    // click <path> <label>: the path is the longest leading words naming an item.
    std::string path = rest, label;
    if (cmd == "click") {
      path.clear();
      for (size_t sp = rest.rfind(' '); sp != std::string::npos && sp > 0; sp = rest.rfind(' ', sp - 1))
        if (m_host->FindPath(rest.substr(0, sp)) != 0) {
          path = rest.substr(0, sp);
          label = rest.substr(sp + 1);
          break;
        }
      if (path.empty()) fail("click <path> <label>");
    }
    if (good)
      if (HSCOPEITEM at = item(path)) {
        if (m_host->Selected() != at) m_host->Select(at);
        while (AfxPumpMessages() > 0) {
        }
        ConsoleWebView* web = m_host->Pane().Web();
        ConsoleTaskpad* pad = m_host->Pane().Taskpad();
        std::string why;
        if (pad != nullptr) {
          if (!pad->Error().empty()) fail(pad->Error());
          else if (cmd == "page") for (const std::string& l : pad->Describe()) out.push_back(l);
          else if (!pad->Click(label, &why)) fail(why);
          else out.push_back("clicked " + label);
        } else if (web == nullptr) fail("\"" + path + "\" shows no web page");
        else if (!web->Loaded() || !web->Error().empty()) fail(web->Loaded() ? web->Error() : "the page did not load");
        else if (cmd == "click") {
          if (!web->Click(label, &why)) fail(why);
          else out.push_back("clicked " + label);
        } else {
          const WebPage& page = web->Page();
          out.push_back("page: " + page.title);
          for (const std::string& l : page.lines) out.push_back(l);
          for (const WebAction& a : page.actions) out.push_back("action " + a.label + ": " + a.script);
        }
      }
  } else if (cmd == "help") {
    if (HSCOPEITEM at = item(rest)) {
      HRESULT h = m_host->Help(at);
      if (FAILED(h)) fail("help: " + hr(h));
    }
  } else if (cmd == "view") {
    for (const std::string& l : m_host->Pane().Describe()) out.push_back(l);
  } else if (cmd == "status") {
    out.push_back(AfxUtf8FromUtf16(m_host->Status()));
  } else if (cmd == "save" || cmd == "open") {
    std::string why;
    if (!(cmd == "save" ? m_host->Save(rest, &why) : m_host->Open(rest, &why))) fail(why);
  } else if (cmd == "wait-idle") {
    while (AfxPumpMessages() > 0) {
    }
  } else {
    fail("unknown command \"" + cmd + "\"");
  }
  std::vector<std::string> messages = m_host->TakeMessages();
  out.insert(out.begin(), messages.begin(), messages.end());
  if (ok != nullptr) *ok = good;
  return out;
}

bool ConsoleDriver::RunScript(const std::string& text, std::vector<std::string>* out) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    bool ok = true;
    std::vector<std::string> lines = Run(line, &ok);
    out->insert(out->end(), lines.begin(), lines.end());
    if (!ok) return false;
  }
  return true;
}

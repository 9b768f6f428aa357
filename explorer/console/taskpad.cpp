#include "explorer/console/taskpad.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "explorer/console/propsheet.h"
#include "platform/ax/axcontrol.h"
#include "platform/lang/lang.h"
#include "platform/win/ctrls.h"

namespace {

// The words of a description line: bare words and quoted texts.
bool words(const std::string& line, std::vector<std::string>* out, std::string* why) {
  // Quoted texts are stored with their opening quote and without the closing one, so isText can
  // tell them from bare words, which cannot start with a quote. The line ROW 3 "My name" gives
  // ROW, 3 and "My name with just the leading quote.
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    // A comment starts only where a word could start: in a#b the sign belongs to the word, and
    // inside quotes it is plain text.
    if (line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return *why = "unterminated text", false;
        if (line[i] == '"') break;
        if (line[i] == '\\') {
          if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\')) return *why = "unknown escape", false;
          ++i;
        }
        w += line[i];
      }
      ++i;
      out->push_back("\"" + w);  // marked as a text
      continue;
    }
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    out->push_back(w);
  }
  return true;
}

bool number(const std::string& w, long low, long high, long* value) {
  // Nine digits at most keep std::stol within a 32-bit long, so it cannot overflow. The digit test
  // refuses signs too, which means "-2" is not a number here.
  if (w.empty() || w.size() > 9) return false;
  for (char c : w)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *value = std::stol(w);
  return *value >= low && *value <= high;
}

bool isText(const std::string& w) { return !w.empty() && w[0] == '"'; }

std::string taskpadGuidText(const CLSID& c) {
  OLECHAR text[40] = {};
  StringFromGUID2(c, text, 40);
  return AfxUtf8FromUtf16(std::u16string_view(text));
}

// The trailing words of an item from w[from]: WHEN/UNLESS <flag>, and for
// an action PICTURE "<name>" and TIP "<text>"; false for anything else.
bool options(const std::vector<std::string>& w, size_t from, TaskpadItem* item) {
  // Words are taken in pairs, so a keyword without its value fails. If a keyword is repeated, the
  // last one wins. PICTURE and TIP need item->action, which the caller must set beforehand.
  for (size_t i = from; i < w.size(); i += 2) {
    if (i + 1 >= w.size()) return false;
    long v = 0;
    if ((w[i] == "WHEN" || w[i] == "UNLESS") && number(w[i + 1], 0, 0x7FFFFFFF, &v)) {
      item->flag = static_cast<LONG>(v);
      item->unless = w[i] == "UNLESS";
    } else if (item->action && w[i] == "PICTURE" && isText(w[i + 1])) {
      item->picture = w[i + 1].substr(1);
    } else if (item->action && w[i] == "TIP" && isText(w[i + 1])) {
      item->tip = w[i + 1].substr(1);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Works on a local page and moves it to out at the very end, so a failed parse leaves out as it
// was. A null why is allowed; otherwise it gets the line number, counted from 1 with blank lines
// included, and the reason.
bool TaskpadParse(const std::string& text, TaskpadDescription* out, std::string* why) {
  TaskpadDescription page;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::vector<std::string> w;
    std::string reason;
    auto fail = [&](const std::string& r) {
      if (why != nullptr) *why = std::to_string(n) + ": " + r;
      return false;
    };
    if (!words(line, &w, &reason)) return fail(reason);
    if (w.empty()) continue;
    long v = 0;
    if (w[0] == "TITLE" && w.size() == 2 && isText(w[1])) {
      page.title = w[1].substr(1);
    } else if (w[0] == "FRAME" && (w.size() == 2 || (w.size() == 4 && w[2] == "CONTROL")) && number(w[1], 1, 100, &v)) {
      // The share is a percentage of the pane's height. Four words mean a control frame, whose
      // class identifier must parse or the whole page is refused.
      TaskpadFrame f{static_cast<int>(v), {}, w.size() == 4, {}};
      if (f.hasControl && FAILED(CLSIDFromString(AfxUtf16FromUtf8(w[3]).c_str(), &f.control)))
        return fail("not a class identifier: " + w[3]);
      page.frames.push_back(f);
    } else if ((w[0] == "ROW" || w[0] == "ACTION") && w.size() >= 3 && number(w[1], 0, 0x7FFFFFFF, &v) &&
               isText(w[2])) {
      if (page.frames.empty()) return fail(w[0] + " before the first FRAME");
      TaskpadItem item;
      item.action = w[0] == "ACTION";
      // The item's own number serves as its flag until WHEN or UNLESS replaces it. ROW 3 "Name"
      // UNLESS 5 ends with index 3, flag 5 and unless set.
      item.index = item.flag = static_cast<LONG>(v);
      item.label = w[2].substr(1);
      if (!options(w, 3, &item)) return fail("not a description line: " + line);
      page.frames.back().items.push_back(item);
    } else if (w[0] == "HEADING" && w.size() >= 2 && isText(w[1])) {
      if (page.frames.empty()) return fail(w[0] + " before the first FRAME");
      TaskpadItem item;
      item.label = w[1].substr(1);
      item.heading = true;
      // -2 marks an item with no condition, which Shown lets through without asking the receiver.
      // No description line can produce it by number, since negatives are refused.
      item.flag = -2;
      if (!options(w, 2, &item)) return fail("not a description line: " + line);
      page.frames.back().items.push_back(item);
    } else if (w[0] == "BANNER" && w.size() == 3 && isText(w[1]) && isText(w[2])) {
      page.banner = w[1].substr(1);
      page.bannerFill = w[2].substr(1);
    } else if (w[0] == "ONLOAD" && w.size() == 2 && number(w[1], 0, 0x7FFFFFFF, &v)) {
      page.onLoad.push_back(static_cast<LONG>(v));
    } else {
      return fail("not a description line: " + line);
    }
  }
  int total = 0;
  for (const TaskpadFrame& f : page.frames) total += f.share;
  if (total > 100) {
    if (why != nullptr) *why = "0: the frames take " + std::to_string(total) + "%";
    return false;
  }
  *out = std::move(page);
  return true;
}

bool TaskpadParseUrl(const std::u16string& url, TaskpadUrl* out) {
  std::string u = AfxUtf8FromUtf16(url);
  if (u.rfind("res://", 0) != 0) return false;
  u = u.substr(6);
  size_t hash = u.find('#');
  if (hash == std::string::npos) return false;
  std::string path = u.substr(0, hash), rest = u.substr(hash + 1);
  size_t slash = path.rfind('/'), second = rest.find('#');
  if (slash == std::string::npos || slash == 0 || second == std::string::npos || second == 0) return false;
  std::string hex = rest.substr(second + 1);
  // Eight hexadecimal digits are the most a 32-bit receiver number can hold. Checking each digit
  // first also keeps std::stoul from throwing.
  if (hex.empty() || hex.size() > 8) return false;
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  out->module = path.substr(0, slash);
  out->page = rest.substr(0, second);
  out->receiver = static_cast<DWORD>(std::stoul(hex, nullptr, 16));
  return true;
}

ConsoleTaskpad::ConsoleTaskpad(CWnd* pane, const std::u16string& url) : m_pane(pane) {
  TaskpadUrl where;
  if (!TaskpadParseUrl(url, &where)) {
    m_error = "not a taskpad URL: " + AfxUtf8FromUtf16(url);
    return;
  }
  std::string bundlePath = LangFindBundle(where.module, LangUserLanguage());
  std::string why;
  HINSTANCE bundle = bundlePath.empty() ? nullptr : LangOpen(bundlePath, &why);
  if (bundle == nullptr) {
    m_error = bundlePath.empty() ? "no language bundle beside " + where.module : why;
    return;
  }
  const LangFile* file = LangFindFile(bundle, RT_HTML, where.page.c_str());
  std::string text;
  if (file != nullptr) {
    std::ifstream in(file->path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  // The text was read from file->path before this point; once the bundle is closed, file is just
  // compared with null.
  LangClose(bundle);
  if (file == nullptr) {
    m_error = "no page " + where.page + " in " + bundlePath;
    return;
  }
  if (!TaskpadParse(text, &m_page, &why)) {
    m_error = where.page + ":" + why;
    return;
  }
  // The receiver must already be registered under the URL's number. The page is parsed by now, so
  // Describe can still give its title when no receiver is found.
  m_receiver = ConsoleFindReceiver(where.receiver);
  if (!m_receiver) {
    m_error = "no receiver " + std::to_string(where.receiver);
    return;
  }
  Render();
  // The page has loaded: its load actions, once. The receiver may go on
  // (the view is not re-entered).
  ComPtr<IXReceiver> receiver = m_receiver;
  for (LONG index : m_page.onLoad) receiver->OnClick(index);
}

ConsoleTaskpad::~ConsoleTaskpad() {
  // Frames without a control, or whose control could not be made, have a null slot here, hence the
  // test. Each control is deactivated before its window goes.
  for (auto& c : m_controls)
    if (c) {
      c->Deactivate();
      c->DestroyWindow();
    }
  for (auto& t : m_texts)
    if (t) t->DestroyWindow();
}

bool ConsoleTaskpad::Shown(const TaskpadItem& item) const {
  if (item.flag == -2) return true;
  LONG flag = 0;
  // A failed GetFlag counts as a flag that is not set, which hides a WHEN item and shows an UNLESS
  // item. With the flag set it is the other way round.
  bool set = SUCCEEDED(m_receiver->GetFlag(item.flag, &flag)) && flag != 0;
  return set != item.unless;
}

void ConsoleTaskpad::Render() {
  CRect client;
  m_pane->GetClientRect(&client);
  int top = 0;
  for (size_t i = 0; i < m_page.frames.size(); ++i) {
    const TaskpadFrame& f = m_page.frames[i];
    // Integer division rounds down: shares of 33, 33 and 34 in a height of 410 give 135, 135 and
    // 139, which leaves one pixel unused.
    const int height = client.Height() * f.share / 100;
    CRect r(0, top, client.Width(), top + height);
    top += height;
    // Both lists grow by one for each frame, so an index means the same frame in both. Control
    // relies on this; the list that does not apply keeps a null.
    m_texts.emplace_back();
    m_controls.emplace_back();
    if (f.hasControl) {
      auto c = std::make_unique<CAxContainerWnd>();
      if (c->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, r, m_pane, static_cast<UINT>(10 + i)) &&
          SUCCEEDED(c->CreateControl(f.control)) && SUCCEEDED(c->Activate())) {
        // The control learns its receiver when it can.
        ComPtr<IDispatch> d;
        LPOLESTR name = const_cast<LPOLESTR>(u"SetReceiver");
        DISPID id = DISPID_UNKNOWN;
        // SetReceiver is looked up by name, so a control without it still works and simply is not
        // told. The argument lends the pointer without adding a reference; by COM's rules a
        // control that keeps it must add its own.
        if (SUCCEEDED(c->Control()->QueryInterface(IID_IDispatch, d.outVoid())) &&
            SUCCEEDED(d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) {
          VARIANT v;
          v.vt = VT_UNKNOWN;
          v.punkVal = m_receiver.get();
          DISPPARAMS p{&v, nullptr, 1, 0};
          d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
        }
        // Reached only when the control was created and activated. Otherwise the slot stays null,
        // the frame stays blank and the rest of the page still renders.
        m_controls.back() = std::move(c);
      }
      continue;
    }
    // The title is put at the top of the first frame, and only if that frame holds text, since a
    // control frame has already left the loop.
    std::string shown = i == 0 && !m_page.title.empty() ? m_page.title + "\n\n" : "";
    for (const TaskpadItem& item : f.items) {
      if (!Shown(item)) continue;
      if (item.heading) {
        shown += item.label + "\n";
      } else if (item.action) {
        shown += "[" + item.label + "]" + (item.tip.empty() ? "" : "  " + item.tip) + "\n";
      } else {
        BSTR value = nullptr;
        m_receiver->GetName(item.index, &value);
        // The name may remain null if the receiver gives none; SysStringLen then answers 0 and the
        // row shows an empty value. SysFreeString accepts null as well.
        shown += item.label + ": " + AfxUtf8FromUtf16(std::u16string_view(value != nullptr ? value : u"", SysStringLen(value))) + "\n";
        SysFreeString(value);
      }
    }
    auto t = std::make_unique<CRichEditCtrl>();
    t->CreateEx(0, "RICHEDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, r, m_pane, static_cast<UINT>(10 + i));
    t->SetText(shown.c_str());
    m_texts.back() = std::move(t);
  }
}

std::vector<std::string> ConsoleTaskpad::Describe() const {
  std::vector<std::string> out{"taskpad: " + m_page.title};
  // After a failed load just the title line is returned, because the items below need the receiver
  // for their flags and names.
  if (!m_receiver) return out;
  if (!m_page.banner.empty()) out.push_back("banner " + m_page.banner + " " + m_page.bannerFill);
  for (const TaskpadFrame& f : m_page.frames) {
    out.push_back("frame " + std::to_string(f.share) + "%" + (f.hasControl ? " control " + taskpadGuidText(f.control) : ""));
    for (const TaskpadItem& item : f.items) {
      // Flags are asked for again here, so the lines follow the receiver's present state and may
      // differ from what Render put in the windows.
      if (!Shown(item)) continue;
      if (item.heading) {
        out.push_back("heading " + item.label);
        continue;
      }
      if (item.action) {
        std::string line = "action " + item.label;
        if (!item.picture.empty()) line += " [" + item.picture + "]";
        if (!item.tip.empty()) line += " (" + item.tip + ")";
        out.push_back(line);
        continue;
      }
      BSTR value = nullptr;
      m_receiver->GetName(item.index, &value);
      out.push_back(item.label + ": " + AfxUtf8FromUtf16(std::u16string_view(value != nullptr ? value : u"", SysStringLen(value))));
      SysFreeString(value);
    }
  }
  return out;
}

// Finds an action by its label among those shown at this moment. Two actions may share a label
// under WHEN 4 and UNLESS 4: the hidden one is skipped and the visible one runs. why must not be
// null, since each failure writes to it.
bool ConsoleTaskpad::Click(const std::string& label, std::string* why) {
  if (!m_receiver) return *why = m_error, false;
  for (const TaskpadFrame& f : m_page.frames)
    for (const TaskpadItem& item : f.items)
      if (item.action && item.label == label && Shown(item)) {
        HRESULT hr = m_receiver->OnClick(item.index);
        if (FAILED(hr)) return *why = label + " failed", false;
        return true;
      }
  return *why = "no action \"" + label + "\"", false;
}

// Gives null both for an index past the last frame and for a frame that holds no control. The
// taskpad keeps ownership.
CAxContainerWnd* ConsoleTaskpad::Control(size_t frame) const {
  return frame < m_controls.size() ? m_controls[frame].get() : nullptr;
}

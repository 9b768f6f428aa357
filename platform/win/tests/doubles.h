// Test doubles of the window layer's services, each installed for the life
// of the object: message boxes that record their texts, the key state, the
// clock, beeps and the clipboard.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/win/win.h"

template <class Service, Service* (*Set)(Service*)>
class Installed : public Service {
 public:
  Installed() { m_prev = Set(this); }
  ~Installed() { Set(m_prev); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  Service* m_prev;
};

class Boxes final : public Installed<CMessageBoxServiceA, AfxSetMessageBoxService> {
 public:
  int Show(CWnd*, const CString& text, const CString&, UINT) override {
    texts.push_back(text.str());
    return IDOK;
  }
  std::vector<std::string> texts;
};

class Keys final : public Installed<CKeyStateA, AfxSetKeyState> {
 public:
  bool IsKeyDown(int vk) override { return down.count(vk) != 0; }
  std::set<int> down;
};

class Clock final : public Installed<CClockA, AfxSetClock> {
 public:
  int32_t Ticks() override { return now; }
  int32_t now = 1000;
};

class Beeps final : public Installed<CBeepServiceA, AfxSetBeepService> {
 public:
  void Beep(UINT) override { ++count; }
  int count = 0;
};

class Clipboard final : public Installed<CClipboardA, AfxSetClipboard> {
 public:
  bool SetText(const CString& t) override { return text = t, true; }
  bool GetText(CString& t) override { return t = text, true; }
  CString text;
};

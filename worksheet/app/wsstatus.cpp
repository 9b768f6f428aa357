// The status bar: parts, texts and the batch timer.
#include "worksheet/app/wsstatus.h"

#include <cstdio>
#include <cstring>

#include "platform/win/status.h"
#include "worksheet/app/wsmessages.h"

namespace {
const char* WsstatusText(UINT id) {
  const char* s = GetString(WorksheetModule(), id);
  return s != nullptr ? s : "";
}
}  // namespace

bool StatusBar::Create(HWND parent) {
  m_hwnd = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "Status Bar", parent, kStatusBarId);
  if (m_hwnd == nullptr) return false;
  SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
  SetTimer(m_hwnd, 0, 1000, nullptr);
  RECT client;
  GetClientRect(parent, &client);
  Layout(client.right);
  SetMessageId(64);
  return true;
}

void StatusBar::Destroy() {
  if (m_hwnd == nullptr) return;
  KillTimer(m_hwnd, 0);
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
}

LRESULT CALLBACK StatusBar::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bar = reinterpret_cast<StatusBar*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (bar == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  WNDPROC previous = bar->m_previous;
  switch (message) {
    case WM_SIZE: bar->Layout(LOWORD(static_cast<uintptr_t>(lParam))); break;
    case WM_PAINT: {
      RECT client;
      GetClientRect(GetParent(hwnd), &client);
      bar->Layout(client.right);
      break;
    }
    case WM_TIMER:
      if (wParam == 0) bar->Tick();
      break;
    default: break;
  }
  return CallWindowProcA(previous, hwnd, message, wParam, lParam);
}

void StatusBar::Layout(int width) {
  int edges[7];
  int right = width;
  for (int part = 6; part >= 0; --part) {
    edges[part] = right;
    if (part > 0) right -= m_widths[part];
  }
  SendMessageA(m_hwnd, SB_SETPARTS, 7, reinterpret_cast<LPARAM>(edges));
}

void StatusBar::SetPart(int part, const char* text) {
  SendMessageA(m_hwnd, SB_SETTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

void StatusBar::SetMessage(const char* text) { SetPart(0, text); }
void StatusBar::SetMessageId(UINT id) { SetPart(0, WsstatusText(id)); }

void StatusBar::SetConnection(const char* user, const char* server, const char* database) {
  const char* texts[3] = {user != nullptr ? user : "", server != nullptr ? server : "",
                          database != nullptr ? database : ""};
  for (int i = 0; i < 3; ++i) m_widths[i + 1] = 10 * static_cast<int>(strlen(texts[i]));
  RECT client;
  GetClientRect(GetParent(m_hwnd), &client);
  Layout(client.right);
  for (int i = 0; i < 3; ++i) SetPart(i + 1, texts[i]);
}

void StatusBar::SetProgress(int ordinal, int count) {
  char text[256];
  snprintf(text, sizeof text, WsstatusText(70), ordinal, count);
  SetPart(0, text);
}

void StatusBar::SetRows(long count) {
  std::string text = std::to_string(count) + " " + WsstatusText(69);
  SetPart(4, text.c_str());
}

void StatusBar::SetCaret(int line, int column) {
  char text[256];
  snprintf(text, sizeof text, WsstatusText(63), line, column);
  SetPart(6, text);
}

void StatusBar::Clear() {
  for (int part = 1; part <= 6; ++part) SetPart(part, "");
  SetMessageId(64);
}

void StatusBar::StartTimer() {
  m_elapsed = 0;
  m_running = 1;
  Tick();
}

void StatusBar::StopTimer() { m_running = 0; }

void StatusBar::Tick() {
  if (m_running == 0) return;
  ++m_elapsed;
  SetPart(5, ElapsedText(m_elapsed).c_str());
}

std::string StatusBar::ElapsedText(uint32_t seconds) { return FormatDuration(seconds); }

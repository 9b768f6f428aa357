// The worksheet's status bar: seven parts (message, the connection's user,
// server and database, rows, the batch's elapsed time, the caret), laid
// out from the right when the bar is sized or painted, and a one-second
// timer that counts the batch's time while it runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win32.h"

constexpr UINT kStatusBarId = 1006;

class StatusBar {
 public:
  // Makes the status window on the parent, subclasses it, starts timer 0
  // (1000 ms) and shows "Ready".
  bool Create(HWND parent);
  void Destroy();
  void SetMessage(const char* text);
  void SetMessageId(UINT id);
  // Parts 1-3 become 10 pixels a character of their texts wide.
  void SetConnection(const char* user, const char* server, const char* database);
  void SetProgress(int ordinal, int count);
  void SetRows(long count);
  void SetCaret(int line, int column);
  // Parts 1-6 empty, part 0 "Ready".
  void Clear();
  // Elapsed 0, running, and one tick at once (1 second shows).
  void StartTimer();
  void StopTimer();
  HWND Window() const { return m_hwnd; }
  // The parts' right edges for a width, part 0 first.
  void Layout(int width);
  // One second more when running.
  void Tick();
  // The elapsed-time text: "7 Seconds", "01:05", "1 Days, 01:01:01".
  static std::string ElapsedText(uint32_t seconds);

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void SetPart(int part, const char* text);
  HWND m_hwnd = nullptr;
  uint32_t m_elapsed = 0;
  uint32_t m_running = 0;
  // Part widths, part 0 unused (it takes what is left).
  int m_widths[7] = {0, 40, 40, 40, 90, 90, 90};
  WNDPROC m_previous = nullptr;
};

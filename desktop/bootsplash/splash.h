// The splash: the start-up picture shown while bootsplash starts another
// program of the product, removed once that program has an active window
// (at the earliest after 17 ticks of 100 ms) or after 32 ticks at most; a
// press on it removes it at once. Without a command the picture shows for
// one tick and the Versions dialog follows.
//
// Plain procedure-style code over the window layer, with one process-wide
// state (Splash()) as the program has; everything runs on the GUI thread.
//
// Whether the started program has an active window is what its window layer
// tells through the socket of AFX_STARTER_VARIABLE (wnd.h): one byte when
// its first window becomes active. A program that never says so (one not
// built on the layer) keeps the picture for the 32 ticks.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win/win32.h"

namespace bootsplash {

inline constexpr UINT kSplashBitmap = 101;
inline constexpr UINT kArchiveBitmap = 105;
inline constexpr int kSplashWidth = 570;
inline constexpr int kSplashHeight = 246;
inline constexpr char kSplashClass[] = "Doduv\xE9Vevir";
// The product's web site, opened by a right press: HKLM kSettingsKey
// "WebSite", else kDefaultWebSite.
inline constexpr char kSettingsKey[] = "SOFTWARE\\Vorn Technology\\Vorn Analytic Server";
inline constexpr char kDefaultWebSite[] = "https://www.vorntechnology.com/";

// The module the splash's resources are entered under.
HINSTANCE SplashModule();
// Bitmap 105 (archive) or 101 as a new bitmap the caller deletes; null when
// it does not load.
HBITMAP LoadSplashPicture(bool archive);

// The command line: "--qel" when the first argument begins with those five
// characters (they and the blanks after them are taken off that argument,
// which goes when nothing is left) selects the archive product; the rest,
// unchanged, is the program to start and its arguments (may be empty).
struct SplashCommand {
  bool archive = false;
  std::vector<std::string> words;
};
SplashCommand TakeCommandLine(int argc, char** argv);

// String 11 (archive) or 10 with the year as its one argument.
std::string NoticeText(bool archive, int year);
std::string WebSite();

struct SplashState {
  bool archive = false;
  HBITMAP picture = nullptr;
  HDC memory = nullptr;  // holds the picture, made at the first paint
  HFONT font = nullptr;
  HWND text = nullptr;  // the notice's window
  HWND window = nullptr;
  BOOL (*animate)(HWND, DWORD, DWORD) = nullptr;  // "AnimateWindow" of "user32", when there
  bool noCommand = false;
  pid_t program = -1;      // the started program
  int activeSocket = -1;   // our end of its starter socket
  bool exited = false;     // reaped; its exit code kept
  int exitCode = 0;
  bool hasActiveWindow = false;
  UINT_PTR timer = 0;
  int counter = 0;
};
SplashState& Splash();
// Ends the splash's window, its DC, font and picture, closes the socket and
// reaps nothing (a started program runs on); the state starts afresh.
void ResetSplash();

// Starts the program with the given show state: no shell, the path searched,
// the starter socket as descriptor 3 and AFX_STARTER_VARIABLE=3. An empty
// command starts nothing and asks the first tick to close (true). A
// failure shows the system's text for it (topmost error box, no caption) and
// answers false.
bool StartCommand(const std::vector<std::string>& words, int show);
// Whether the started program still answers as a process (its exit code may
// be read: a program that ended answers with it), and whether it has said
// it has an active window.
bool ProgramExitCode(int* code);
bool ProgramHasActiveWindow();

// The splash window: class kSplashClass, topmost pop-up of the picture's
// size, centred on the full-screen area; shown (AnimateWindow blending for
// 300 ms when the layer has it) and updated. Null when it cannot be made.
HWND ShowSplash(bool archive);
LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void CALLBACK SplashTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD ticks);

// The whole program for a command line; withDisplay false (no display to
// show on) starts the command without a picture, as under a remote session.
// The exit code is always 0.
int RunBootsplash(int argc, char** argv, bool withDisplay);

}  // namespace bootsplash

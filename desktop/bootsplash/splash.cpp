// The splash: command line, the started program, the window, its timer.
#include "desktop/bootsplash/splash.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "desktop/bootsplash/scan.h"
#include "desktop/bootsplash/strings.h"
#include "desktop/bootsplash/versions.h"
#include "platform/registry/registry.h"
#include "platform/win/shell.h"

extern char** environ;

namespace bootsplash {

namespace {

char g_module;
// The one state of the splash, shared by the window procedure, the timer callback and the start
// code. ResetSplash releases what it holds and sets it back to its defaults.
SplashState g_splash;

// The descriptor the started program finds its starter socket at.
constexpr int kStarterDescriptor = 3;

void ShowStartError(int error) {
  // The system's own text for the error, as the box shows it.
  AfxShowMessageBox(nullptr, std::strerror(error), "", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

// Clears the timer's number so that ResetSplash does not kill it a second time. The posted quit
// message ends the loop in RunBootsplash.
void Quit() {
  if (g_splash.timer != 0) KillTimer(nullptr, g_splash.timer);
  g_splash.timer = 0;
  PostQuitMessage(0);
}

void MakeTextWindow(HWND hwnd) {
  SplashState& s = g_splash;
  // 8 points in device units; the minus sign asks for character height rather than cell height. At
  // 96 dots per inch, 8 * 96 / 72 rounds to 11, so the height is -11.
  int height = -MulDiv(8, GetDeviceCaps(s.memory, LOGPIXELSY), 72);
  s.font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "Verdana");
  SetBkMode(s.memory, TRANSPARENT);
  if (s.font != nullptr) SelectObject(s.memory, s.font);
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  std::string notice = NoticeText(s.archive, local.tm_year + 1900);
  s.text = CreateWindowExA(WS_EX_TRANSPARENT, "STATIC", notice.c_str(), WS_CHILD | WS_VISIBLE, 145, 165, 530, 106,
                           hwnd, nullptr, nullptr, nullptr);
  if (s.text != nullptr && s.font != nullptr) SendMessageA(s.text, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), TRUE);
}

void PrintClient(HWND hwnd, HDC dc) {
  SplashState& s = g_splash;
  // Done on the first paint only, because a compatible memory DC needs a DC to start from.
  // MakeTextWindow takes its resolution from s.memory, so it has to come after the DC is created.
  if (s.memory == nullptr) {
    s.memory = CreateCompatibleDC(dc);
    if (s.picture != nullptr) SelectObject(s.memory, s.picture);
    MakeTextWindow(hwnd);
  }
  BitBlt(dc, 0, 0, kSplashWidth, kSplashHeight, s.memory, 0, 0, SRCCOPY);
}

}  // namespace

// Only the address of the byte matters, as a handle unique in the process. It is valid before any
// constructor has run, which the bitmap entries need, since they register under it during static
// initialization.
HINSTANCE SplashModule() { return reinterpret_cast<HINSTANCE>(&g_module); }

SplashCommand TakeCommandLine(int argc, char** argv) {
  SplashCommand out;
  for (int i = 1; i < argc; ++i) out.words.emplace_back(argv[i]);
  // The option counts only as the first word, and by its first five characters. "--qel" alone is
  // removed; a single word "--qel prog" leaves "prog" as the command.
  if (!out.words.empty() && out.words[0].compare(0, 5, "--qel") == 0) {
    out.archive = true;
    std::string& first = out.words[0];
    size_t keep = first.find_first_not_of(" \t", 5);
    if (keep == std::string::npos) out.words.erase(out.words.begin());
    else first.erase(0, keep);
  }
  return out;
}

std::string NoticeText(bool archive, int year) {
  char text[512];
  // The resource string is itself the format, so it must take exactly one int, the year. Text
  // beyond 511 bytes is cut off.
  snprintf(text, sizeof text, Text(archive ? kStringArchiveNotice : kStringNotice), year);
  return text;
}

std::string WebSite() {
  HKEY key = nullptr;
  std::string site = kDefaultWebSite;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return site;
  char value[1024] = {};
  // One byte less than the buffer is offered, so the zero at its end survives even when the stored
  // string has no terminator.
  DWORD size = sizeof value - 1, type = 0;
  if (RegQueryValueEx(key, "WebSite", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
      type == REG_SZ && value[0] != 0)
    site.assign(value, strnlen(value, size));
  RegCloseKey(key);
  return site;
}

SplashState& Splash() { return g_splash; }

// The order matters. The window goes first because its painting and its text use the DC and the
// font, and the DC goes before the font and picture because GDI does not delete an object that is
// still selected. The started program keeps running; only our end of its socket is closed.
void ResetSplash() {
  SplashState& s = g_splash;
  if (s.timer != 0) KillTimer(nullptr, s.timer);
  if (s.window != nullptr && IsWindow(s.window)) DestroyWindow(s.window);
  if (s.memory != nullptr) DeleteDC(s.memory);
  if (s.font != nullptr) DeleteObject(s.font);
  if (s.picture != nullptr) DeleteObject(s.picture);
  if (s.activeSocket >= 0) close(s.activeSocket);
  s = SplashState{};
}

bool StartCommand(const std::vector<std::string>& words, int) {
  SplashState& s = g_splash;
  // No command is a success too: the flag makes the timer close the splash and RunBootsplash open
  // the Versions dialog.
  if (words.empty()) {
    s.noCommand = true;
    return true;
  }
  // A socket, not a pipe: the program writes to it without SIGPIPE when we
  // are gone. Our end above the standard descriptors, close-on-exec.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    ShowStartError(errno);
    return false;
  }
  // A number of 10 or more cannot equal kStarterDescriptor, so the dup2 in the child makes a real
  // copy. That copy lacks close-on-exec and survives into the program, while this one does not.
  int theirs = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  close(ends[1]);
  if (theirs < 0) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    close(ends[0]);
    ShowStartError(error);
    return false;
  }
  std::vector<std::string> env;
  // The equals sign is part of the comparison, so variables whose names merely begin the same way
  // are kept. An inherited entry is dropped, leaving just the one added below.
  std::string variable = std::string(AFX_STARTER_VARIABLE) + "=";
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, variable.c_str(), variable.size()) != 0) env.emplace_back(*e);
  env.push_back(variable + std::to_string(kStarterDescriptor));
  std::vector<char*> envp, argv;
  // envp points into the strings of env, so env must be complete by now and stay unchanged until
  // the spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = words;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, kStarterDescriptor);
  pid_t pid = -1;
  // Returns the error number instead of setting errno, and looks the program up in PATH.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(theirs);
  if (rc != 0) {
    close(ends[0]);
    ShowStartError(rc);
    return false;
  }
  s.program = pid;
  s.activeSocket = ends[0];
  return true;
}

// False means there is no program to ask about or waitpid failed. A program that is running or has
// ended gives true.
bool ProgramExitCode(int* code) {
  SplashState& s = g_splash;
  if (s.program <= 0) return false;
  // A child can be reaped only once; another waitpid would fail and look like a failed start, so
  // the result is kept.
  if (!s.exited) {
    int status = 0;
    pid_t r = waitpid(s.program, &status, WNOHANG);
    if (r < 0) return false;
    if (r == s.program) {
      s.exited = true;
      // An end by signal becomes 128 plus its number, so signal 9 gives 137. Neither form reaches
      // 259, the value for a running program.
      s.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  // Windows' STILL_ACTIVE while it runs.
  *code = s.exited ? s.exitCode : 259;
  return true;
}

bool ProgramHasActiveWindow() {
  SplashState& s = g_splash;
  if (!s.hasActiveWindow && s.activeSocket >= 0) {
    char byte;
    // Does not wait. Only a received byte sets the flag, which then stays set; a closed socket or
    // no data yet leaves it false.
    if (recv(s.activeSocket, &byte, 1, MSG_DONTWAIT) == 1) s.hasActiveWindow = true;
  }
  return s.hasActiveWindow;
}

LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      if (dc != nullptr) PrintClient(hwnd, dc);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Nothing is erased, since painting covers the window with the picture; a background drawn
      // first would flicker.
      return 0;
    case WM_PRINTCLIENT:
      PrintClient(hwnd, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      // An empty brush and transparent text let the picture show behind the notice.
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_RBUTTONDOWN:
      // A right click opens the web site and then closes the splash as a left click does.
      ShellExecuteA(nullptr, "open", WebSite().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      // The splash closes early; the started program is not touched.
      PostQuitMessage(0);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void CALLBACK SplashTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  SplashState& s = g_splash;
  // With nothing to wait for, the first tick closes the splash and makes way for the Versions
  // dialog.
  if (s.noCommand) {
    Quit();
    return;
  }
  int code = 0;
  if (!ProgramExitCode(&code)) {
    // The timer is stopped before the box opens, because the box runs its own message loop, where
    // further ticks would open more boxes.
    if (s.timer != 0) KillTimer(nullptr, s.timer);
    s.timer = 0;
    AfxMessageBox(Text(kStringCannotStart), MB_OK);
    PostQuitMessage(0);
    return;
  }
  // Ticks come every 100 ms. Counting from 0, the splash stays for about 1.7 seconds when the
  // program has reported its window by then, and for about 3.2 seconds at most. A program that has
  // already ended does not shorten this.
  if ((ProgramHasActiveWindow() && s.counter > 15) || s.counter > 30) {
    Quit();
    return;
  }
  ++s.counter;
}

HWND ShowSplash(bool archive) {
  SplashState& s = g_splash;
  s.archive = archive;
  // Looked up at run time; without it s.animate stays null and the window is shown and hidden
  // plainly.
  if (HMODULE user32 = LoadLibraryA("user32"))
    s.animate = reinterpret_cast<BOOL (*)(HWND, DWORD, DWORD)>(GetProcAddress(user32, "AnimateWindow"));
  // Has to be loaded before the window is shown, because only the first paint selects it into the
  // memory DC.
  s.picture = LoadSplashPicture(archive);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = SplashWndProc;
  wc.hInstance = SplashModule();
  wc.hCursor = LoadCursorA(nullptr, IDC_WAIT);
  wc.lpszClassName = kSplashClass;
  RegisterClassExA(&wc);  // a second splash of the process finds it entered
  s.window = CreateWindowExA(WS_EX_TOPMOST, kSplashClass, nullptr, WS_POPUP, 0, 0, kSplashWidth, kSplashHeight,
                             nullptr, nullptr, SplashModule(), nullptr);
  if (s.window == nullptr) return nullptr;
  RECT client;
  GetClientRect(s.window, &client);
  // The window is still hidden while it is centred. On a work width of 1920, a client 570 wide
  // starts at (1920 - 570) / 2 = 675.
  int left = (GetSystemMetrics(SM_CXFULLSCREEN) - (client.right - client.left)) / 2;
  int top = (GetSystemMetrics(SM_CYFULLSCREEN) - (client.bottom - client.top)) / 2;
  SetWindowPos(s.window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  if (s.animate != nullptr) s.animate(s.window, 300, AW_BLEND);
  else ShowWindow(s.window, SW_SHOW);
  // Paints at once, so the picture is visible while the program is being started, before the
  // message loop runs.
  UpdateWindow(s.window);
  return s.window;
}

int RunBootsplash(int argc, char** argv, bool withDisplay) {
  SplashCommand command = TakeCommandLine(argc, argv);
  // Without a display or in a remote session the command is started with no splash and no waiting.
  // The reset then closes the socket, and the program runs on by itself.
  if (!withDisplay || GetSystemMetrics(SM_REMOTESESSION) != 0) {
    if (!withDisplay && command.words.empty())
      std::fprintf(stderr, "bootsplash: no display to show the Versions dialog on\n");
    StartCommand(command.words, SW_SHOWNORMAL);
    ResetSplash();
    return 0;
  }
  ShowSplash(command.archive);
  if (!StartCommand(command.words, SW_SHOWNORMAL)) {
    ResetSplash();
    return 0;
  }
  // Set only after the start succeeded, since the callback takes the absence of a program for a
  // failed start.
  g_splash.timer = SetTimer(nullptr, 0, 100, SplashTimerProc);
  MSG msg;
  // Ends on the quit message (0) and on an error (-1) alike.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (g_splash.animate != nullptr && g_splash.window != nullptr) g_splash.animate(g_splash.window, 300, AW_BLEND | AW_HIDE);
  // Read before ResetSplash, which clears the flag.
  bool versions = g_splash.noCommand;
  ResetSplash();
  if (versions) {
    char here[PATH_MAX];
    CVersionsDlg dialog(getcwd(here, sizeof here) != nullptr ? here : ".", DriverFolder());
    dialog.DoModal();
  }
  return 0;
}

}  // namespace bootsplash

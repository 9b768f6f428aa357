#include "mfc/standard/MsgBox.h"

#include <cctype>

#include "mfc/standard/Standard_Messages.h"

namespace {

FILE* g_consoleIn = nullptr;
FILE* g_consoleOut = nullptr;

FILE* console_in() { return g_consoleIn ? g_consoleIn : stdin; }
FILE* console_out() { return g_consoleOut ? g_consoleOut : stdout; }

bool key_down(int vk) { return GetKeyState(vk) < 0; }

// The answer at the end of input: cancel where the box has it, else none.
int answer_at_end(UINT buttons) {
  switch (buttons) {
    case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: return IDCANCEL;
    default: return -1;
  }
}

}  // namespace

CString StringFormat(const char* format, ...) {
  CString s;
  va_list args;
  va_start(args, format);
  s.FormatV(format, args);
  va_end(args);
  return s;
}

bool CKeyboard::IsLShiftPressed() { return key_down(VK_LSHIFT); }
bool CKeyboard::IsRShiftPressed() { return key_down(VK_RSHIFT); }
bool CKeyboard::IsShiftPressed() { return key_down(VK_SHIFT); }
bool CKeyboard::IsLCtrlPressed() { return key_down(VK_LCONTROL); }
bool CKeyboard::IsRCtrlPressed() { return key_down(VK_RCONTROL); }
bool CKeyboard::IsCtrlPressed() { return key_down(VK_CONTROL); }
bool CKeyboard::IsLAltPressed() { return key_down(VK_LMENU); }
bool CKeyboard::IsRAltPressed() { return key_down(VK_RMENU); }
bool CKeyboard::IsAltPressed() { return key_down(VK_MENU); }
bool CKeyboard::IsDebugState() { return key_down(VK_SHIFT); }

CString CMessageBox::m_strCommonTitle;
CArray<CWnd*, CWnd*> CMessageBox::m_stack;
bool CMessageBox::m_bWinMode = true;

bool CMessageBox::SetCommonTitle(const CString& title) {
  m_strCommonTitle = title;
  return true;
}

CString CMessageBox::GetCommonTitle() { return m_strCommonTitle; }

bool CMessageBox::Push(CWnd* wnd) {
  m_stack.Add(wnd);
  return true;
}

CWnd* CMessageBox::Pop() {
  if (m_stack.IsEmpty()) AfxThrowUserException();
  CWnd* w = m_stack[m_stack.GetUpperBound()];
  m_stack.RemoveAt(m_stack.GetUpperBound());
  return w;
}

CWnd* CMessageBox::GetPopItem() {
  if (m_stack.IsEmpty()) AfxThrowUserException();
  return m_stack[m_stack.GetUpperBound()];
}

bool CMessageBox::Reset() {
  m_stack.RemoveAll();
  return true;
}

CWnd* CMessageBox::GetOwnerWnd() {
  // The innermost live dialog: the outer ones are disabled while it runs.
  for (INT_PTR i = m_stack.GetUpperBound(); i >= 0; --i) {
    CWnd* w = m_stack[i];
    if (w != nullptr && w->GetSafeHwnd() != nullptr) return w;
  }
  return nullptr;
}

int CMessageBox::Show(const CString& text, UINT type, CWnd* owner) {
  return aShowEx(false, text, text, type, owner);
}

int CMessageBox::ShowDebug(const CString& text, const CString& detail, UINT type, CWnd* owner) {
  return aShowEx(true, text, detail, type, owner);
}

bool CMessageBox::SetWindowMode(bool windows) {
  bool previous = m_bWinMode;
  m_bWinMode = windows;
  return previous;
}

bool CMessageBox::GetWindowMode() { return m_bWinMode; }

void CMessageBox::SetConsoleStreams(FILE* in, FILE* out) {
  g_consoleIn = in;
  g_consoleOut = out;
}

int CMessageBox::aShowEx(bool debug, const CString& text, const CString& detail, UINT type, CWnd* owner) {
  if (!m_bWinMode) return Show_ConsoleMode(debug && CKeyboard::IsDebugState() ? detail : text, type);
  if (!AfxIsGuiThread() && AfxIsGuiLoopInstalled()) {
    // A worker's box: the owner stack and the windows belong to the GUI thread.
    int result = IDCANCEL;
    AfxCallOnGuiThread([&] { result = aShowEx(debug, text, detail, type, owner); });
    return result;
  }
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) owner = GetOwnerWnd();
  if (owner != nullptr) {
    int result = owner->MessageBox(text, m_strCommonTitle, type);
    if (debug && CKeyboard::IsDebugState()) return owner->MessageBox(detail, m_strCommonTitle, type);
    return result;
  }
  int result = AfxMessageBox(text, type, 0);
  if (debug && CKeyboard::IsDebugState()) return AfxMessageBox(detail, type, 0);
  return result;
}

int CMessageBox::Show_ConsoleMode(const CString& text, UINT type) {
  const char* kind;
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: kind = "ERROR"; break;
    case MB_ICONQUESTION: kind = "QUESTION"; break;
    case MB_ICONWARNING: kind = "EXCLAMATION"; break;
    case MB_ICONINFORMATION: case MB_USERICON: kind = "INFORMATION"; break;
    default:
      ST_INTERNAL_ERROR("st_classes");
      return -1;
  }
  UINT buttons = type & MB_TYPEMASK;
  UINT prompt, letters = 0;
  switch (buttons) {
    case MB_OK: prompt = 13; break;
    case MB_OKCANCEL: prompt = 14, letters = 15; break;
    case MB_ABORTRETRYIGNORE: prompt = 11, letters = 12; break;
    case MB_YESNOCANCEL: prompt = 20, letters = 21; break;
    case MB_YESNO: prompt = 18, letters = 19; break;
    case MB_RETRYCANCEL: prompt = 16, letters = 17; break;
    default:
      ST_INTERNAL_ERROR("st_classes");
      return -1;
  }
  CString line = text;
  line.Replace("\r\n", " ");
  line.Replace("\n\r", " ");
  line.Replace("\n", " ");
  FILE* out = console_out();
  FILE* in = console_in();
  fprintf(out, "%s - %s %s", kind, line.GetString(), GetStandardText(prompt).GetString());
  fflush(out);

  if (letters == 0) {
    // An OK box has nothing to choose: it waits for one line.
    for (int c = fgetc(in); c != EOF && c != '\n'; c = fgetc(in)) {
    }
    return IDOK;
  }
  const CString& accepted = GetStandardText(letters);
  int c;
  while ((c = fgetc(in)) != EOF) {
    char upper = static_cast<char>(toupper(c));
    if (upper != 0 && accepted.Find(upper) >= 0) break;
  }
  if (c == EOF) return answer_at_end(buttons);
  // The rest of the answer's line belongs to it, not to the next box.
  for (int rest = fgetc(in); rest != EOF && rest != '\n'; rest = fgetc(in)) {
  }
  switch (toupper(c)) {
    case 'A': return IDABORT;
    case 'C': return IDCANCEL;
    case 'I': return IDIGNORE;
    case 'N': return IDNO;
    case 'O': return IDOK;
    case 'R': return IDRETRY;
    case 'Y': return IDYES;
    default:
      ST_INTERNAL_ERROR("st_classes");
      return -1;
  }
}

CMsgBoxOwner::CMsgBoxOwner(CWnd* wnd, bool autoPop) : m_pWnd(wnd), m_bAutoPop(autoPop), m_nPushCount(0) {
  if (autoPop) Push();
}

CMsgBoxOwner::~CMsgBoxOwner() {
  try {
    if (m_bAutoPop) Pop();
    if (m_nPushCount != 0) ST_INTERNAL_ERROR("st_classes");
  } catch (CException* e) {
    e->Delete();
  }
}

CMsgBoxOwner& CMsgBoxOwner::operator=(const CMsgBoxOwner& other) {
  m_pWnd = other.m_pWnd;
  m_bAutoPop = other.m_bAutoPop;
  m_nPushCount = other.m_nPushCount;
  return *this;
}

bool CMsgBoxOwner::Push() {
  ++m_nPushCount;
  return CMessageBox::Push(m_pWnd);
}

bool CMsgBoxOwner::Pop() {
  if (m_nPushCount == 0) {
    ST_INTERNAL_ERROR("st_classes");
    return false;
  }
  --m_nPushCount;
  if (CMessageBox::Pop() == m_pWnd) return true;
  ST_INTERNAL_ERROR("st_classes");
  return false;
}

INT_PTR CMsgBoxOwner::DoModal(CDialog* dialog) {
  if (dialog == nullptr) {
    ST_INTERNAL_ERROR("st_classes");
    return -1;
  }
  CMsgBoxOwner owner(dialog, true);
  return dialog->DoModal();
}

int ShowInternalError(const char* unit, int line) {
  CString detail = StringFormat("%s\n\nDate:%s  Time:%s\nFile: %s\nLine: %i", "INTERNAL ERROR", AfxBuildDate(),
                                AfxBuildTime(), unit, line);
  return CMessageBox::ShowDebug("INTERNAL ERROR", detail, MB_ICONERROR, nullptr);
}

#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>

#include "tasks/tablegate/dbnames.h"
#include "tasks/taskcore/Taskcore.h"

namespace {
constexpr char kUtilsUnit[] = "TaskcoreUtils";
CTaskcoreHelpIDMap g_helpIDMap;
}  // namespace

bool InitTaskcore() {
  CTaskcoreState& state = TaskcoreState();
  CMessageBox::SetCommonTitle(g_strAppNameFullWithVersion);
  CWnd* main = AfxGetMainWnd();
  if (main != nullptr && main->GetSafeHwnd() != nullptr) main->SetWindowText(g_strAppNameFullWithVersion);
  if (!CWaitwindowI::Init(false, nullptr)) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return false;
  }
  if (state.m_pPreviewFont != nullptr) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return false;
  }
  auto font = std::make_unique<CFont>();
  LOGFONT lf{};
  lf.lfHeight = 16;
  lf.lfPitchAndFamily = 0x31;  // fixed pitch, modern family
  std::strncpy(lf.lfFaceName, "Courier New", LF_FACESIZE - 1);
  state.m_bStarted = font->CreateFontIndirect(&lf);
  state.m_pPreviewFont = std::move(font);
  char folder[4096];
  if (::getcwd(folder, sizeof folder) == nullptr) {
    CMessageBox::Show(GetTaskcoreMsg(85), MB_ICONSTOP);
    return false;
  }
  state.m_strCurrentFolder = folder;
  state.m_strHexEditMask = CHexEditTool::GetMask();
  return state.m_bStarted;
}

bool DoneTaskcore() {
  CTaskcoreState& state = TaskcoreState();
  if (!state.m_strCurrentFolder.IsEmpty() && ::chdir(state.m_strCurrentFolder) != 0) {
    // The folder may be gone; the end goes on.
  }
  if (!CWaitwindowI::Done()) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return false;
  }
  state.m_pPreviewFont.reset();
  state.m_bStarted = false;
  state.m_strHexEditMask.Empty();
  state.m_strCurrentFolder.Empty();
  return true;
}

bool InitHelp() {
  if (!CHelp::Init(g_strHelpFileName, g_strHelpRegistryPath, g_strHelpFileName) ||
      !CHelp::RegisterHelpIDMap(&g_helpIDMap)) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return false;
  }
  return true;
}

CFont* GetPreviewFont() {
  CTaskcoreState& state = TaskcoreState();
  if (!state.m_bStarted || state.m_pPreviewFont == nullptr) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return nullptr;
  }
  return state.m_pPreviewFont.get();
}

CString GetHexEditMask() {
  CTaskcoreState& state = TaskcoreState();
  if (!state.m_bStarted || state.m_strHexEditMask.IsEmpty()) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return "INTERNAL ERROR";
  }
  return state.m_strHexEditMask;
}

bool CSTD::Out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  return true;
}

bool CSTD::Error(const char* format, ...) {
  CString text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  std::fputs("ERROR", stdout);
  std::fputs(": ", stdout);
  std::fputs(text.GetString(), stdout);
  std::fputs("\n", stdout);
  return true;
}

CString GetStrError(unsigned long code) {
  char buffer[512];
  // The GNU form: the text may be a static one rather than the buffer.
  const char* text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return CString();
  return CString(text);
}

CString GetStrLastError() { return GetStrError(static_cast<unsigned long>(errno)); }

int DetailsMsgBox(const char* text, const char* details, UINT type) {
  return DetailsMsgBox(text, details, g_strAppNameFullWithVersion, type);
}

bool SetValidFileName(const CString& name, CString& out) {
  out.Empty();
  for (int i = 0; i < name.GetLength(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out += c;
  }
  return !out.IsEmpty();
}

namespace {
// The last backslash, else the last slash; -1 for neither.
int LastSeparator(const CString& path) {
  const int back = path.ReverseFind('\\');
  return back >= 0 ? back : path.ReverseFind('/');
}
}  // namespace

CString GetNameFromFileName(const CString& path) {
  if (path.IsEmpty()) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return "INTERNAL ERROR";
  }
  const int at = LastSeparator(path);
  return at < 0 ? path : path.Mid(at + 1);
}

CString GetPathFromFileName(const CString& path) {
  if (path.IsEmpty()) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return "INTERNAL ERROR";
  }
  const int at = LastSeparator(path);
  return at < 0 ? CString() : path.Left(at);
}

CString GetFileNameWithExtension(const CString& name, const CString& extension) {
  if (name.IsEmpty()) {
    ST_INTERNAL_ERROR(kUtilsUnit);
    return "INTERNAL ERROR";
  }
  return name.Find('.') < 0 ? name + "." + extension : name;
}

namespace {
CString AbsolutePath(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(p, ec);
  if (ec) return CString(p.string());
  return CString(full.lexically_normal().string());
}

bool IsRegularFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}
}  // namespace

CString GetFullFileNameWithExtension(const CString& name, const CString& extension) {
  CString ext = extension;
  ext.TrimLeft(".");
  CString wanted = name;
  const CString file = name.IsEmpty() ? CString() : CString(name.Mid(LastSeparator(name) + 1));
  if (!name.IsEmpty() && file.Find('.') < 0 && !ext.IsEmpty()) wanted += "." + ext;
  if (!wanted.IsEmpty()) {
    if (wanted.Find('/') >= 0) {
      if (IsRegularFile(wanted.str())) return AbsolutePath(wanted.str());
    } else {
      std::vector<std::string> folders{"."};
      if (const char* env = std::getenv("PATH")) {
        std::string all(env);
        size_t start = 0;
        while (start <= all.size()) {
          const size_t end = all.find(':', start);
          std::string part = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
          folders.push_back(part.empty() ? "." : part);
          if (end == std::string::npos) break;
          start = end + 1;
        }
      }
      for (const std::string& folder : folders) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / wanted.str();
        if (IsRegularFile(candidate)) return AbsolutePath(candidate);
      }
    }
  }
  const CString withExtension = GetFileNameWithExtension(name, ext);
  return AbsolutePath(withExtension.str());
}

bool RemoveNotEmptyDirectory(const CString& folder) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return false;
  bool all = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const CString path = folder + "/" + entry->d_name;
    struct stat st;
    if (::lstat(path, &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!RemoveNotEmptyDirectory(path)) all = false;
    } else {
      ::unlink(path);  // a failed deletion shows in the folder's removal
    }
  }
  ::closedir(dir);
  return ::rmdir(folder) == 0 && all;
}

bool CreateAllDirectories(const CString& path) {
  CString folder = path;
  while (folder.GetLength() > 1 && (folder[folder.GetLength() - 1] == '/' || folder[folder.GetLength() - 1] == '\\'))
    folder.Truncate(folder.GetLength() - 1);
  struct stat st;
  return !folder.IsEmpty() && ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

const char* GetEnglishMonthAbbreviation(int month) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "";
}

CString GetStartTaskNameForLog(const CString& text) { return CString("----- ") + text + " -----" + "\n"; }

bool CSTDTextStream::AddString(const CString& text) {
  std::fputs(text.GetString(), stdout);
  return true;
}

char CProgressString::GetNextChar() {
  const int n = m_strSequence.GetLength();
  if (m_nIndex < 0 || m_nIndex >= n) m_nIndex = 0;
  const char c = m_strSequence.GetString()[m_nIndex];
  m_nIndex = (m_nIndex + 1) % n;
  return c;
}

CString CProgressString::GetProgressString() {
  const char s[3] = {'\b', GetNextChar(), '\0'};
  return CString(s);
}

bool CArrayTextStreamEx::AddTitle(const CString& title) {
  int fill = m_nTitleWidth - (title.GetLength() + 1);
  if (fill <= 4) fill = 5;
  CString line = title + " ";
  for (int i = 0; i < fill; ++i) line += m_cFill;
  return AddString(line + "\n");
}

CString MemToHexStr(const void* data, int count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  for (int i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return CString(std::move(text));
}

CString StrToHexStr(const CString& text) { return MemToHexStr(text.GetString(), text.GetLength()); }

BYTE htoi(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<BYTE>(digit - '0');
  if (digit >= 'A' && digit <= 'F') return static_cast<BYTE>(digit - 'A' + 10);
  if (digit >= 'a' && digit <= 'f') return static_cast<BYTE>(digit - 'a' + 10);
  return 0;
}

int HexStrToMem(const CString& hex, void* out, int capacity) {
  if (out == nullptr) {
    ST_INTERNAL_ERROR("TaskcoreUtils");
    return -1;
  }
  CString digits = hex;
  if (digits.GetLength() % 2 != 0) digits += "0";
  const int n = digits.GetLength() / 2;
  if (n <= capacity) {
    const char* d = digits.GetString();
    BYTE* bytes = static_cast<BYTE*>(out);
    for (int k = 0; k < n; ++k) bytes[k] = static_cast<BYTE>(16 * htoi(d[2 * k]) + htoi(d[2 * k + 1]));
  }
  return n;
}

CString HexStrToStr(const CString& hex) {
  std::string bytes(static_cast<size_t>(hex.GetLength() / 2 + 1), '\0');
  const int n = HexStrToMem(hex, bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max(n, 0)));
  return CString(std::move(bytes));
}

// --- CHexEditTool ------------------------------------------------------------

namespace {
constexpr char kHexUnit[] = "TaskcoreUtils";
}  // namespace

CString CHexEditTool::GetMask() {
  CString mask;
  for (int i = 0; i < 32; ++i) mask += i == 0 ? "HH" : "_HH";
  return mask;
}

bool CHexEditTool::Init(UINT editId, UINT checkBoxId, CWnd* dialog) {
  if (dialog == nullptr || dialog->GetDlgItem(static_cast<int>(editId)) == nullptr ||
      !m_btnHex.SubclassDlgItem(checkBoxId, dialog)) {
    ST_INTERNAL_ERROR(kHexUnit);
    return false;
  }
  m_pDialog = dialog;
  m_nEditId = editId;
  CEdit& edit = IsHexEnabled() ? static_cast<CEdit&>(m_HexEdit) : m_TextEdit;
  edit.SubclassDlgItem(editId, dialog);
  m_HexEdit.SetMask(GetMask());
  m_HexEdit.SetPromptSymbol(' ');
  m_bBusy = true;
  aOnCheckHex(true);
  m_bBusy = false;
  return true;
}

bool CHexEditTool::SetData(const CStrItem& data) {
  m_Data.Set(data);
  if (m_pDialog == nullptr) return true;
  return aOnCheckHex(true);
}

bool CHexEditTool::SetData(const CString& data) {
  CStrItem item;
  item.Set(data);
  return SetData(item);
}

bool CHexEditTool::GetData(CStrItem& data) const {
  data.Set(m_Data);
  return true;
}

bool CHexEditTool::GetData(CString& data) const {
  data = m_Data.GetStr();
  return true;
}

bool CHexEditTool::IsHexEnabled() const { return m_btnHex.GetSafeHwnd() != nullptr && m_btnHex.GetCheck() == BST_CHECKED; }

bool CHexEditTool::IsExistUnprintableSymbol() const {
  for (INT_PTR i = 0; i < m_Data.GetSize(); ++i)
    if (m_Data[i] < 0x20 || m_Data[i] > 0x7F) return true;
  return false;
}

CEdit* CHexEditTool::GetEdit() { return IsHexEnabled() ? static_cast<CEdit*>(&m_HexEdit) : &m_TextEdit; }

bool CHexEditTool::UpdateHexButtonState() {
  if (m_btnHex.GetSafeHwnd() == nullptr) return false;
  if (IsExistUnprintableSymbol()) {
    m_btnHex.SetCheck(BST_CHECKED);
    m_btnHex.EnableWindow(FALSE);
  } else {
    m_btnHex.EnableWindow(TRUE);
  }
  m_btnHex.SetWindowText(IsHexEnabled() ? "HEX" : "CHAR");
  return true;
}

bool CHexEditTool::UpdateEditCtrl() {
  if (IsHexEnabled()) m_HexEdit.SetInputData(m_Data.GetHexStr(), 0, TRUE);
  else m_TextEdit.SetWindowText(m_Data.GetStr());
  return true;
}

bool CHexEditTool::aOnCheckHex(bool refill) {
  const bool wasBusy = m_bBusy;
  m_bBusy = true;
  UpdateHexButtonState();
  const bool hex = IsHexEnabled();
  CEdit& wanted = hex ? static_cast<CEdit&>(m_HexEdit) : m_TextEdit;
  CEdit& other = hex ? m_TextEdit : static_cast<CEdit&>(m_HexEdit);
  bool ok = true;
  if (wanted.GetSafeHwnd() == nullptr) {
    // The other object holds the dialog's control: it passes over.
    if (other.GetSafeHwnd() == nullptr || !wanted.SubclassDlgItem(m_nEditId, m_pDialog)) {
      ST_INTERNAL_ERROR(kHexUnit);
      ok = false;
    }
  }
  if (ok && refill) UpdateEditCtrl();
  m_bBusy = wasBusy;
  return ok;
}

bool CHexEditTool::OnCheckHex() { return aOnCheckHex(true); }

void CHexEditTool::PrepareHexStr(CString& hex) {
  hex.TrimRight(" ");
  hex.Replace(" ", "0");
}

bool CHexEditTool::OnChangeEdit() {
  if (m_bBusy) return false;
  m_bBusy = true;
  if (IsHexEnabled()) {
    CString digits = m_HexEdit.GetInputData();
    PrepareHexStr(digits);
    std::vector<BYTE> bytes(static_cast<size_t>(digits.GetLength() / 2 + 1));
    const int n = HexStrToMem(digits, bytes.data(), static_cast<int>(bytes.size()));
    m_Data.Set(bytes.data(), std::max(n, 0));
    aOnCheckHex(false);
  } else {
    m_Data.Set(m_TextEdit.GetWindowText());
  }
  m_bBusy = false;
  return true;
}

bool CHexEditTool::EditSetSel(int start, int end) {
  if (IsHexEnabled()) {
    if (end == -1) end = static_cast<int>(m_Data.GetSize());
    int realEnd = m_HexEdit.LPtoRP(2 * end);
    if (realEnd < 0) realEnd = m_HexEdit.GetWindowText().GetLength();
    m_HexEdit.SetSel(m_HexEdit.LPtoRP(start) < 0 ? 0 : m_HexEdit.LPtoRP(start), realEnd);
  } else {
    m_TextEdit.SetSel(start, end);
  }
  return true;
}

bool CCheckTyldKeyword::IsKeyword(const CString& name) const { return CSQLKeyWords::IsExistWord(name); }

namespace {
const CCheckTyldKeyword g_TyldKeyword;
}  // namespace

CCheckTyldNames::CCheckTyldNames() : CCheckName(&g_TyldKeyword) {}

bool IOWindowRect(const CString& folder, const char* dialog, CRect& rect, bool load) {
  CString path = folder;
  path.TrimRight(" \t\r\n\\/");
  CRegItem reg(HKEY_CURRENT_USER, path + "\\" + dialog);
  if (!reg.CreateKey("")) return false;
  bool ok = true;
  if (load) {
    CRect stored;
    if (reg.QueryValue("rectWindow", &stored)) rect = stored;
  } else {
    ok = reg.SetValue("rectWindow", rect) != 0;
  }
  reg.CloseKey();
  AlignWndToScreen(rect, 1);
  return ok;
}

void CAnchoredLayout::Start(CWnd* dialog) {
  CRect client;
  dialog->GetClientRect(&client);
  m_size = client.Size();
}

void CAnchoredLayout::Add(CWnd* dialog, CWnd* control, UINT how) {
  if (control != nullptr && control->GetSafeHwnd() != nullptr)
    m_items.push_back({control, GetChildRect(dialog, *control), how});
}

bool CAnchoredLayout::Apply(int cx, int cy) const {
  const int dx = cx - m_size.cx, dy = cy - m_size.cy;
  CWindowsMoving moving;
  for (const Item& item : m_items) {
    CRect r = item.start;
    if (item.how & growX) r.right += dx;
    if (item.how & growY) r.bottom += dy;
    if (item.how & right) r.OffsetRect(dx, 0);
    if (item.how & bottom) r.OffsetRect(0, dy);
    moving.Add(item.wnd, r);
  }
  return moving.Move();
}

void SplitAtBlanks(const CString& text, std::vector<CString>* out) {
  std::string word;
  bool inQuotes = false;
  bool inWord = false;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inQuotes = !inQuotes;
      inWord = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      if (inWord) out->push_back(CString(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out->push_back(CString(word));
}

/*
 * Edits one SELECT statement and lets it through OK only once the connection has parsed it.
 * m_strSQL holds the text and m_Valid the outcome of the last check; an edit, SetSQL or a loaded
 * file marks the text as unchecked. Handlers that need the current text pull it from the editor
 * with TakeText, then CheckSQLStatement judges it where a check is due. SetRegistry must come
 * before the dialog opens, as OnInitDialog cancels it without a registry folder.
 */
#include "tasks/taskcore/Tasks/GetSQLStatementDlg.h"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

namespace {

constexpr char kUnit[] = "GetSQLStatementDlg";
constexpr UINT kEditor = 27185, kOpen = 27116, kSaveAs = 27124, kParse = 27121, kPreview = 27122, kBuilder = 27106;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kFileFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;
const AfxDlgItem kItems[] = {
    {"STATIC", "Q&uery Statement:", 27238, 7, 7, 100, 8, WS_CHILD | WS_VISIBLE, 0},
    {"RICHEDIT", "", kEditor, 7, 17, 250, 120, kChild | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL,
     WS_EX_CLIENTEDGE},
    {"BUTTON", "OK", IDOK, 265, 7, 60, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 265, 24, 60, 14, kChild, 0},
    {"BUTTON", "&Help", 9, 265, 41, 60, 14, kChild, 0},
    {"BUTTON", "&Open...", kOpen, 265, 65, 60, 14, kChild, 0},
    {"BUTTON", "&Save As...", kSaveAs, 265, 82, 60, 14, kChild, 0},
    {"BUTTON", "P&arse", kParse, 265, 99, 60, 14, kChild, 0},
    {"BUTTON", "&Preview...", kPreview, 265, 116, 60, 14, kChild, 0},
    {"BUTTON", "&Query Builder", kBuilder, 265, 133, 60, 14, WS_CHILD | WS_DISABLED, 0},
};
const AfxDlgTemplate kTemplate = {"Source Query definition", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                  WS_EX_DLGMODALFRAME, 0, 0, 332, 145, "MS Sans Serif", 8, kItems,
                                  static_cast<int>(std::size(kItems))};
// The id 27112 is also the one the constructor hands to its base class; both must stay equal for
// the template to be found.
const AfxResource kRes(GetTaskcoreInstance(), RT_DIALOG, 27112, &kTemplate);

void Error(CWnd* owner, const CString& text) { CMessageBox::Show(text, MB_ICONERROR, owner); }

}  // namespace

BEGIN_MESSAGE_MAP(CGetSQLStatementDlg, CResizableDlg)
  ON_EN_CHANGE(kEditor, OnChangeEditor)
  ON_BN_CLICKED(kParse, OnParse)
  ON_BN_CLICKED(kPreview, OnPreview)
  ON_BN_CLICKED(kOpen, OnOpen)
  ON_BN_CLICKED(kSaveAs, OnSaveAs)
END_MESSAGE_MAP()

bool CGetSQLStatementDlg::SetParam(CDBClient* client, CString* folder) {
  // Both pointers are kept, so their targets must outlive the dialog; OnOpen and OnSaveAs write
  // the chosen folder back through the second.
  m_pClient = client;
  m_pFolder = folder;
  return client != nullptr;
}

bool CGetSQLStatementDlg::SetSQL(const CString& sql) {
  m_strSQL = sql;
  m_Valid = CValidFlag(false, true);
  return true;
}

void CGetSQLStatementDlg::DoDataExchange(CDataExchange* dx) {
  CResizableDlg::DoDataExchange(dx);
  DDX_Control(dx, kEditor, m_ctrlEditor);
}

BOOL CGetSQLStatementDlg::OnInitDialog() {
  CResizableDlg::OnInitDialog();
  if (!OpenResizable()) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (CFont* font = GetPreviewFont()) m_ctrlEditor.SetFont(font);
  // Filled before ENM_CHANGE is switched on: a rich edit control sends no change notice until
  // then, so the opening text does not reset m_Valid.
  m_ctrlEditor.SetText(m_strSQL);
  m_ctrlEditor.SetEventMask(ENM_CHANGE);
  m_layout.Start(this);
  m_layout.Add(this, &m_ctrlEditor, CAnchoredLayout::growX | CAnchoredLayout::growY);
  for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL), 9u, kOpen, kSaveAs, kParse, kPreview, kBuilder})
    m_layout.Add(this, GetDlgItem(static_cast<int>(id)), CAnchoredLayout::right);
  // Comes last: the move can send a size message, and the layout shifts only controls added to it
  // by then.
  PlaceWindow();
  return TRUE;
}

void CGetSQLStatementDlg::TakeText() {
  // Without a window the text from SetSQL or LoadFile stays, so the checks also work on a dialog
  // that was never opened.
  if (m_ctrlEditor.GetSafeHwnd() != nullptr) m_strSQL = m_ctrlEditor.GetText();
}

bool CGetSQLStatementDlg::CheckSQLStatement(bool showErrors, bool showSuccess) {
  if (m_strSQL.IsEmpty()) {
    if (showErrors) Error(this, GetTaskcoreMsg(1));
    return false;
  }
  CString bare = GetSQLStrWORemark(m_strSQL);
  bare.Trim();
  if (bare.Left(6).CompareNoCase("SELECT") != 0) {
    if (showErrors) Error(this, GetTaskcoreMsg(2));
    return false;
  }
  m_Valid = CValidFlag(false, false);
  CString error;
  if (m_pClient != nullptr && m_pClient->ParseSQL(m_strSQL, &error)) {
    m_Valid.SetValid(true);
    m_strCheckMessage = "no error";
    if (showSuccess) CMessageBox::Show(GetTaskcoreMsg(3), MB_ICONINFORMATION, this);
    return true;
  }
  m_strCheckMessage = m_pClient != nullptr ? error : CString("Not connected to a database.");
  if (showErrors) Error(this, m_strCheckMessage);
  return false;
}

void CGetSQLStatementDlg::OnParse() {
  TakeText();
  CheckSQLStatement(true, true);
}

void CGetSQLStatementDlg::OnPreview() {
  TakeText();
  // A true result implies a client, which is why m_pClient is used untested; an override of the
  // check must keep to that.
  if (CheckSQLStatement(true, false)) m_pClient->ViewSQL(m_strSQL, this);
}

void CGetSQLStatementDlg::OnOK() {
  TakeText();
  // Text already parsed without error closes at once, unchecked text is parsed first. For text the
  // parser has refused neither condition holds, and the dialog stays open until it is edited.
  const bool accepted = (m_Valid.IsValid() && !m_Valid.IsNeedVerify()) ||
                        (m_Valid.IsNeedVerify() && CheckSQLStatement(true, false));
  if (!accepted) return;
  m_strSQL = ReplaceNRToN(m_strSQL);
  CResizableDlg::OnOK();
}

bool CGetSQLStatementDlg::LoadFile(const CString& path) {
  std::ifstream in(path.GetString(), std::ios::binary);
  if (!in) {
    Error(this, StringFormat(GetTaskcoreMsg(6), path.GetString()));
    return false;
  }
  struct stat st;
  if (stat(path.GetString(), &st) != 0) {
    Error(this, StringFormat(GetTaskcoreMsg(7), path.GetString()));
    return false;
  }
  // The limit itself still loads: 102400 bytes pass, 102401 are refused, and the message gives
  // 102400 / 1024 = 100.
  if (st.st_size > kMaxFileBytes) {
    Error(this, StringFormat(GetTaskcoreMsg(8), path.GetString(), static_cast<int>(kMaxFileBytes / 1024)));
    return false;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  in.read(text.data(), st.st_size);
  if (in.gcount() != st.st_size) {
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    // A short read keeps what arrived in m_strSQL but leaves the editor alone; with the window
    // open, the next TakeText puts the editor's text back.
    m_strSQL = CString(text.c_str());
    Error(this, StringFormat(GetTaskcoreMsg(9), path.GetString()));
    return false;
  }
  SetSQL(CString(text.c_str()));
  if (m_ctrlEditor.GetSafeHwnd() != nullptr) m_ctrlEditor.SetText(m_strSQL);
  return true;
}

bool CGetSQLStatementDlg::SaveFile(const CString& path) {
  std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
  if (!out) {
    Error(this, StringFormat(GetTaskcoreMsg(4), path.GetString()));
    return false;
  }
  const CString text = ReplaceNToNR(m_strSQL);
  out.write(text.GetString(), text.GetLength());
  // Brings out buffered write errors while they can still be reported; the destructor would drop
  // them.
  out.flush();
  if (!out) {
    Error(this, StringFormat(GetTaskcoreMsg(5), path.GetString()));
    return false;
  }
  return true;
}

void CGetSQLStatementDlg::OnOpen() {
  CFileDialog dlg(TRUE, "sql", m_strLastFile, kFileFlags, GetTaskcoreMsg(10), this);
  if (m_pFolder != nullptr) dlg.m_ofn.lpstrInitialDir = m_pFolder->GetString();
  if (dlg.DoModal() != IDOK) return;
  const CString path = dlg.GetPathName();
  // Only after DoModal: lpstrInitialDir points into this string's buffer while the dialog runs.
  if (m_pFolder != nullptr) *m_pFolder = GetDirectoryName(path);
  m_strLastFile = path;
  LoadFile(path);
}

void CGetSQLStatementDlg::OnSaveAs() {
  CFileDialog dlg(FALSE, "sql", m_strLastFile, kFileFlags, GetTaskcoreMsg(10), this);
  if (m_pFolder != nullptr) dlg.m_ofn.lpstrInitialDir = m_pFolder->GetString();
  if (dlg.DoModal() != IDOK) return;
  const CString path = dlg.GetPathName();
  if (m_pFolder != nullptr) *m_pFolder = GetDirectoryName(path);
  TakeText();
  m_strLastFile = path;
  SaveFile(path);
}


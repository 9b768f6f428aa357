/*
 * Collects messages in a list, stores them and shows them in one box. CError owns a CErrorList of
 * CErrorMsg entries; AddError appends, Text joins the entries and ShowError passes the result to
 * the message box with the icon of the first entry's kind. The list has two stored forms, one
 * through CIOStorage and one through CArchive, and in both each entry goes through
 * CErrorMsg::ReadFields, so the field order there fixes both formats.
 */
#include "mfc/standard/Error.h"

#include "mfc/standard/MsgBox.h"

bool CErrorMsg::Define(const CString& text, TErrorMsg kind) {
  m_type = kind;
  m_strMsg = text;
  // 0xFFFFFFFF means no ID. The overload for IDs empties the text in turn, so a message defined
  // again keeps nothing of its earlier form.
  m_nID = 0xFFFFFFFFu;
  return true;
}

bool CErrorMsg::Define(UINT id, TErrorMsg kind) {
  m_type = kind;
  m_nID = id;
  m_strMsg.Empty();
  return true;
}

bool CErrorMsg::Reset() {
  m_type = TEM_ERROR;
  m_nID = 0xFFFFFFFFu;
  m_strMsg.Empty();
  return true;
}

CString CErrorMsg::GetMsg(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

CString LoadStringA(UINT id) { return CErrorMsg::GetMsg(id); }

bool CErrorMsg::ReadFields(CIOStorage& io) {
  UINT id = m_nID;
  // The fields pass through locals, and each call stands before "&& ok", so a field is still
  // transferred after an earlier one has failed.
  bool ok = io(id, 0u);
  m_nID = id;
  ok = io(m_strMsg, CString("")) && ok;
  int kind = m_type;
  ok = io(kind, 0) && ok;
  if (io.IsLoading()) m_type = static_cast<TErrorMsg>(kind);
  return ok;
}

bool CErrorMsg::Serialize(CIOStorage& io) {
  ReadFields(io);
  return true;
}

void CErrorMsg::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  Serialize(io);
}

bool CErrorList::Serialize(CIOStorage& io) {
  if (io.IsStoring()) {
    int count = static_cast<int>(GetCount());
    io(count, 0);
    int written = 0;
    for (POSITION p = GetHeadPosition(); p;) {
      if (!GetNext(p).Serialize(io)) return false;
      ++written;
    }
    // The count went out ahead of the entries, so a reader depends on exactly that many following
    // it.
    if (written != count) {
      ST_INTERNAL_ERROR("Error");
      return false;
    }
    return true;
  }
  int count = 0;
  io(count, 0);
  if (count < 0) {
    ST_INTERNAL_ERROR("Error");
    return false;
  }
  for (int i = 0; i < count; ++i) {
    CErrorMsg m;
    // A stream that ends early stops the list: a false count must not
    // append defaults by the billion.
    bool whole = m.ReadFields(io);
    // A partly read message is still appended before the load reports failure.
    AddTail(m);
    if (!whole) return false;
  }
  return true;
}

void CErrorList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<DWORD_PTR>(GetCount()));
    for (POSITION p = GetHeadPosition(); p;) GetNext(p).Serialize(ar);
    return;
  }
  DWORD_PTR count = ar.ReadCount();
  ar.EnsureAvailable(count);
  for (DWORD_PTR i = 0; i < count; ++i) {
    CErrorMsg m;
    m.Serialize(ar);
    AddTail(m);
  }
}

CError& CError::Copy(const CError& other) {
  if (&other == this) return *this;
  m_list.RemoveAll();
  for (POSITION p = other.m_list.GetHeadPosition(); p;) m_list.AddTail(other.m_list.GetNext(p));
  return *this;
}

bool CError::AddError(const CString& text, TErrorMsg kind) {
  m_list.AddTail(CErrorMsg(text, kind));
  return true;
}

bool CError::AddError(UINT id, TErrorMsg kind) {
  m_list.AddTail(CErrorMsg(id, kind));
  return true;
}

bool CError::ResetError() {
  m_list.RemoveAll();
  return true;
}

// Two messages give "0. First", a line break and "1. Second"; a single one has no number. GetNext
// has already moved p on, so p is null at the last entry and no line break follows it.
CString CError::Text(TErrorMsg* firstKind) const {
  CString text;
  INT_PTR n = m_list.GetCount();
  int i = 0;
  for (POSITION p = m_list.GetHeadPosition(); p; ++i) {
    const CErrorMsg& m = m_list.GetNext(p);
    if (n > 1) text.AppendFormat("%i. ", i);
    if (i == 0 && firstKind != nullptr) *firstKind = m.GetType();
    text += m.GetMsg();
    if (p != nullptr) text += "\n";
  }
  return text;
}

CString CError::GetErrorStr(TErrorMsg* firstKind) { return Text(firstKind); }

bool CError::ShowError(CWnd* owner, CErrorMsg* message) const {
  // The list must hold something even when a separate message is passed in.
  if (m_list.IsEmpty()) {
    ST_INTERNAL_ERROR("Error");
    return false;
  }
  if (message != nullptr) {
    CMessageBox::Show(message->GetMsg(), GetMsgBoxType(message->GetType()), owner);
    return true;
  }
  TErrorMsg kind = TEM_ERROR;
  CString text = Text(&kind);
  CMessageBox::Show(text, GetMsgBoxType(kind), owner);
  return true;
}

UINT CError::GetMsgBoxType(TErrorMsg kind) {
  switch (kind) {
    case TEM_ERROR: return MB_ICONERROR;
    case TEM_WARNING: return MB_ICONWARNING;
    case TEM_INFORMATION: return MB_ICONINFORMATION;
  }
  ST_INTERNAL_ERROR("Error");
  return MB_ICONERROR;
}

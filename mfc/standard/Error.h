// Error lists: messages of a kind (error, warning, information) collected by
// checks and runs and shown together in one box.
#pragma once

#include "mfc/standard/IOStorage.h"

enum TErrorMsg : int { TEM_ERROR = 0, TEM_WARNING = 1, TEM_INFORMATION = 2 };

class CErrorMsg {
 public:
  CErrorMsg() = default;
  CErrorMsg(const CString& text, TErrorMsg kind) : m_type(kind), m_strMsg(text) {}
  CErrorMsg(UINT id, TErrorMsg kind) : m_type(kind), m_nID(id) {}
  CErrorMsg(const CErrorMsg&) = default;
  CErrorMsg& operator=(const CErrorMsg&) = default;

  bool Define(const CString& text, TErrorMsg kind);
  bool Define(UINT id, TErrorMsg kind);
  bool SetID(UINT id) { m_nID = id; return true; }
  bool SetMsg(const CString& text) { m_strMsg = text; return true; }
  bool SetType(TErrorMsg kind) { m_type = kind; return true; }
  bool Reset();
  bool IsDefined() const { return m_nID != 0xFFFFFFFFu || !m_strMsg.IsEmpty(); }
  TErrorMsg GetType() const { return m_type; }
  UINT GetID() const { return m_nID; }
  CString GetMsg() const { return m_strMsg; }
  // Text of a string resource; empty when there is none.
  static CString GetMsg(UINT id);
  bool operator==(const CErrorMsg& o) const { return m_type == o.m_type && m_nID == o.m_nID && m_strMsg == o.m_strMsg; }

  // ID, text, kind. Returns true; ReadFields tells whether all three were read.
  bool Serialize(CIOStorage& io);
  void Serialize(CArchive& ar);
  bool ReadFields(CIOStorage& io);

 private:
  TErrorMsg m_type = TEM_ERROR;
  UINT m_nID = 0xFFFFFFFFu;
  CString m_strMsg;
};

class CErrorList : public CList<CErrorMsg, const CErrorMsg&> {
 public:
  CErrorList() : CList(10) {}
  ~CErrorList() override { RemoveAll(); }
  // 4-byte count and the messages; loading appends.
  bool Serialize(CIOStorage& io);
  // The collection form: WriteCount and the messages (ID, text, kind each).
  void Serialize(CArchive& ar) override;
};

class CError {
 public:
  CError() = default;
  CError(const CError& other) { Copy(other); }
  CError& operator=(const CError& other) {
    Copy(other);
    return *this;
  }
  CError& Copy(const CError& other);

  bool AddError(const CString& text, TErrorMsg kind);
  bool AddError(UINT id, TErrorMsg kind);
  bool ResetError();
  bool IsExistError() const { return !m_list.IsEmpty(); }
  // All messages, numbered from 0 when there are several.
  CString GetErrorStr(TErrorMsg* firstKind);
  // Shows `message`, or else the whole list, with the kind's icon.
  bool ShowError(CWnd* owner, CErrorMsg* message) const;
  CErrorList& GetErrorList() { return m_list; }
  CError* GetError() const { return const_cast<CError*>(this); }

  void Serialize(CArchive& ar) { m_list.Serialize(ar); }
  bool Serialize(CIOStorage& io) { return m_list.Serialize(io); }

 protected:
  static UINT GetMsgBoxType(TErrorMsg kind);

 private:
  CString Text(TErrorMsg* firstKind) const;
  CErrorList m_list;
};

CString LoadStringA(UINT id);

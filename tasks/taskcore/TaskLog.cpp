#include "tasks/taskcore/TaskLog.h"

const CExObjectCreator NEW_OBJECT{};

bool CTaskLog::AddString(const CString& text) { return m_pSink->AddMsg(CTaskMsg(text, m_pRun)); }

bool CTaskLogNToRN::AddString(const CString& text) { return m_pSink->AddMsg(CTaskMsg(ConvertString(text), m_pRun)); }

CString CTaskLogNToRN::ConvertString(const CString& text) { return ReplaceNToNR(text); }

// What a task run knows of its database connection: the four texts the
// loader's command line is built from. The catalogue library that fills it
// is outside this library.
#pragma once

#include "mfc/standard/standard.h"

class CDBConnectInfo {
 public:
  CString GetConnectionName() const { return m_strConnection; }
  CString GetDBName() const { return m_strDatabase; }
  CString GetUserName() const { return m_strUser; }
  CString GetPassword() const { return m_strPassword; }

  CString m_strConnection;
  CString m_strDatabase;
  CString m_strUser;
  CString m_strPassword;
};

// The command: its text, its execution (a rowset for a query, a commit for
// anything else), cancel, the session it came from and its properties.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"

namespace {

CCommand* oledbcommand_owner(CBaseObj* obj) { return static_cast<CCommand*>(obj); }

constexpr size_t kStatementMax = 64 * 1024 * 1024;
constexpr const char* kCancelFormat = "[Vorn OLE DB Provider][ICommand::Cancel()]:>> %s\n";

std::string oledbcommandMessageOf(const engapica& ca) { return ca.szMessage[0] != 0 ? ca.szMessage : ca.szError; }

void setText(CCommand* c, const char* text) {
  std::lock_guard<std::mutex> held(c->m_errorLock);
  CopyTextCut(c->m_szErrorText, sizeof c->m_szErrorText, text);
}

std::string errorText(CCommand* c) {
  std::lock_guard<std::mutex> held(c->m_errorLock);
  return c->m_szErrorText;
}

}  // namespace

char* CommandStatementText(CCommand* c, HRESULT* hr) {
  char* oem = nullptr;
  if (WideToOemAlloc(c->m_text.c_str(), &oem) < 0 || strlen(oem) > kStatementMax) {
    free(oem);
    *hr = E_OUTOFMEMORY;
    setText(c, "Cannot execute command.");
    return nullptr;
  }
  char database[4 * kLoginTextUnits];
  {
    CDataSource* ds = c->m_pSession->m_pDataSource;
    CMTLockHeld held(ds->m_lock);
    if (!WideToOem(ds->m_wszDBN, database, sizeof database)) database[0] = 0;
  }
  bool qel = c->m_pSession->m_pDataSource->ServerType.load() == CORVANE_SERVER_QEL;
  char* translated = nullptr;
  int32_t r = CliEscapeTranslate(&translated, oem, kCliNullTerminated, nullptr, nullptr, 1, 0, 1, qel ? 1 : 0,
                                 database);
  free(oem);
  if (r < 0) {
    CliMemFree(translated);
    *hr = DB_E_ERRORSINCOMMAND;
    setText(c, "Syntax error");
    return nullptr;
  }
  return translated;
}

namespace {

struct CliText {
  char* text;
  ~CliText() { CliMemFree(text); }
};

}  // namespace

bool IsQueryText(const char* text) {
  char token[kCliTokenTextSize];
  int32_t position = 0;
  if (CliSqlNextToken(token, text, &position) != kCliTokenIdentifier) return false;
  return strcasecmp(token, "SELECT") == 0 || strcasecmp(token, "WITH") == 0;
}

// ---------------------------------------------------------------- the object

CCommand::CCommand(IUnknown* outer) : CBaseObj(kObjCommand, outer) {
  OleDbTrace(1, "> CCommand::CCommand(), enter.\n");
  ModuleObjectCount.fetch_add(1);
  OleDbTrace(1, "> CCommand::CCommand(), return.\n");
}

CCommand::~CCommand() {
  OleDbTrace(1, "> CCommand::~CCommand(), enter.\n");
  DescribeResultSetFree(m_pParamSqlda);
  // A query left open (a query run for no rowset, a prepared statement) is
  // ended with its command: nothing stays open for the session's life.
  if (m_pSession != nullptr) {
    CMTLockHeld held(m_lock);
    EndOpenQuery();
  }
  if (m_pSession != nullptr) m_pSession->Controlling()->Release();
  ModuleObjectCount.fetch_sub(1);
  OleDbTrace(1, "> CCommand::~CCommand(), return.\n");
}

HRESULT CCommand::InitCommand(CDBSession* session) {
  OleDbTrace(2, "> Command::InitCommand(), enter\n");
  HRESULT hr = S_OK;
  try {
    m_prop = CProp();
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) {
    m_pSession = session;
    session->Controlling()->AddRef();
    try {
      m_pIAccessor = std::make_unique<CImpIAccessor>(this, m_pUnkOuter);
      m_pICommand = std::make_unique<CImpICommand>(this, m_pUnkOuter);
      m_pICommandText = std::make_unique<CImpICommandText>(this, m_pUnkOuter);
      m_pIColumnsInfo = std::make_unique<CImpIColumnsInfo>(this, m_pUnkOuter);
      m_pIConvertType = std::make_unique<CImpIConvertType>(this, m_pUnkOuter);
      m_pICommandProperties = std::make_unique<CImpICommandProperties>(this, m_pUnkOuter);
      m_pICommandWithParameters = std::make_unique<CImpICommandWithParameters>(this, m_pUnkOuter);
      m_pISupportErrorInfo = std::make_unique<CImpISupportErrorInfo>(this, m_pUnkOuter);
    } catch (const std::bad_alloc&) {
      hr = E_FAIL;
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> Command::InitCommand(), return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CCommand::QueryInterface(REFIID iid, void** object) {
  char a[kOleDbNameSize], b[kOleDbNameSize];
  OleDbTrace(2, "> Command::QueryInterface(), enter: riid=%s \n", GuidName(iid, a));
  HRESULT hr = S_OK;
  if (object == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown))
      *object = static_cast<IUnknown*>(this);
    else if (IsEqualIID(iid, IID_IAccessor))
      *object = static_cast<IAccessor*>(m_pIAccessor.get());
    else if (IsEqualIID(iid, IID_ICommand))
      *object = static_cast<ICommand*>(m_pICommand.get());
    else if (IsEqualIID(iid, IID_ICommandText))
      *object = static_cast<ICommandText*>(m_pICommandText.get());
    else if (IsEqualIID(iid, IID_IColumnsInfo))
      *object = static_cast<IColumnsInfo*>(m_pIColumnsInfo.get());
    else if (IsEqualIID(iid, IID_IConvertType))
      *object = static_cast<IConvertType*>(m_pIConvertType.get());
    else if (IsEqualIID(iid, IID_ICommandProperties))
      *object = static_cast<ICommandProperties*>(m_pICommandProperties.get());
    else if (IsEqualIID(iid, IID_ICommandWithParameters))
      *object = static_cast<ICommandWithParameters*>(m_pICommandWithParameters.get());
    else if (IsEqualIID(iid, IID_ISupportErrorInfo))
      *object = static_cast<ISupportErrorInfo*>(m_pISupportErrorInfo.get());
    if (*object == nullptr)
      hr = E_NOINTERFACE;
    else
      static_cast<IUnknown*>(*object)->AddRef();
  }
  OleDbTrace(2, "> Command::QueryInterface(), return hr=%s\n", HResultName(hr, b));
  return hr;
}

ULONG CCommand::AddRef() {
  LONG n = m_cRef.fetch_add(1) + 1;
  OleDbTrace(2, "> Command::AddRef, returning m_cRef=%d\n", int(n));
  return ULONG(n);
}

ULONG CCommand::Release() {
  OleDbTrace(2, "> Command::Release(), m_cRef=%d\n", int(m_cRef.load()));
  LONG n = m_cRef.fetch_sub(1) - 1;
  if (n == 0) Destroy();
  return ULONG(n);
}

int32_t CCommand::EndOpenQuery() {
  if (m_iQueryId == -1) return 0;
  if (m_pCurrentRowset != nullptr) {
    CMTLockHeld held(m_pCurrentRowset->RowsetLock);
    if (m_pCurrentRowset->m_iQueryId == m_iQueryId) m_pCurrentRowset->m_iQueryId = -1;
  }
  CMTLockHeld held(m_pSession->m_callLock);
  int32_t rc = EngApiQend(&m_pSession->m_ca, uint32_t(m_iQueryId));
  if (rc < 0) setText(this, oledbcommandMessageOf(m_pSession->m_ca).c_str());
  m_iQueryId = -1;
  return rc;
}

HRESULT CreateCommandObject(CDBSession* session, IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand) {
  CCommand* command;
  try {
    command = std::make_unique<CCommand>(pUnkOuter).release();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = command->InitCommand(session);
  if (FAILED(hr)) {
    std::unique_ptr<CCommand> gone(command);
    return hr;
  }
  // The store starts from the defaults: the session's values are not copied.
  hr = command->QueryInterface(riid, reinterpret_cast<void**>(ppCommand));
  if (FAILED(hr)) {
    std::unique_ptr<CCommand> gone(command);
    return hr;
  }
  return hr;
}

// ---------------------------------------------------------------- the execution

HRESULT ExecuteCommand(CCommand* c, IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                       IUnknown** ppRowset) {
  c->ClearError();
  if (pcRowsAffected != nullptr) *pcRowsAffected = -1;
  if (ppRowset != nullptr) *ppRowset = nullptr;
  if (!IsEqualIID(riid, IID_NULL) && ppRowset == nullptr) return E_INVALIDARG;
  CMTLockHeld held(c->m_lock);
  if ((c->m_dwStatus.load() & kCommandTextSet) == 0) return DB_E_NOCOMMAND;
  if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return DB_E_NOAGGREGATION;
  c->m_dwStatus.fetch_or(kCommandExecuting);
  CDBSession* s = c->m_pSession;
  engapica* ca = &s->m_ca;
  char name[kOleDbNameSize];
  CRowset* made = nullptr;
  IUnknown* out = nullptr;

  HRESULT hr = S_OK;
  // The query of the last execution, whatever ran on the session since.
  if (c->m_iQueryId != -1) {
    int32_t rc = c->EndOpenQuery();
    if (rc < 0) {
      OleDbTrace(2, "Error during closing previous SELECT command, RetCode=%d\n", int(rc));
      hr = E_FAIL;
    }
  }
  const AccessorRecord* accessor = nullptr;
  if (SUCCEEDED(hr) && pParams != nullptr) accessor = ParameterAccessor(c, pParams, &hr);
  CliText statement{nullptr};
  if (SUCCEEDED(hr)) statement.text = CommandStatementText(c, &hr);
  if (SUCCEEDED(hr)) {
    OleDbTrace(1, "> ExecuteCommand(), executing command:\n");
    OleDbTraceStatement(1, ">%s\n", statement.text);
    OleDbTrace(1, "\n");
    CMTLockHeld callHeld(s->m_callLock);
    ca->nRows = 0;
    int32_t query;
    if (accessor != nullptr) {
      hr = ExecuteWithParameters(c, *accessor, pParams, statement.text, &query);
    } else {
      query = EngApiCommand(ca, statement.text);
      if (query < 0) {
        OleDbTrace(2, "Error during command execution, RetCode=iQueryId=%d\n", int(query));
        setText(c, CliMaskStatementSecrets(statement.text, oledbcommandMessageOf(*ca).c_str()).c_str());
        hr = DB_E_ERRORSINCOMMAND;
      }
    }
    // A statement without columns answers 0: nothing is left open. A
    // prepared one stays open until the next execution, cancel or the end.
    c->m_iQueryId = query > 0 ? query : -1;
    if (SUCCEEDED(hr)) {
      c->m_iLastColumns = ca->nColumns > 0 ? 1 : 0;
      if (ca->nColumns <= 0) {
        if (pcRowsAffected != nullptr) *pcRowsAffected = DBROWCOUNT(int32_t(ca->nRows));
        if (EngApiCommit(ca) < 0) {
          setText(c, CliMaskStatementSecrets(statement.text, oledbcommandMessageOf(*ca).c_str()).c_str());
          hr = DB_E_ERRORSOCCURRED;
        }
      } else if (IsEqualIID(riid, IID_NULL)) {
        OleDbTrace(2, "> ExecuteCommand(), riid=IID_NULL, no rowset is returned.\n");
      } else {
        try {
          made = std::make_unique<CRowset>(pUnkOuter).release();
        } catch (const std::bad_alloc&) {
          setText(c, "ExecuteCommand: Cannot create Rowset object.");
          hr = E_OUTOFMEMORY;
        }
        if (made != nullptr && !made->InitRowset(c)) {
          std::unique_ptr<CRowset> gone(made);
          made = nullptr;
          setText(c, "Cannot initialize Rowset after command execution.");
          hr = DB_E_NOTABLE;
        }
        if (made != nullptr) {
          hr = made->QueryInterface(riid, reinterpret_cast<void**>(&out));
          if (FAILED(hr)) {
            std::unique_ptr<CRowset> gone(made);
            made = nullptr;
            char iidName[kOleDbNameSize], text[kOleDbNameSize + 40];
            snprintf(text, sizeof text, "Interface is not supported: %s\n", GuidName(riid, iidName));
            setText(c, text);
          }
        }
        if (made != nullptr) {
          made->m_eCreator = CREATOR_IS_COMMAND;
          made->m_pCommand = c;
          c->Controlling()->AddRef();
          c->m_cOpenRowsets.fetch_add(1);
          made->m_pSession = s;
          s->Controlling()->AddRef();
          try {
            made->m_sqlText = statement.text;
          } catch (const std::bad_alloc&) {
            setText(c, "Cannot execute command.");
            hr = E_OUTOFMEMORY;
          }
        }
        if (made != nullptr && SUCCEEDED(hr)) {
          OleDbTrace(2, ">ExecuteCommand: Check for DBPROP_MAXROWS property, internal call.\n");
          int64_t limit = 0;
          {
            std::lock_guard<std::mutex> props(c->m_propLock);
            int maxRows = FindPropertyInSet(c->m_prop, DBPROPSET_ROWSET, DBPROP_MAXROWS);
            int maxOpen = FindPropertyInSet(c->m_prop, DBPROPSET_ROWSET, DBPROP_MAXOPENROWS);
            if (maxRows >= 0 && c->m_prop.row(maxRows).integer != 0)
              limit = c->m_prop.row(maxRows).integer;
            else if (maxOpen >= 0)
              limit = c->m_prop.row(maxOpen).integer;
          }
          made->m_iQueryId = c->m_iQueryId;
          made->m_cRowsPerFetch = ca->nRows;
          made->m_lRowLimit = limit;
          int64_t rows = 0;
          int32_t rc = DescribeResultSet(uint32_t(c->m_iQueryId), ca, made->m_cRowsPerFetch, &made->m_pSqlda, &rows);
          if (rc < 0) {
            OleDbTrace(2, ">ExecuteCommand: Error during describing result set, RetCode=%d\n", int(rc));
            setText(c, CliMaskStatementSecrets(statement.text, oledbcommandMessageOf(*ca).c_str()).c_str());
            hr = E_FAIL;
          } else {
            OleDbTrace(2, "> DescribeResultSet(), returning iRetCode=%ld, number of Rows=%ld\n", long(rc), long(rows));
            made->m_cRowsPerFetch = rows;
            made->m_cColumns = DBORDINAL(made->m_pSqlda->sqld);
          }
        }
        if (made != nullptr && SUCCEEDED(hr)) {
          // Every accessor of the command, under its own handle, before the
          // rowset's own ones (released ones stay released).
          try {
            made->m_accessors = c->m_accessors;
            c->m_pCurrentRowset = made;
          } catch (const std::bad_alloc&) {
            setText(c, "Cannot execute command.");
            hr = E_OUTOFMEMORY;
          }
        }
      }
    }
  }
  if (FAILED(hr)) {
    if (made != nullptr) {
      made->m_iQueryId = -1;  // the command ends it below
      if (c->m_pCurrentRowset == made) c->m_pCurrentRowset = nullptr;
      out->Release();
    }
    c->EndOpenQuery();
    OleDbTraceStatement(1, "[ExecuteCommand()]:>> %s \n", errorText(c).c_str());
  } else if (made != nullptr) {
    *ppRowset = out;
  }
  uint32_t flags = c->m_dwStatus.load();
  while (!c->m_dwStatus.compare_exchange_weak(flags, (flags & ~kCommandExecuting) | kCommandExecuted)) {
  }
  OleDbTrace(2, "> ExecuteCommand() return hr=%s\n", HResultName(hr, name));
  return hr;
}

namespace {

HRESULT execute(CCommand* c, const char* method, REFIID iid, IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams,
                DBROWCOUNT* pcRowsAffected, IUnknown** ppRowset) {
  char name[kOleDbNameSize];
  OleDbTrace(2, "> %s, enter: riid=%s\n", method, GuidName(riid, name));
  HRESULT hr = ExecuteCommand(c, pUnkOuter, riid, pParams, pcRowsAffected, ppRowset);
  OleDbTrace(2, "> %s, return RowsAffected=%lld\n", method,
             static_cast<long long>(pcRowsAffected != nullptr ? *pcRowsAffected : 0));
  std::string text = errorText(c);
  if (FAILED(hr) && !text.empty()) {
    std::string format = std::string("[Vorn OLE DB Provider][") + method + "()]:>> %s.\n";
    FailWith(c, hr, iid, format.c_str(), text.c_str());
  }
  return hr;
}

HRESULT getSession(CCommand* c, REFIID riid, IUnknown** ppSession, const char* method) {
  char name[kOleDbNameSize];
  OleDbTrace(2, "> %s, enter: riid=%s, ppSession=0x%llx\n", method, GuidName(riid, name),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ppSession)));
  HRESULT hr = E_INVALIDARG;
  if (ppSession != nullptr) {
    hr = c->m_pSession->Controlling()->QueryInterface(riid, reinterpret_cast<void**>(ppSession));
    if (FAILED(hr)) *ppSession = nullptr;
  }
  OleDbTrace(2, "> %s, return hr=%s\n", method, HResultName(hr, name));
  return hr;
}

constexpr const char* kSessionText = "Cannot return interface pointer on the session object.";

}  // namespace

// ---------------------------------------------------------------- ICommand, ICommandText

HRESULT CImpICommand::Execute(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                              IUnknown** ppRowset) {
  CCommand* c = oledbcommand_owner(m_pObj);
  CMTLockHeld held(c->m_lock);
  return execute(c, "ICommand::Execute", IID_ICommand, pUnkOuter, riid, pParams, pcRowsAffected, ppRowset);
}

HRESULT CImpICommandText::Execute(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                                  IUnknown** ppRowset) {
  return execute(oledbcommand_owner(m_pObj), "ICommandText::Execute", IID_ICommandText, pUnkOuter, riid, pParams, pcRowsAffected,
                 ppRowset);
}

HRESULT CImpICommand::Cancel() {
  CCommand* c = oledbcommand_owner(m_pObj);
  OleDbTrace(2, "> ICommand::Cancel, enter\n");
  c->ClearError();
  HRESULT hr = S_OK;
  // While an execution runs (it holds the lock) nothing is waited for.
  if (c->m_dwStatus.load() & kCommandExecuting) {
    hr = FailWith(c, DB_E_CANTCANCEL, IID_ICommand, kCancelFormat, "Cannot cancel the command.");
  } else {
    CMTLockHeld held(c->m_lock);
    if (c->m_iLastColumns == 0) {
      int32_t rc;
      std::string message;
      {
        CMTLockHeld callHeld(c->m_pSession->m_callLock);
        rc = EngApiCommit(&c->m_pSession->m_ca);
        if (rc < 0) message = oledbcommandMessageOf(c->m_pSession->m_ca);
      }
      if (rc < 0) {
        OleDbTrace(2, "Error during commiting the command, RetCode=%d\n", int(rc));
        hr = FailWith(c, E_FAIL, IID_ICommand, kCancelFormat, message.c_str());
      }
    } else if (c->m_iQueryId != -1) {
      int32_t rc = c->EndOpenQuery();
      if (rc < 0) {
        OleDbTrace(2, "Error during closing SELECT command, RetCode=%d\n", int(rc));
        hr = FailWith(c, E_FAIL, IID_ICommand, kCancelFormat, errorText(c).c_str());
      }
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ICommand::Cancel, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpICommandText::Cancel() {
  CCommand* c = oledbcommand_owner(m_pObj);
  OleDbTrace(2, "> ICommandText::Cancel, enter\n");
  HRESULT hr = (c->m_dwStatus.load() & kCommandExecuting) ? DB_E_CANTCANCEL : S_OK;
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ICommandText::Cancel, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpICommand::GetDBSession(REFIID riid, IUnknown** ppSession) {
  CCommand* c = oledbcommand_owner(m_pObj);
  c->ClearError();
  HRESULT hr = getSession(c, riid, ppSession, "ICommand::GetDBSession");
  if (FAILED(hr)) {
    // Traced only: this form posts no record.
    std::lock_guard<std::mutex> held(c->m_errorLock);
    CopyTextCut(c->m_szErrorText, sizeof c->m_szErrorText, kSessionText);
    FormatLine(c->m_szErrorLine, sizeof c->m_szErrorLine, "[ICommand::GetDBSession()] Vorn OLE DB Provider:>> %s\n",
               c->m_szErrorText);
    OleDbTrace(1, "%s \n", c->m_szErrorLine);
  }
  return hr;
}

HRESULT CImpICommandText::GetDBSession(REFIID riid, IUnknown** ppSession) {
  CCommand* c = oledbcommand_owner(m_pObj);
  c->ClearError();
  CMTLockHeld held(c->m_lock);
  HRESULT hr = getSession(c, riid, ppSession, "ICommandText::GetDBSession");
  if (FAILED(hr)) FailWith(c, hr, IID_ICommandText, "[Vorn OLE DB Provider][GetDBSession()]:>> %s\n", kSessionText);
  return hr;
}

HRESULT CImpICommandText::GetCommandText(GUID* pguidDialect, LPOLESTR* ppwszCommand) {
  CCommand* c = oledbcommand_owner(m_pObj);
  OleDbTrace(2, "> ICommandText::GetCommandText, enter: wszCommand=0x%llx\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ppwszCommand)));
  c->ClearError();
  HRESULT hr = S_OK;
  {
    CMTLockHeld held(c->m_lock);
    if (ppwszCommand == nullptr) {
      hr = E_INVALIDARG;
    } else {
      *ppwszCommand = nullptr;
      if ((c->m_dwStatus.load() & kCommandTextSet) == 0) {
        hr = DB_E_NOCOMMAND;
      } else {
        size_t bytes = (c->m_text.size() + 1) * sizeof(OLECHAR);
        auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
        if (copy == nullptr) {
          hr = E_OUTOFMEMORY;
        } else {
          memcpy(copy, c->m_text.c_str(), bytes);
          *ppwszCommand = copy;
          if (pguidDialect != nullptr && !IsEqualGUID(*pguidDialect, DBGUID_DEFAULT)) {
            *pguidDialect = DBGUID_DEFAULT;
            hr = DB_S_DIALECTIGNORED;
          }
          char* oem = nullptr;
          if (WideToOemAlloc(copy, &oem) >= 0) OleDbTraceStatement(2, "> CImpICommandText::GetCommandText: %s\n", oem);
          free(oem);
        }
      }
    }
  }
  if (FAILED(hr)) {
    if (pguidDialect != nullptr) *pguidDialect = GUID{};
    FailWith(c, hr, IID_ICommandText, "[Vorn OLE DB Provider][ICommandText::GetCommandText()]:>> %s\n",
             "Cannot get the command text.");
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ICommandText::GetCommandText, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpICommandText::SetCommandText(REFGUID rguidDialect, LPCOLESTR pwszCommand) {
  CCommand* c = oledbcommand_owner(m_pObj);
  OleDbTrace(2, "> ICommandText::SetCommandText, enter\n");
  c->ClearError();
  HRESULT hr = S_OK;
  {
    CMTLockHeld held(c->m_lock);
    if (c->m_cOpenRowsets.load() > 0) {
      hr = DB_E_OBJECTOPEN;
    } else if (!IsEqualGUID(rguidDialect, DBGUID_DEFAULT)) {
      hr = DB_E_DIALECTNOTSUPPORTED;
    } else if (pwszCommand != nullptr && pwszCommand[0] != 0) {
      try {
        c->m_text = pwszCommand;
        c->m_dwStatus.fetch_or(kCommandTextSet);
        char* oem = nullptr;
        if (WideToOemAlloc(pwszCommand, &oem) >= 0)
          OleDbTraceStatement(2, "> CImpICommandText::SetCommandText: %s\n", oem);
        free(oem);
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      }
    } else {
      std::u16string().swap(c->m_text);
      c->m_dwStatus.fetch_and(~kCommandTextSet);
    }
  }
  if (FAILED(hr))
    FailWith(c, hr, IID_ICommandText, "[Vorn OLE DB Provider][ICommandText::SetCommandText()]:>> %s\n",
             "Cannot set the command text.");
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ICommandText::SetCommandText, return hr=%s\n", HResultName(hr, name));
  return hr;
}

// ---------------------------------------------------------------- properties, conversions

HRESULT CImpICommandProperties::GetProperties(ULONG cSets, const DBPROPIDSET rgSets[], ULONG* pcSets,
                                              DBPROPSET** prgSets) {
  CCommand* c = oledbcommand_owner(m_pObj);
  OleDbTrace(2, "> ICommandProperties::GetProperties, enter: cPropertySets=%d\n", int(cSets));
  HRESULT hr;
  {
    std::lock_guard<std::mutex> held(c->m_propLock);
    hr = ::GetProperties(c->m_prop, kScopeRowset, cSets, rgSets, pcSets, prgSets);
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ICommandProperties::GetProperties, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpICommandProperties::SetProperties(ULONG cSets, DBPROPSET rgSets[]) {
  CCommand* c = oledbcommand_owner(m_pObj);
  OleDbTrace(2, "> ICommandProperties::SetProperties, enter: cPropertySets=%d\n", int(cSets));
  HRESULT hr = S_OK;
  if (cSets > 0) {
    if (c->m_cOpenRowsets.load() > 0) {
      hr = DB_E_OBJECTOPEN;
    } else {
      std::lock_guard<std::mutex> held(c->m_propLock);
      hr = ::SetProperties(c->m_prop, kScopeRowset, cSets, rgSets);
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ICommandText::SetProperties, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpIConvertType::CanConvert(DBTYPE wFromType, DBTYPE wToType, DBCONVERTFLAGS) {
  OleDbTrace(2, "> IConvertType::CanConvert, enter: wFromType=%d, wToType=%d\n", int(wFromType), int(wToType));
  IDataConvert* convert = DataConvert();
  bool made = false;
  if (convert == nullptr) {
    convert = DataConvertAcquire(0x250);
    made = true;
  }
  HRESULT hr = convert != nullptr ? convert->CanConvert(wFromType, wToType) : E_FAIL;
  if (made) DataConvertRelease();
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IConvertType::CanConvert, return hr=%s\n", HResultName(hr, name));
  return hr;
}

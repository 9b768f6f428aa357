// The four handle objects: building, registering and linking them, checking
// and freeing them, the connection reset, and the environment attributes.
//
// An object becomes visible in the registry only once it is fully built and
// leaves it before it is torn down, so a concurrent check never reads a kind
// word that is being written. Each parent's lock guards its child list.
#include <cstring>

#include "client/odbc/odbcdriver.h"

// Builds environments, connections, statements and explicit descriptors and takes them apart
// again, keeping them in doubly linked lists below their parents. OdbcAllocHandle locks the
// parent, clears its diagnostics and calls a build function, which puts the finished child at the
// head of the list; an environment has no parent and is built in place. OdbcFreeHandle locks from
// the top down (environment, connection, statement, descriptor), unlinks, deregisters and
// releases. A lock lives inside the object it guards, so it is given up before the object is
// destroyed. OdbcConnectionReset gives a connection its unconnected state, both when it is built
// and when it is freed.
void HandleLock(OdbcHandleHeader* handle) {
  if (handle) CliMutexLock(&handle->Lock);
}

// Pairs with HandleLock and ignores null in the same way, so callers may pass an optional handle
// to both.
void HandleUnlock(OdbcHandleHeader* handle) {
  if (handle) CliMutexUnlock(&handle->Lock);
}

namespace {

// Reads the object's own address as its header, which holds only while the header is the first
// member of every handle type.
OdbcHandleHeader* header(void* object) { return static_cast<OdbcHandleHeader*>(object); }

// The kind is written last, once diagnostics and lock are ready, because a header with a kind
// counts as a finished handle.
void initHeader(OdbcHandleHeader* h, void* owner, uint32_t kind) {
  h->Diag.Owner = owner;
  DiagInit(&h->Diag);
  CliMutexCreate(&h->Lock);
  h->Kind = kind;
}

// Zeroed memory for an object with its header ready (kind, area, lock).
template <typename T>
T* buildObject(uint32_t kind) {
  // Works for any handle type whose header member is called Header. Null means out of memory;
  // posting a diagnostic is left to the caller, which knows the parent.
  auto* object = static_cast<T*>(CliMemAlloc(int32_t(sizeof(T))));
  if (!object) return nullptr;
  // The zeros are the starting state the builders rely on: null list links, a rowset start of 0
  // (before the first row) and, in embedded descriptors, a kind of 0 until DescInit has run.
  std::memset(static_cast<void*>(object), 0, sizeof(T));
  initHeader(&object->Header, object, kind);
  return object;
}

// Expects the lock to be free. Clearing the kind keeps the dead header from passing for a live
// handle until its memory is released.
void destroyHeader(OdbcHandleHeader* h) {
  CliMutexDestroy(&h->Lock);
  h->Kind = 0;
}

// ---------------------------------------------------------------- descriptors

void unlinkDescriptor(OdbcDescriptor* desc) {
  // The caller holds the connection's lock, which guards this list.
  OdbcConnection* dbc = desc->Connection;
  if (desc->Previous) desc->Previous->Next = desc->Next;
  if (desc->Next) desc->Next->Previous = desc->Previous;
  // Children are added at the head, so the first one has no predecessor: the list head becomes the
  // next descriptor, or null when this was the last.
  if (dbc->FirstDescriptor == desc) dbc->FirstDescriptor = desc->Next ? desc->Next : desc->Previous;
  desc->Next = desc->Previous = nullptr;
}

// An explicit descriptor whose connection's lock the caller holds.
void freeExplicitDescriptor(OdbcDescriptor* desc) {
  // Kept in a local for the walk over the connection's statements, which needs the list head the
  // descriptor itself does not have.
  OdbcConnection* dbc = desc->Connection;
  unlinkDescriptor(desc);
  // Statements fall back on their own descriptors before the descriptor's
  // lock is taken: connection, statement, descriptor.
  for (OdbcStatement* stmt = dbc->FirstStatement; stmt; stmt = stmt->Next) {
    // Statements that do not use the descriptor are passed over without taking their lock.
    if (stmt->CurrentArd != desc && stmt->CurrentApd != desc) continue;
    HandleLock(&stmt->Header);
    // One explicit descriptor can serve as both ARD and APD of a statement, so both pointers are
    // tested. Left alone, they would point into freed memory at the next fetch or execution.
    if (stmt->CurrentArd == desc) stmt->CurrentArd = &stmt->EmbeddedArd;
    if (stmt->CurrentApd == desc) stmt->CurrentApd = &stmt->EmbeddedApd;
    HandleUnlock(&stmt->Header);
  }
  // Passing through the descriptor's lock waits for a call that still holds it before lock and
  // memory go away.
  HandleLock(&desc->Header);
  DiagReset(&desc->Header.Diag);
  HandleUnlock(&desc->Header);
  DescDestroy(desc);
  CliMemFree(desc);
}

// ---------------------------------------------------------------- statements

void destroyStatement(OdbcStatement* stmt) {
  // Also the way out for a half-built statement, so it may not assume that all four descriptors
  // exist.
  OdbcDescriptor* embedded[] = {&stmt->EmbeddedArd, &stmt->EmbeddedApd, &stmt->EmbeddedIrd,
                                &stmt->EmbeddedIpd};
  // Memory starts zeroed, so a descriptor DescInit never reached has kind 0 and is skipped. If the
  // second DescInit fails, for example, the third and fourth are left alone.
  for (OdbcDescriptor* desc : embedded)
    if (desc->Header.Kind == SQL_HANDLE_DESC) DescDestroy(desc);
  destroyHeader(&stmt->Header);
  CliMemFree(stmt);
}

// The statement's work ends with it: its server query (nothing is sent
// without a session), its text and buffers.
void dropStatementWork(OdbcStatement* stmt) {
  // Runs while the statement still has its connection and its lock is held, before
  // destroyStatement releases the descriptors.
  StmtReset(nullptr, stmt, kResetStatement);
  CliMemFree(stmt->LongDataBuffer);
  stmt->LongDataBuffer = nullptr;
  stmt->LongDataSize = stmt->LongDataFilled = stmt->LongDataConsumed = 0;
  stmt->LongDataColumn = -1;
}

// The caller holds the connection's lock, since the statement list and StatementCount change here.
// The statement's own lock is taken inside, so the caller must not hold it.
SQLRETURN freeStatement(OdbcStatement* stmt) {
  OdbcConnection* dbc = stmt->Connection;
  HandleLock(&stmt->Header);
  DiagReset(&stmt->Header.Diag);
  if (stmt->Previous) stmt->Previous->Next = stmt->Next;
  if (stmt->Next) stmt->Next->Previous = stmt->Previous;
  if (dbc->FirstStatement == stmt) dbc->FirstStatement = stmt->Next ? stmt->Next : stmt->Previous;
  stmt->Next = stmt->Previous = nullptr;
  // buildStatement compares this count with the connection's limit, so each freed statement makes
  // room for a new one.
  --dbc->StatementCount;
  // Removal from the registry comes before the teardown: from here on a call with this handle
  // fails its check instead of meeting a statement in pieces.
  if (!RegistryRemove(stmt, SQL_HANDLE_STMT)) {
    HandleUnlock(&stmt->Header);
    return SQL_INVALID_HANDLE;
  }
  dropStatementWork(stmt);
  // The mutex is part of the statement, so it is released before destroyStatement destroys it.
  HandleUnlock(&stmt->Header);
  destroyStatement(stmt);
  return SQL_SUCCESS;
}

// Runs under the connection's lock. Errors go to the connection's diagnostics, as the application
// gets no statement to ask.
SQLRETURN buildStatement(OdbcConnection* dbc, SQLHANDLE* output) {
  DiagArea* area = &dbc->Header.Diag;
  // Receipt is 0 while there is no session, and a statement cannot exist without one.
  if (dbc->Receipt == 0) {
    DiagPostState(area, kState08003);
    return SQL_ERROR;
  }
  // A limit of 0 or less means no limit. With a limit of 2, the third allocation finds
  // StatementCount at 2 and gets HY014.
  if (dbc->MaximumStatements > 0 && dbc->StatementCount >= dbc->MaximumStatements) {
    DiagPostState(area, kStateHY014);
    return SQL_ERROR;
  }
  auto* stmt = buildObject<OdbcStatement>(SQL_HANDLE_STMT);
  if (!stmt) {
    DiagPostState(area, kStateHY001);
    return SQL_ERROR;
  }
  DiagSetOrigin(&stmt->Header.Diag, dbc->DataSourceName, dbc->Netinfo.szConnection);
  struct Embedded {
    OdbcDescriptor* desc;
    int32_t role;
  } embedded[] = {{&stmt->EmbeddedArd, kDescRoleArd},
                  {&stmt->EmbeddedApd, kDescRoleApd},
                  {&stmt->EmbeddedIrd, kDescRoleIrd},
                  {&stmt->EmbeddedIpd, kDescRoleIpd}};
  // On failure destroyStatement undoes whatever was initialized so far. The statement is not
  // linked or counted yet, so the connection needs no repair.
  for (const Embedded& e : embedded) {
    if (DescInit(area, e.desc, dbc, stmt, SQL_DESC_ALLOC_AUTO, e.role) < 0) {
      destroyStatement(stmt);
      return SQL_ERROR;
    }
  }
  stmt->Connection = dbc;
  stmt->Environment = dbc->Environment;
  stmt->LongDataColumn = -1;
  // -1 equals no column number, so the first SQLGetData starts its column from the beginning.
  stmt->GetDataColumn = -1;
  // The current descriptors point at the embedded ones until the application sets its own;
  // freeExplicitDescriptor returns to these same two.
  stmt->CurrentArd = &stmt->EmbeddedArd;
  stmt->CurrentApd = &stmt->EmbeddedApd;
  stmt->Ipd = &stmt->EmbeddedIpd;
  stmt->Ird = &stmt->EmbeddedIrd;
  // -1 stands for unknown here and in LastResultRow; lastRow then has no end to offer and fetches
  // run until the client library reports one.
  stmt->RowCount = -1;
  // Below 0, so SQLGetData answers SQL_NO_DATA until a fetch has set a current row.
  stmt->CurrentRow = -1;
  stmt->LastResultRow = -1;
  // The first rowset starts at row 1. Matching that here makes FetchRowset ask for the next rows
  // rather than position to an absolute row.
  stmt->ClientNextRow = 1;
  // This and the other Default values are copied once: changing them on the connection later does
  // not reach statements already built.
  stmt->AsyncEnable = dbc->DefaultAsyncEnable;
  stmt->Concurrency = SQL_CONCUR_READ_ONLY;
  stmt->CursorType = SQL_CURSOR_FORWARD_ONLY;
  stmt->EnableAutoIpd = dbc->DefaultEnableAutoIpd;
  stmt->MaxRows = dbc->DefaultMaxRows;
  stmt->MetadataId = dbc->DefaultMetadataId;
  stmt->QueryTimeout = dbc->DefaultQueryTimeout;
  stmt->RetrieveData = SQL_RD_ON;
  stmt->SimulateCursor = SQL_SC_UNIQUE;
  // The last step that can fail, taken before linking, so undoing it needs no list work.
  if (RegistryAdd(area, stmt, SQL_HANDLE_STMT) < 0) {
    destroyStatement(stmt);
    return SQL_ERROR;
  }
  stmt->Next = dbc->FirstStatement;
  if (stmt->Next) stmt->Next->Previous = stmt;
  dbc->FirstStatement = stmt;
  ++dbc->StatementCount;
  *output = stmt;
  return SQL_SUCCESS;
}

// Called with the connection's lock held. The null statement passed to DescInit marks a descriptor
// that belongs to the connection and can be shared by its statements.
SQLRETURN buildExplicitDescriptor(OdbcConnection* dbc, SQLHANDLE* output) {
  auto* desc = static_cast<OdbcDescriptor*>(CliMemAlloc(int32_t(sizeof(OdbcDescriptor))));
  if (!desc) {
    DiagPostState(&dbc->Header.Diag, kStateHY001);
    return SQL_ERROR;
  }
  if (DescInit(&dbc->Header.Diag, desc, dbc, nullptr, SQL_DESC_ALLOC_USER, kDescRoleExplicit) < 0) {
    CliMemFree(desc);
    return SQL_ERROR;
  }
  desc->Next = dbc->FirstDescriptor;
  if (desc->Next) desc->Next->Previous = desc;
  dbc->FirstDescriptor = desc;
  *output = desc;
  return SQL_SUCCESS;
}

// ---------------------------------------------------------------- connections

SQLRETURN buildConnection(OdbcEnvironment* env, SQLHANDLE* output) {
  // Called with the environment's lock held; failures are posted to the environment.
  auto* dbc = buildObject<OdbcConnection>(SQL_HANDLE_DBC);
  if (!dbc) {
    DiagPostState(&env->Header.Diag, kStateHY001);
    return SQL_ERROR;
  }
  dbc->Environment = env;
  // ODBC's default, which applications rely on without setting it (pyodbc's
  // autocommit=True, isql); AUTOCOMMIT=0 in the connection asks for off.
  dbc->RequestedAutocommit = SQL_AUTOCOMMIT_ON;
  // The Requested values must be set before the reset below, which copies them into the values in
  // force. They survive later resets, so settings made on the handle hold for the next connect.
  dbc->RequestedAccessMode = SQL_MODE_READ_WRITE;
  dbc->RequestedIsolation = SQL_TXN_SERIALIZABLE;
  dbc->LoginTimeout = 120;
  dbc->DefaultEnableAutoIpd = 1;
  dbc->AnsiIsUtf8 = CliResolveEncoding(kOdbcAnsi) == kOdbcUtf8;
  OdbcConnectionReset(dbc);
  if (RegistryAdd(&env->Header.Diag, dbc, SQL_HANDLE_DBC) < 0) {
    destroyHeader(&dbc->Header);
    CliMemFree(dbc);
    return SQL_ERROR;
  }
  dbc->Next = env->FirstConnection;
  if (dbc->Next) dbc->Next->Previous = dbc;
  env->FirstConnection = dbc;
  *output = dbc;
  return SQL_SUCCESS;
}

// The caller holds the environment's lock and the connection's. On success the memory is still
// there; the caller unlocks and releases it.
SQLRETURN freeConnection(OdbcConnection* dbc) {
  OdbcEnvironment* env = dbc->Environment;
  DiagArea* area = &dbc->Header.Diag;
  // A live session is ended by SQLDisconnect, never dropped here.
  if (dbc->FirstStatement || dbc->Receipt != 0) {
    DiagPostState(area, kStateHY010);
    return SQL_ERROR;
  }
  if (dbc->Previous) dbc->Previous->Next = dbc->Next;
  if (dbc->Next) dbc->Next->Previous = dbc->Previous;
  if (env->FirstConnection == dbc) env->FirstConnection = dbc->Next ? dbc->Next : dbc->Previous;
  dbc->Next = dbc->Previous = nullptr;
  if (!RegistryRemove(dbc, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  // No statements are left at this point, so this mainly frees the explicit descriptors the
  // application did not free itself.
  OdbcConnectionReset(dbc);
  return SQL_SUCCESS;
}

}  // namespace

void OdbcFreeStatements(OdbcConnection* dbc) {
  // freeStatement takes the head off the list before its registry check, so each pass shortens the
  // list and the loop ends.
  while (dbc->FirstStatement)
    if (freeStatement(dbc->FirstStatement) == SQL_INVALID_HANDLE) break;
}

// Statements go first, so that freeing the descriptors afterwards has no statements left to switch
// back to their own.
void OdbcConnectionReset(OdbcConnection* dbc) {
  while (dbc->FirstStatement) freeStatement(dbc->FirstStatement);
  while (dbc->FirstDescriptor) freeExplicitDescriptor(dbc->FirstDescriptor);
  // The catalogs are released through the bridge only while there is a session, so this has to run
  // before Receipt is cleared below.
  if (dbc->Catalogs.pFirst && dbc->Receipt != 0) BridgeFreeCatalogs(nullptr, dbc);
  dbc->Catalogs = CatalogList{};
  // Back to what the application asked for, dropping whatever the ended session had in force.
  dbc->Autocommit = dbc->RequestedAutocommit;
  dbc->AccessMode = dbc->RequestedAccessMode;
  dbc->TxnIsolation = dbc->RequestedIsolation;
  // Stored atomically, as Receipt is below, so that a reader without the connection's lock sees a
  // whole value.
  __atomic_store_n(&dbc->ConnectionDead, 1, __ATOMIC_RELEASE);
  dbc->DataSourceName[0] = 0;
  // SessionOptionsUnsupported stays for the handle's life.
  dbc->Role[0] = 0;
  dbc->LoginCancel = 0;
  dbc->OldServer = 0;
  dbc->EscapeOption = 0;
  dbc->LoadActive = 0;
  __atomic_store_n(&dbc->Receipt, 0, __ATOMIC_RELEASE);
  // The session's pictures outlive it: a later connect starts from them.
  NetinfoClearKeepingPictures(&dbc->Netinfo);
  DiagSetOrigin(&dbc->Header.Diag, nullptr, nullptr);
}

// ---------------------------------------------------------------- SQLAllocHandle

SQLRETURN OdbcAllocHandle(SQLSMALLINT kind, SQLHANDLE input, SQLHANDLE* output) {
  // Neither of these failures writes to the output, which may itself be the null argument.
  if (!output || (kind != SQL_HANDLE_ENV && !input)) return SQL_INVALID_HANDLE;
  if (kind == SQL_HANDLE_ENV) {
    *output = nullptr;
    auto* env = buildObject<OdbcEnvironment>(SQL_HANDLE_ENV);
    if (!env) return SQL_ERROR;
    // Until the application sets SQL_ATTR_ODBC_VERSION it is treated as an ODBC 2 program;
    // SQLFetch, for example, then reads one row whatever the array size.
    env->OdbcVersion = SQL_OV_ODBC2;
    env->OutputNts = SQL_TRUE;
    if (RegistryAdd(&env->Header.Diag, env, SQL_HANDLE_ENV) < 0) {
      destroyHeader(&env->Header);
      CliMemFree(env);
      return SQL_ERROR;
    }
    *output = env;
    return SQL_SUCCESS;
  }
  int32_t parentKind = kind == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC;
  // A kind outside the four is refused before the parent is looked at, with the output left as it
  // was.
  if (kind < SQL_HANDLE_DBC || kind > SQL_HANDLE_DESC) return SQL_ERROR;
  if (!RegistryCheck(input, parentKind)) return SQL_INVALID_HANDLE;
  OdbcHandleHeader* parent = header(input);
  HandleLock(parent);
  // Cleared so that the parent's diagnostics describe this allocation alone.
  DiagReset(&parent->Diag);
  *output = nullptr;
  SQLRETURN rc;
  if (kind == SQL_HANDLE_DBC) {
    rc = buildConnection(static_cast<OdbcEnvironment*>(input), output);
  } else if (kind == SQL_HANDLE_STMT) {
    rc = buildStatement(static_cast<OdbcConnection*>(input), output);
  } else {
    rc = buildExplicitDescriptor(static_cast<OdbcConnection*>(input), output);
  }
  DiagSetReturnCode(&parent->Diag, rc);
  HandleUnlock(parent);
  return rc;
}

// ---------------------------------------------------------------- SQLFreeHandle

SQLRETURN OdbcFreeHandle(SQLSMALLINT kind, SQLHANDLE handle) {
  if (!handle || kind < SQL_HANDLE_ENV || kind > SQL_HANDLE_DESC) return SQL_INVALID_HANDLE;
  // The registry compares address and kind, so a statement passed as a connection is refused
  // before any member is read.
  if (!RegistryCheck(handle, kind)) return SQL_INVALID_HANDLE;
  OdbcHandleHeader* h = header(handle);
  switch (kind) {
    case SQL_HANDLE_ENV: {
      auto* env = static_cast<OdbcEnvironment*>(handle);
      HandleLock(h);
      DiagReset(&h->Diag);
      // An environment goes only after its connections: each of them points back to it and locks
      // it when freed.
      if (env->FirstConnection) {
        DiagPostState(&h->Diag, kStateHY010);
        DiagSetReturnCode(&h->Diag, SQL_ERROR);
        HandleUnlock(h);
        return SQL_ERROR;
      }
      bool removed = RegistryRemove(env, SQL_HANDLE_ENV);
      // Once deregistered the environment cannot be found by a new call; the lock is released
      // before destroyHeader destroys it.
      HandleUnlock(h);
      if (!removed) return SQL_INVALID_HANDLE;
      destroyHeader(h);
      CliMemFree(env);
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
      auto* dbc = static_cast<OdbcConnection*>(handle);
      OdbcHandleHeader* parent = &dbc->Environment->Header;
      // The environment's lock comes first because freeConnection changes its connection list. It
      // stays held until the connection's memory is gone.
      HandleLock(parent);
      HandleLock(h);
      DiagReset(&h->Diag);
      SQLRETURN rc = freeConnection(dbc);
      if (rc != SQL_SUCCESS) {
        DiagSetReturnCode(&h->Diag, rc);
        HandleUnlock(h);
        HandleUnlock(parent);
        return rc;
      }
      HandleUnlock(h);
      destroyHeader(h);
      CliMemFree(dbc);
      HandleUnlock(parent);
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      auto* stmt = static_cast<OdbcStatement*>(handle);
      OdbcHandleHeader* parent = &stmt->Connection->Header;
      HandleLock(parent);
      HandleLock(h);
      // A statement with asynchronous work in progress is not freed: the call ends with SQL_ERROR
      // and the handle stays valid.
      bool running = __atomic_load_n(&stmt->AsyncState, __ATOMIC_ACQUIRE) != 0;
      if (running) {
        DiagReset(&h->Diag);
        StatementRunPending(&h->Diag, stmt);
        DiagSetReturnCode(&h->Diag, SQL_ERROR);
      }
      // freeStatement takes this lock itself. The connection's lock remains held across the gap,
      // keeping the list steady.
      HandleUnlock(h);
      if (running) {
        HandleUnlock(parent);
        return SQL_ERROR;
      }
      SQLRETURN rc = freeStatement(stmt);
      HandleUnlock(parent);
      return rc;
    }
    // The range check above leaves only descriptors here.
    default: {
      auto* desc = static_cast<OdbcDescriptor*>(handle);
      OdbcHandleHeader* parent = &desc->Connection->Header;
      HandleLock(parent);
      // Embedded descriptors are part of their statement's memory and end with it, so an attempt
      // to free one alone gets HY017.
      if (desc->AllocType != SQL_DESC_ALLOC_USER) {
        HandleLock(h);
        DiagReset(&h->Diag);
        DiagPostState(&h->Diag, kStateHY017);
        DiagSetReturnCode(&h->Diag, SQL_ERROR);
        HandleUnlock(h);
        HandleUnlock(parent);
        return SQL_ERROR;
      }
      // Called without the descriptor's lock, because the statements using it are locked first.
      freeExplicitDescriptor(desc);
      HandleUnlock(parent);
      return SQL_SUCCESS;
    }
  }
}

// ---------------------------------------------------------------- environment attributes

namespace {

// Holds a handle's lock for one scope and starts it with empty diagnostics. It is built after the
// registry check, since the constructor reads the handle; every return path unlocks through the
// destructor.
struct HandleCall {
  explicit HandleCall(OdbcHandleHeader* h) : handle(h) {
    HandleLock(handle);
    DiagReset(&handle->Diag);
  }
  // Used in the return expression, so the code is recorded before the destructor gives up the
  // lock.
  SQLRETURN finish(SQLRETURN rc) {
    DiagSetReturnCode(&handle->Diag, rc);
    return rc;
  }
  ~HandleCall() { HandleUnlock(handle); }
  HandleCall(const HandleCall&) = delete;
  HandleCall& operator=(const HandleCall&) = delete;
  OdbcHandleHeader* handle;
};

}  // namespace

SQLRETURN OdbcSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value) {
  if (!RegistryCheck(handle, SQL_HANDLE_ENV)) return SQL_INVALID_HANDLE;
  auto* env = static_cast<OdbcEnvironment*>(handle);
  HandleCall call(&env->Header);
  DiagArea* area = &env->Header.Diag;
  // The attributes are fixed once a connection exists, as connections and statements read them
  // from the environment.
  if (env->FirstConnection) {
    DiagPostState(area, kStateHY010);
    return call.finish(SQL_ERROR);
  }
  // ODBC passes integer attributes in the pointer itself, so the pointer is converted and not
  // followed.
  auto number = intptr_t(value);
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      // A known attribute with a value outside its set leaves the switch for HY024. Version 3 is
      // stored, while 380 (ODBC 3.80) is refused.
      if (number != SQL_OV_ODBC2 && number != SQL_OV_ODBC3) break;
      env->OdbcVersion = int32_t(number);
      return call.finish(SQL_SUCCESS);
    case SQL_ATTR_OUTPUT_NTS:
      if (number != SQL_FALSE && number != SQL_TRUE) break;
      env->OutputNts = int32_t(number);
      return call.finish(SQL_SUCCESS);
    default:
      DiagPostState(area, kStateHY092);
      return call.finish(SQL_ERROR);
  }
  DiagPostState(area, kStateHY024);
  return call.finish(SQL_ERROR);
}

// The buffer length selects the width of the integer written: 8, 2 or 1 bytes, and 4 for any other
// length, 0 included. With version 3 and a length of 8, a 64-bit 3 is written and 8 reported.
SQLRETURN OdbcGetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
  if (!RegistryCheck(handle, SQL_HANDLE_ENV)) return SQL_INVALID_HANDLE;
  auto* env = static_cast<OdbcEnvironment*>(handle);
  HandleCall call(&env->Header);
  int32_t number;
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      number = env->OdbcVersion;
      break;
    case SQL_ATTR_OUTPUT_NTS:
      number = env->OutputNts;
      break;
    default:
      DiagPostState(&env->Header.Diag, kStateHY092);
      return call.finish(SQL_ERROR);
  }
  // Also the width reported when there is no value buffer, whatever the buffer length says.
  SQLINTEGER width = 4;
  if (value) {
    switch (bufferLength) {
      case 8:
        *static_cast<int64_t*>(value) = number;
        width = 8;
        break;
      case 2:
        *static_cast<int16_t*>(value) = int16_t(number);
        width = 2;
        break;
      case 1:
        *static_cast<int8_t*>(value) = int8_t(number);
        width = 1;
        break;
      default:
        *static_cast<int32_t*>(value) = number;
        break;
    }
  }
  if (stringLength) *stringLength = width;
  return call.finish(SQL_SUCCESS);
}

// The handle is checked and its old diagnostics cleared first, so the application finds just the
// HYC00 posted here.
SQLRETURN OdbcBulkOperations(SQLHSTMT handle, SQLSMALLINT) {
  if (!RegistryCheck(handle, SQL_HANDLE_STMT)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<OdbcStatement*>(handle);
  HandleCall call(&stmt->Header);
  DiagPostText(&stmt->Header.Diag, kStateHYC00, nullptr, "The driver implements no bulk operation");
  return call.finish(SQL_ERROR);
}

// talvo_testing: an in-memory remote administration service behind the
// client classes of talvojni.h, for tests. The library defines those classes
// itself and is linked in place of talvojni, never beside it.
//
// One model per process holds what a service would: the database storage
// (handle StorageHandle()), databases with their configuration, drives,
// snapshot text, instances (views) and service-manager instances (sections),
// the service manager's subclasses and nodes, accounts 1 and 2, the system
// log, files and folders, ports in use. Every client object the classes
// return wraps a record of the model; entries (CDatabaseEntry, ...) are
// copies of an object's fields, stored back only by unlock with keep.
//
// Field names are the operation names without "get", "is" or "set":
// CDatabaseViewEntry::getPort reads field "Port", setAutoStartUp writes
// "AutoStartUp". A field never set reads 0, false or "". Two pairs of the
// class table differ in spelling and share one field: setFileName and
// getDbFileName ("DbFileName"), setClassName and getClazzName ("ClazzName").
//
// Rules as of the real client: an object is bound to the thread that made it
// (ERROR_WRONGTHREADCALL from any other); a locked object answers none to a
// second lock, whichever client asks; handles are unique positive integers.
//
// What the service only "asks" (starting, stopping, deleting, storing) takes
// effect in the model at once and queues its outcome as events, delivered in
// order on the model's own event thread to every handler that addListener
// registered, with the client handle of the client that asked:
//   view or section startup      state 2 (view) / 1 (section), notify 1
//   shutdown                     state 1 (view) / 2 (section), notify 4
//   kill                         state 1 (view) / 2 (section), notify 3
//   keepChange                   notify 24
//   applyChange(1) / (2) / applyChange1   notify 26 / 27 / 26
//   compact                      notify 20
//   section refresh / rollLog    notify 0 / log "Log rolled.\n"
//   PVDB startup(args)           snapshot notify 1, snapshot log "<args>\n"
//   new database kept            modify(storage, database, 1)
//   deleteDatabase               modify(storage, database, 2)
//   new view or section kept     modify(database, child, 1)
//   deleteView / deleteSkarvel   modify(database, child, 2)
//   database, view or section entry kept    modify(object, 0, 3)
//   configuration or drive kept, deleteDrive   modify(configuration, 0, 3)
// SetNotifyType replaces a notify type (a failed start: 2).
//
// Set-up calls below take the model's lock; call them from the test's
// thread while no client call runs. Reset with no client object alive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "talvo/jni/talvojni.h"

namespace talvo_testing {

using Value = std::variant<bool, int32_t, int64_t, double, std::u16string>;
using Fields = std::map<std::string, Value>;

// Codes of the model's own refusals (a scripted failure gives any code).
constexpr int kErrorLoginRefused = 1;  // connect: domain, user or password wrong
constexpr int kErrorNotConnected = 2;  // a sub-interface asked before connect
constexpr int kErrorNoObject = 3;      // the object is gone (deleted, never made)
constexpr int kErrorBadArgument = 4;   // an entry of another kind, a code without the prefix
constexpr int kErrorNotModelled = 5;   // an operation the model does not answer
constexpr int32_t kFirstPort = 5001;   // generateNextPort's first candidate

// Empties the model (after the event thread has delivered what is queued
// and stopped): no databases, no files, accounts 1 and 2 present and empty,
// login "" / "admin" / "admin", version accepted, no scripts, no calls.
void Reset();

// connect accepts exactly this domain, user and encryptPassword(password).
void SetLogin(const std::u16string& domain, const std::u16string& user, const std::u16string& password);
void SetVersionAccepted(bool accepted);
// The code encryptPassword gives: "TESTENC:" and the units in hex (a test
// encoding, reversible, never the service's).
std::u16string Encrypted(const std::u16string& password);

int32_t StorageHandle();
int32_t SkarvelConfigHandle();
// A database with its configuration (defaults: state 1, PVDB state 1,
// record size 8192, max file size 2048, compatible); the handle.
int32_t AddDatabase(const std::u16string& name, const Fields& fields = {});
int32_t ConfigHandle(int32_t database);
int32_t AddDrive(int32_t database, const Fields& fields = {});  // DriveIndex next free unless given
// An instance (defaults: type 1, state 1, port the next free, separator "/").
int32_t AddView(int32_t database, const std::u16string& name, const Fields& fields = {});
int32_t AddSkarvel(int32_t database, const std::u16string& name, const Fields& fields = {});
int32_t AddSubclass(const Fields& fields);
int32_t AddNode(const Fields& fields);
void SetPVDB(int32_t database, const std::u16string& text);
std::u16string PVDB(int32_t database);
void SetAccount(int32_t number, const std::u16string& domain, const std::u16string& name,
                const std::u16string& password);
// Entries of the system log in order: Type, Number, Date, Time, UserName, Message.
void AddLogEntry(const Fields& fields);
// A file (State 1, Size its length, LastModificationTime 0 unless given);
// folders are made for its parents.
void AddFile(const std::u16string& path, const std::vector<uint8_t>& bytes, const Fields& fields = {});
void AddFolder(const std::u16string& path);
bool FileExists(const std::u16string& path);
std::vector<uint8_t> FileBytes(const std::u16string& path);
void AddPortInUse(int32_t port);

// Objects by handle: presence, fields, children in creation order, lock state.
bool Exists(int32_t handle);
Value Field(int32_t handle, const std::string& name);
void SetField(int32_t handle, const std::string& name, const Value& value);
std::vector<int32_t> Children(int32_t handle);
int32_t Parent(int32_t handle);
bool IsLocked(int32_t handle);
// The databases, or a database's views or sections, with this name (0: none).
int32_t FindDatabase(const std::u16string& name);
int32_t FindChild(int32_t database, const std::u16string& name);

// Scripted failures, by "Class::operation" (e.g. "CAccountManager::getAccount"):
// the next call (or every call) throws a copy of error before it acts.
void FailNext(const std::string& operation, const CTalvoError& error);
void FailAlways(const std::string& operation, const CTalvoError& error);
void ClearFailures();
// The notify type an asking operation queues ("CDatabaseView::startup").
void SetNotifyType(const std::string& operation, int32_t type);

// Events from the service (client 0 or another client's handle).
void QueueLog(int32_t client, int32_t handle, const std::u16string& text);
void QueueNotify(int32_t client, int32_t handle, int32_t type);
void QueueModify(int32_t client, int32_t handle, int32_t child, int32_t action);
void QueuePVDBLog(int32_t client, int32_t handle, const std::u16string& text);
void QueuePVDBNotify(int32_t client, int32_t handle, int32_t type);
// Blocks until every queued event has been delivered.
void WaitForEvents();
std::thread::id EventThread();  // the delivering thread (default id before the first event)

// The contents of a byte array a client operation gave (getFile, lockFile).
std::vector<uint8_t> Bytes(const JavaArray<jbyte>* array);

// Every client call in order, "Class::operation(arguments)": texts as UTF-8,
// booleans true/false, entries "#<handle>" (e.g. "CDatabaseView::shutdown(admin,TESTENC:..,true)").
std::vector<std::string> Calls();
void ClearCalls();

}  // namespace talvo_testing

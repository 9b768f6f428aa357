// The setup library's configuration model: corvane.ini, found through the
// CORVANE variable, with its named server connections and its trace settings;
// the product's data sources in unixODBC's odbc.ini files, read and written
// only through unixODBC's installer. Nothing here shows a window; one thread
// at a time per object (the installer's configuration mode, which is
// process-wide, is set and restored under one library-wide mutex).
#pragma once

#include <cstdint>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

namespace Atomic::OdbcConfig {

// The value of key in a CORVANE text (blank-separated key:value tokens; the
// whole text may be quoted; a value may hold quoted parts with blanks; the
// key is compared ignoring case and must start a token). Null when the key
// is not found or its value is empty. A new String.
String* FindSetting(const String* text, const char16_t* key);

// A named server connection; the type 1 is TCP/IP version 4, the only one.
class Connection : public Object {
 public:
  Connection(const String* name, uint32_t type);
  ~Connection() override;
  const String* GetName() const { return m_name; }
  uint32_t GetType() const { return m_type; }
  // "<host>:<port>", kept until the host or port change.
  virtual const String* GetAddress() = 0;
  // The connection's values from (into) the ini section of that name.
  virtual void Load(Ini::IniFile* ini, Ini::Text section) = 0;
  virtual void Save(Ini::IniFile* ini, Ini::Text section) = 0;

 private:
  String* m_name;
  uint32_t m_type;
};

class Connection_IPv4 : public Connection {
 public:
  // Host "localhost", port 1289.
  explicit Connection_IPv4(const String* name);
  ~Connection_IPv4() override;
  const String* GetHost() const { return m_host; }
  void SetHost(Ini::Text host);
  uint32_t GetPort() const { return m_port; }
  void SetPort(uint32_t port);
  const String* GetAddress() override;
  // Host (default "localhost") and Port (default 5001). A Port that does not
  // start with a decimal digit raises NumberFormatException; "5001x" is 5001.
  void Load(Ini::IniFile* ini, Ini::Text section) override;
  // Type "IPv4", Host, Port, in that order; other keys keep their places.
  void Save(Ini::IniFile* ini, Ini::Text section) override;

 private:
  String* m_host;
  uint32_t m_port = 1289;
  String* m_address = nullptr;
};

// The connections of corvane.ini in file order; names compared exactly. The
// list owns its connections.
class Connections : public Object {
 public:
  Connections() : m_list(0, 5) {}
  ~Connections() override;
  uint32_t Count() { return m_list.Size(); }
  Connection* Get(uint32_t index) { return m_list.Get(index); }
  void Add(Connection* connection) { m_list.Add(connection); }
  void RemoveAt(uint32_t index);
  int32_t IndexOf(const String* name);
  Connection* Find(const String* name);
  void Remove(const String* name);
  // Every section named "CONNECTION <name>" (ignoring case) whose TYPE is
  // IPv4 (the default), the name trimmed; values through the first section
  // of that name.
  void Load(Ini::IniFile* ini);
  // Each connection into "CONNECTION <name>"; then every CONNECTION section
  // whose trimmed name has no connection is removed.
  void Save(Ini::IniFile* ini);

 private:
  Vector<Connection> m_list;
};

// corvane.ini: its connections and its ini model. Changes stay in memory
// until Save; destroying the object writes nothing.
class CorvaneIni : public Object {
 public:
  // The file at GetDefaultPath; without one, an empty model whose Save
  // raises IOException (ENOENT) "CORVANE names no SUPPORT folder".
  CorvaneIni();
  // The file at path. NumberFormatException for a bad Port.
  explicit CorvaneIni(const String* path);
  ~CorvaneIni() override;

  // CORVANE's SUPPORT token (null without one: there is no other place to
  // look), and that folder's corvane.ini ("/" between unless the folder ends
  // with one). Computed once; forgotten when the module ends.
  static const String* GetSupportFolder();
  static const String* GetDefaultPath();

  Connections* GetConnections() { return m_connections; }
  Ini::IniFile* GetIniFile() { return m_ini; }
  // The connections into the model, then the model into the file.
  void Save();
  bool HasTrace();

  // Section "Trace". A null or empty destination and a level 0 remove their keys.
  const String* GetTraceDestination();
  void SetTraceDestination(Ini::Text destination);
  bool GetTraceAppend();
  void SetTraceAppend(bool append);
  uint32_t GetApiTrace();
  void SetApiTrace(uint32_t level);
  uint32_t GetOdbcTrace();
  void SetOdbcTrace(uint32_t level);
  uint32_t GetCommTrace();
  void SetCommTrace(uint32_t level);
  uint32_t GetDclTrace();
  void SetDclTrace(uint32_t level);

 private:
  void Init(const String* path);
  void SetLevel(const char16_t* key, uint32_t level);

  IO::File* m_file = nullptr;
  Ini::IniFile* m_ini = nullptr;
  Connections* m_connections = nullptr;
};

// Configuration modes of the installer: 0 both, 1 the user's data sources
// ($ODBCINI, else ~/.odbc.ini), 2 the system's ($ODBCSYSINI/odbc.ini, else
// /etc/odbc.ini).
inline constexpr uint16_t kModeBoth = 0;
inline constexpr uint16_t kModeUser = 1;
inline constexpr uint16_t kModeSystem = 2;

// The description under which the product's driver is registered.
inline constexpr char16_t kDriverDescription[] = u"Corvane ODBC Driver";

// Key and value pairs of a data source or a connection string: key at an
// even index, its value at the next. Keys match ignoring case (A to Z) and
// keep the spelling first stored; no pair has a null value. The list owns
// its Strings (what is passed in is copied).
class AttributeList : public Vector<String> {
 public:
  AttributeList() : Vector<String>(0, 5) {}
  // Parse of the text.
  explicit AttributeList(const String* text);
  ~AttributeList() override;
  using Vector<String>::Get;
  // The value of the key, or null.
  const String* Get(Ini::Text key);
  // Replaces the value in place, appends a new pair, or, with a null value,
  // removes the pair.
  void Put(Ini::Text key, Ini::Text value);
  // Adds the pairs of a text: spaces skipped before a key and before a
  // value, the key up to "=" (";" does not end it), the value up to ";". A
  // value that begins with "{" and has its closing "}" runs to it, "}}"
  // being one "}", and is stored without the braces.
  void Parse(const String* text);
  // "key=value;" for each pair. A value holding ";", or beginning with "{"
  // without being one whole brace token, is written as "{", the value with
  // each "}" doubled, "}"; other values as they are. Kept until the next call.
  const String* ToText();
  void Clear() override;
  // Each key and its value, in order.
  template <class F>
  void ForEach(F&& callback) {
    for (uint32_t i = 0; i + 1 < Size(); i += 2) callback(Vector<String>::Get(i), Vector<String>::Get(i + 1));
  }

 private:
  uint32_t IndexOfKey(Ini::Text key);
  String* m_text = nullptr;
};

// One data source of the product's driver. Keys as the driver reads them;
// "DSN_ORIGIN" (the name it is stored under) lives in memory only.
class Source : public Object {
 public:
  // Mode 0, no name, "Driver" set.
  Source();
  // Counts as stored under name in mode; with a name, loaded.
  Source(uint16_t mode, const String* name);
  ~Source() override;

  // The eleven values of the data source name in mode (256 units each; a
  // longer value arrives cut). Sets "DSN", "Driver", "DSN_ORIGIN", the mode
  // and the stored mode.
  void Load(uint16_t mode, const String* name);
  // Writes the values when changed: a new entry when none is stored, the
  // entry moved when the name or mode changed (the new one written whole
  // before the old one is removed), then each value (an absent one removes
  // its key). False, with the installer's error kept (GetSaveError), at the
  // first call that fails, or without a name, or for a password in a system
  // data source; the configuration mode is restored in every case.
  bool Save();
  // The error of the last failed save (null after a successful one) and its
  // installer error code.
  const String* GetSaveError(uint32_t* code = nullptr) const;
  bool IsModified() const { return m_changed; }

  const String* GetDSN() { return m_attributes.Get(u"DSN"); }
  void SetDSN(Ini::Text name) { Set(u"DSN", name); }
  const String* GetDSNOrigin() { return m_attributes.Get(u"DSN_ORIGIN"); }
  const String* GetDriver() { return m_attributes.Get(u"Driver"); }
  // The empty text when absent.
  const String* GetDescription();
  void SetDescription(Ini::Text text) { Set(u"Description", text); }
  const String* GetConnection() { return m_attributes.Get(u"Connection"); }
  void SetConnection(Ini::Text name) { Set(u"Connection", name); }
  const String* GetDatabase() { return m_attributes.Get(u"DATABASE"); }
  void SetDatabase(Ini::Text name) { Set(u"DATABASE", name); }
  const String* GetUID() { return m_attributes.Get(u"UID"); }
  void SetUID(Ini::Text name) { Set(u"UID", name); }
  const String* GetRole() { return m_attributes.Get(u"ROLE"); }
  void SetRole(Ini::Text name) { Set(u"ROLE", name); }
  const String* GetPWD() { return m_attributes.Get(u"PWD"); }
  void SetPWD(Ini::Text text) { Set(u"PWD", text); }
  bool GetAutoCommit() { return ParseBoolean(m_attributes.Get(u"AutoCommit"), false); }
  void SetAutoCommit(bool on) { Set(u"AutoCommit", on ? u"1" : u"0"); }
  // 1 commit, 2 rollback, else 0; any other number removes the key.
  uint32_t GetAutoRefresh();
  void SetAutoRefresh(uint32_t refresh);
  bool GetPromptRole() { return ParseBoolean(m_attributes.Get(u"PROMPTROLE"), false); }
  void SetPromptRole(bool on) { Set(u"PROMPTROLE", on ? u"1" : u"0"); }
  bool GetUTF8Data() { return ParseBoolean(m_attributes.Get(u"UTF8Data"), false); }
  void SetUTF8Data(bool on) { Set(u"UTF8Data", on ? u"1" : u"0"); }
  bool GetUseRegionalSettings() { return ParseBoolean(m_attributes.Get(u"UseRegionalSettings"), false); }
  void SetUseRegionalSettings(bool on) { Set(u"UseRegionalSettings", on ? u"1" : u"0"); }

  uint16_t GetMode() const { return m_mode; }
  virtual void SetMode(uint16_t mode);
  // Called by Save before the entry is moved or renamed.
  virtual void OnRename(const String* oldName, const String* newName);
  // Same mode and names equal ignoring case; false when a name is missing.
  bool IsSame(Source* other);

  // The transferable keys (Description, DATABASE, UID, ROLE, PWD,
  // Connection, AutoCommit, AutoRefresh, PROMPTROLE, UTF8Data) present in
  // the list, stored in this order.
  void ApplyAttributes(AttributeList* attributes);
  void SetAttributes(const String* text);
  // Puts each transferable key the source has into the list.
  void GetAttributes(AttributeList* attributes);
  // true/yes/on/1 and false/no/off/0 ignoring case; else (or null) the default.
  static bool ParseBoolean(const String* text, bool defaultValue);

 private:
  void Set(const char16_t* key, Ini::Text value);
  bool Fail();
  void Refuse(uint32_t code, const char16_t* text);

  bool m_changed = false;
  uint16_t m_mode = 0;
  uint16_t m_storedMode = 0;
  AttributeList m_attributes;
  String* m_empty;
  String* m_error = nullptr;
  uint32_t m_errorCode = 0;
};

// The data sources of the user's and the system's odbc.ini, in file order,
// user ones first; without the all-drivers flag only the product's. Read on
// construction and on Reload only.
class Sources : public Object {
 public:
  explicit Sources(bool allDrivers);
  ~Sources() override;
  uint32_t Count();
  // Modes visited 0, 1, 2; beyond the end null, null and 0.
  const String* NameAt(uint32_t index);
  const String* DriverAt(uint32_t index);
  uint16_t ModeAt(uint32_t index);
  void Add(uint16_t mode, const String* name, const String* driver);
  void Clear();
  void Reload();
  // Removes the data source from mode's file, then Reload. False, with the
  // installer's error code and text, when the installer refused.
  bool RemoveSource(uint16_t mode, const String* name, uint32_t* errorCode = nullptr);
  // The first listed name, other than skip's (same name ignoring case and
  // same mode), whose Connection equals connection ignoring case; or null.
  const String* FindUsingConnection(const String* connection, Source* skip);
  // Every listed data source whose Connection equals oldName ignoring case
  // gets newName and is saved; false at the first save that fails.
  bool RenameConnection(const String* oldName, const String* newName);
  // 1 when a listed user data source has the name (ignoring case), else 2
  // when a system one has it, else -1. The lists stay as they are.
  int32_t ModeOf(const String* name);

 private:
  bool Find(uint32_t index, uint32_t* mode, uint32_t* at);
  bool m_allDrivers;
  Vector<String> m_names[3];
  Vector<String> m_drivers[3];
};

// The stand-ins of the registry functions over odbc.ini: mode 1 the user's
// file, 2 (and any other non-zero mode) the system's.
// Whether a data source (section) of that name, ignoring case, exists; in
// mode 0 in either file.
bool OpenSourceKey(uint16_t mode, const String* name);
// Empties the buffer, then reads the data source's Driver value into it
// (cut to capacity units with the terminator); true when it was read.
bool ReadSourceDriver(uint16_t mode, const String* name, char16_t* buffer, uint32_t capacity);
// The Driver value (256 units) in mode; mode 0 looks in the system file
// first, then the user's. Null when there is none. A new String.
String* GetSourceDriver(uint16_t mode, const String* name);

}  // namespace Atomic::OdbcConfig

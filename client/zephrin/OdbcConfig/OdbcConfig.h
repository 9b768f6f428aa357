// The setup library's configuration model: corvane.ini, found through the
// CORVANE variable, with its named server connections and its trace settings.
// Nothing here shows a window; one thread at a time.
#pragma once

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

}  // namespace Atomic::OdbcConfig

// The link to the ODBC setup library (libvornodbcsetup.so, loaded by name):
// the connection definitions and data sources of the instances the manager
// shows, added as instances appear and removed with their database.
//
// Everything here runs on the console's thread.
#pragma once

#include <cstdint>
#include <string>

#include "client/zephrin/vornodbcsetup.h"

// "dsn://<connection>/<instance>".
std::u16string MakeDsnName(const std::u16string& connection, const std::u16string& instance);
// The n-th field (from 0) of a data-source list entry (fields end at
// U+007F); false for an empty field or a missing separator.
bool GetSourceField(const std::u16string& entry, int n, std::u16string* field);
// A data source this manager made for the database on the host: its name
// begins with the host and its description with "Created by VORN
// Enterprise Manager" (case aside), and names "DB: <database>" after that.
bool IsManagedDataSource(const std::u16string& entry, const std::u16string& host, const std::u16string& database);

// The library's file: "libvornodbcsetup.so" (found as the loader finds
// libraries) unless a test names another; empty restores it.
void CemSetOdbcSetupLibrary(const std::string& file);

class OdbcSetupLink {
 public:
  OdbcSetupLink() = default;
  ~OdbcSetupLink();
  OdbcSetupLink(const OdbcSetupLink&) = delete;
  OdbcSetupLink& operator=(const OdbcSetupLink&) = delete;

  // Once: the library and its five entries; a missing library or entry is
  // shown ("Error") and false. Every operation below fails at once without it.
  bool LoadSetupLibrary();
  void UnloadSetupLibrary();
  bool Loaded() const { return m_library != nullptr; }

  // True when the library answers 0; else the system error is shown.
  bool AddConnectionDefinition(const std::u16string& connection, const std::u16string& host, int32_t port);
  bool RemoveConnectionDefinition(const std::u16string& connection);
  bool AddDataSource(const std::u16string& name, const std::u16string& connection, const std::u16string& database,
                     int32_t port, const std::u16string& user);
  bool RemoveDataSource(const std::u16string& name);
  // The connection definition, then (when it was made) the data source
  // MakeDsnName(connection, instance); one that exists is replaced.
  bool UpdateInstanceDataSource(const std::u16string& host, const std::u16string& instance,
                                const std::u16string& connection, int32_t port, const std::u16string& user);
  // Every managed data source of the database removed with its connection
  // definition: the number removed, -1 without the library or a list.
  int RemoveDatabaseDataSources(const std::u16string& host, const std::u16string& database);

 private:
  uint32_t AddSource(const std::u16string& name, const std::u16string& connection, const std::u16string& database,
                     int32_t port, const std::u16string& user);

  void* m_library = nullptr;
  ConfigDSNIndirectWFn m_configDsn = nullptr;
  ConfigConnectionIndirectWFn m_configConnection = nullptr;
  CorvaneSourcesInitFn m_sourcesInit = nullptr;
  CorvaneSourcesWFn m_sources = nullptr;
  CorvaneSourcesFreeFn m_sourcesFree = nullptr;
};

// The settings of the task workflow: four switches the host reads, the
// loader program, the project, SQL-statement and output folders, the
// preview line limit and the table-type filter, kept in the registry store;
// and the detection, once per process, of the installed server product.
#pragma once

#include "mfc/standard/standard.h"

class CSetupTaskcore {
 public:
  enum EProductName : int { epnNone = 0, epnCorvane = 1, epnQel = 2 };

  // Every member at its default (SetDefault).
  CSetupTaskcore();
  CSetupTaskcore(const CSetupTaskcore&) = default;
  CSetupTaskcore& operator=(const CSetupTaskcore&) = default;
  bool operator==(const CSetupTaskcore&) const = default;

  // Window mode, the base registry folder g_strRegistry, the four switches
  // true, limit 10, the loader as the base folder and its file name, the
  // project and SQL folders the program's folder (or the base folder), the
  // output folder ".\", the filter 63. True.
  bool SetDefault();

  // Reads (read true) or writes the values at the folder where `item`
  // stands: "Version" "2.00" (REG_SZ), the switches as one-byte REG_BINARY,
  // the loader path and three folders as REG_SZ, the limit as four bytes
  // little-endian REG_BINARY, the filter as REG_DWORD, in that order.
  // Reading: a missing value or another version restores every default and
  // answers false; the limit is taken as stored (a 0 stays 0). Writing stops
  // at the first value it cannot write (false); those before it stay.
  bool IORegistry(CRegItem& item, bool read);

  CString GetProjectFolder() const { return m_strProjectFolder; }
  void SetProjectFolder(const CString& folder) { m_strProjectFolder = folder; }
  CString GetSQLStatementFolder() const { return m_strSQLStatementFolder; }
  void SetSQLStatementFolder(const CString& folder) { m_strSQLStatementFolder = folder; }
  CString GetOutputFolder() const { return m_strOutputFolder; }
  void SetOutputFolder(const CString& folder) { m_strOutputFolder = folder; }
  void SetDefaultOutputFolder();
  bool IsDefaultOutputFolder() const;
  // The default output folder is the project folder without trailing white
  // space and separators, then "/" and "Output"; any other stays as it is.
  CString GetOutputFolderSmart() const;

  int GetTYLDPreviewLineMaxCount() const { return m_nTYLDPreviewLineMaxCount; }
  // A value of 0 or less stores 1. True.
  bool SetTYLDPreviewLineMaxCount(int count);

  bool IsWindowMode() const { return m_bWindowMode; }
  bool IsConsoleMode() const { return !m_bWindowMode; }
  // The previous mode.
  bool SetWindowMode(bool window);
  CString GetBaseRegistryFolder() const { return m_strBaseRegistryFolder; }

  bool IsShowIntroPage() const { return m_bShowIntroPage; }
  void SetShowIntroPage(bool on) { m_bShowIntroPage = on; }
  bool IsWarnIfSelectSystemSchema() const { return m_bWarnIfSelectSystemSchema; }
  void SetWarnIfSelectSystemSchema(bool on) { m_bWarnIfSelectSystemSchema = on; }
  bool IsShowWaitwindow() const { return m_bShowWaitwindow; }
  void SetShowWaitwindow(bool on) { m_bShowWaitwindow = on; }
  bool IsHexInput() const { return m_bHexInput; }
  void SetHexInput(bool on) { m_bHexInput = on; }
  CString GetFileNameOfCORVLOAD() const { return m_strFileNameOfCORVLOAD; }
  void SetFileNameOfCORVLOAD(const CString& path) { m_strFileNameOfCORVLOAD = path; }
  // The table-type filter's stored form (bit 0 tables ... bit 5 others).
  uint32_t GetTableTypeFilter() const { return m_maskTableTypeFilter; }
  void SetTableTypeFilter(uint32_t mask) { m_maskTableTypeFilter = mask; }

  // Detects the product once per process under HKEY_LOCAL_MACHINE
  // "Software\Vorn Technology" (opened, never created): "VORN Analytic
  // Server" (loader "corvload"), else "Qel" ("qelload"), each through its
  // "CurrentVersion"; neither shows "Can't get the install path from the
  // registry.\n" once and takes the Corvane loader. True when the
  // installation folder ("Folder" at the found product's version key) was
  // read; after the first call true.
  static bool DetectProductName();
  // Detection, then the settings' registry path ("<product path>\Cortask_v2")
  // or the installation folder; true when detection read a folder.
  static bool GetRegistryPath(CString& path);
  static bool GetBasePath(CString& path);
  // "%SystemDrive%\vorn\" with the environment's variables put in (an unset
  // one stays as written); kept as the base folder.
  static CString GetCorvaneBaseFolder();
  static EProductName GetProductName() { return s_eProductName; }
  static CString GetLoaderFileName() { return s_strLoaderFileName; }
  // Tests: the process as if nothing was detected yet.
  static void ResetProductDetection();

  static EProductName s_eProductName;

 private:
  bool m_bShowIntroPage = true;
  bool m_bWarnIfSelectSystemSchema = true;
  bool m_bShowWaitwindow = true;
  bool m_bHexInput = true;
  CString m_strFileNameOfCORVLOAD;
  uint32_t m_maskTableTypeFilter = 63;
  CString m_strProjectFolder;
  CString m_strSQLStatementFolder;
  CString m_strOutputFolder;
  int m_nTYLDPreviewLineMaxCount = 10;
  CString m_strBaseRegistryFolder;
  bool m_bWindowMode = true;

  // Module-wide texts (defined with the library's other load-time objects).
 public:
  static CString s_strLoaderFileName;
  static CString s_strProductRegistryPath;
  static CString s_strInstallFolder;
  static CString s_strBaseFolder;
  static const CString s_strDefaultBaseFolder;
  static const CString s_strDefaultOutputFolder;
  static const CString s_strOutputFolderName;
  static const CString s_strValueVersion;
  static const CString s_strValueShowIntroPage;
  static const CString s_strValueWarnIfSelectSystemSchema;
  static const CString s_strValueShowWaitwindow;
  static const CString s_strValueHexInput;
  static const CString s_strValueFileNameOfCORVLOAD;
  static const CString s_strValueProjectFolder;
  static const CString s_strValueSQLStatementFolder;
  static const CString s_strValueOutputFolder;
  static const CString s_strValueTYLDPreviewLineMaxCount;
  static const CString s_strValueTableTypeFilter;
  static const CString s_strFormatVersion;
};

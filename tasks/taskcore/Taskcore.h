// The task library's module-wide values: its exported constants, its
// module, its joining by the host, and its message catalogue.
#pragma once

#include <memory>

#include "mfc/standard/standard.h"

// Exported constants. The registry texts are paths relative to a root their
// users choose; nothing changes g_strRegistry although it is not const.
extern const CString g_strVersion;                  // "v2.0"
extern const CString g_strAppNameFull;              // "VORN Import/Export Wizard"
extern const CString g_strAppNameShort;             // "Wizard"
extern const CString g_strAppNameFullWithVersion;   // the same text as g_strAppNameFull
extern const CString g_strProjectFileSignature;     // full name, a blank, the version
extern CString g_strRegistry;                       // "Software\Vorn Technology\...\8.1\Cortask_v2"
extern const CString g_strRegistryTasks;            // "\Tasks"
extern const CString g_strRegistryProject;          // "\Project"
extern const CString g_strHelpFileName;             // "Cortask.CHM"
extern const CString g_strHelpRegistryPath;         // "Software\Microsoft\Windows\HTML Help"
extern const CString g_strFileProjectExtension;     // "prj"
// The message-box style of Yes and No (3 would add Cancel).
constexpr uint32_t g_defaultMB_YESNOCANCEL = 4;
// Marks an unset time: 1 January 1973, 01:01:01 local time.
extern const CTime g_timeError;
// The default extension of SQL statement files: "sql".
extern const CString g_strSQLFileDefaultExtension;

// The host joins the library to its resource and class chain: the
// library's resources and task classes are entered while it is loaded, so
// this registers nothing twice. Always true.
bool InitTaskcoreDLL();

// The library's module: its own resources (icon 27103, the task-type and row
// status bitmaps, the dialog templates) are entered under this handle, also
// when a plug-in asks.
HINSTANCE GetTaskcoreInstance();

// The short text of catalogue message `number`; "INTERNAL ERROR" for a
// number not below the catalogue's size (compared as a signed 32-bit
// number) or an empty slot. The catalogue is built as the library loads.
const CString& GetTaskcoreMsg(UINT number);

// The catalogue itself (110 slots, 77 messages).
const CMessageManager& TaskcoreCatalogue();

// The library's start state (InitTaskcore, DoneTaskcore): one record for
// the process.
struct CTaskcoreState {
  bool m_bStarted = false;
  std::unique_ptr<CFont> m_pPreviewFont;
  CString m_strCurrentFolder;
  CString m_strHexEditMask;
};
CTaskcoreState& TaskcoreState();

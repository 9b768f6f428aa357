// The snap-in's identifiers and the tables its nodes share: class and node
// type identifiers, command numbers, menus 220-229, toolbars 230-232, the
// image strips and the texts, all resources of the snap-in's own module
// (CemModule) that the framework reads once it is the resource module.
#pragma once

#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/win/winmsg.h"

// {862BBE31-6B3A-11D5-9B2B-0080C87000nn}: the library, the snap-in class
// and one node type per node class.
constexpr GUID CemGuid(uint8_t nn) { return COM_GUID(0x862BBE31, 0x6B3A, 0x11D5, 0x9B, 0x2B, 0x00, 0x80, 0xC8, 0x70, 0x00, nn); }
inline constexpr GUID LIBID_CORVMANAGERLib = CemGuid(0x00);
inline constexpr CLSID CLSID_Cem = CemGuid(0x01);

// The node classes, by the last byte of their node type.
enum class CemNode : uint8_t {
  TalvoClient = 0x02,
  Account = 0x04,
  Security = 0x05,
  Event = 0x06,
  SystemLog = 0x07,
  Databases = 0x08,
  Database = 0x09,
  PVDB = 0x0A,
  Instance = 0x0B,
  SkarvelInstance = 0x0C,
  Odbc = 0x0D,
};
constexpr GUID CemNodeTypeId(CemNode node) { return CemGuid(static_cast<uint8_t>(node)); }

// One row of the node-type table. Images index the strips (from 1); 0 for
// no menu or toolbar; a null help topic for none.
struct CemNodeTypeInfo {
  CemNode node;
  const char* coclass;  // of the type library
  const char* docString;
  UINT menu;
  UINT toolbar;
  int image;
  int openImage;
  const char* helpTopic;
};
// The row of a node class (every CemNode has one).
const CemNodeTypeInfo& CemNodeTypeOf(CemNode node);
// The row whose node type is `type`; null for none.
const CemNodeTypeInfo* CemFindNodeType(const GUID& type);

// Strings.
constexpr UINT IDS_CEM_DESCRIPTION = 101, IDS_CEM_PROVIDER = 102, IDS_CEM_VERSION = 103, IDS_CEM_NAME = 104;

// Commands (their status texts are the strings of the same number).
enum : UINT {
  ID_CEM_CONNECT = 32800,
  ID_CEM_DISCONNECT = 32801,
  ID_CEM_ADMIN_ACCOUNT = 32802,
  ID_CEM_SERVICE_ACCOUNT = 32803,
  ID_CEM_ALL_EVENTS = 32804,
  ID_CEM_FILTER_EVENTS = 32805,
  ID_CEM_FILTER_SETTINGS = 32807,
  ID_CEM_NEXT_PAGE = 32808,
  ID_CEM_PREVIOUS_PAGE = 32809,
  ID_CEM_ASCENDING = 32810,
  ID_CEM_DESCENDING = 32811,
  ID_CEM_REFRESH = 32812,
  ID_CEM_NEW_DATABASE = 32813,
  ID_CEM_ADD_DATABASE = 32814,
  ID_CEM_DRIVE_CONFIGURATION = 32816,
  ID_CEM_NEW_INSTANCE = 32817,
  ID_CEM_COMPACT = 32818,
  ID_CEM_DELETE_DATABASE = 32819,
  ID_CEM_INSTANCE_SETTINGS = 32820,
  ID_CEM_DELETE_INSTANCE = 32821,
  ID_CEM_START = 32822,
  ID_CEM_SHUTDOWN = 32823,
  ID_CEM_SHUTDOWN_KEEP = 32824,
  ID_CEM_ABANDON_KEEP = 32825,
  ID_CEM_APPLY_LAST = 32826,
  ID_CEM_APPLY_FILE = 32827,
  ID_CEM_TERMINATE = 32828,
  ID_CEM_DETAIL = 32829,
  ID_CEM_TREE_STRUCTURE = 32831,
  ID_CEM_TASKPAD = 32832,
  ID_CEM_INSTANCE_CONNECT = 32834,
  ID_CEM_ODBC_DISCONNECT = 32835,
  ID_CEM_REFRESH_SKARVEL = 32837,
  ID_CEM_ROLL_LOG = 32838,
  ID_CEM_IMPORT_EXPORT = 32839,
  ID_CEM_ROOT_IMPORT_EXPORT = 32841,
};

// Menus: event items 220, root 221, security and accounts 222, system log
// 223, databases 224, database 225, engine instance 226, snapshot database
// 227, service-manager instance 228, ODBC node 229; each a "Top" pop-up and
// some a "View" one.
constexpr UINT IDR_CEM_EVENT = 220, IDR_CEM_ROOT = 221, IDR_CEM_SECURITY = 222, IDR_CEM_SYSTEMLOG = 223,
               IDR_CEM_DATABASES = 224, IDR_CEM_DATABASE = 225, IDR_CEM_INSTANCE = 226, IDR_CEM_PVDB = 227,
               IDR_CEM_SKARVEL = 228, IDR_CEM_ODBC = 229;
// Toolbars (16 by 16 buttons, their strips the bitmaps of the same number).
constexpr UINT IDR_CEM_TOOLBAR_DATABASES = 230, IDR_CEM_TOOLBAR_DATABASE = 231, IDR_CEM_TOOLBAR_SYSTEMLOG = 232;

// Bitmaps and the icon: small folder 150 (16 x 16), large folder 152
// (32 x 32), large strip 153 (640 x 32), small strip 154 (320 x 16), twenty
// images each; icon 200. Their transparent colour:
constexpr UINT IDB_CEM_FOLDER_SMALL = 150, IDB_CEM_FOLDER_LARGE = 152, IDB_CEM_STRIP_LARGE = 153,
               IDB_CEM_STRIP_SMALL = 154, IDI_CEM = 200;
inline constexpr COLORREF CEM_MASK_COLOUR = RGB(0, 128, 128);

// The module handle the snap-in's resources are entered under.
HINSTANCE CemModule();

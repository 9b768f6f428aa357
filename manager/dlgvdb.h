// "Instance Settings" (template 263): a new or edited instance of a
// database, an engine instance (real, virtual, persistent) or a
// service-manager section, with one sub-dialog per type under the
// separator and, for a snapshot database, the snapshot to start from;
// "Advanced" (265) holds the restart settings.
#pragma once

#include <memory>

#include "manager/cem.h"

class CItemDB;

constexpr UINT IDD_VDB = 263, IDD_VDB_ADVANCED = 265, IDD_VDB_VIRTUAL = 266, IDD_VDB_SKARVEL = 267, IDD_VDB_EP = 268,
               IDD_VDB_REAL = 269;
constexpr int IDC_VDB_PORT = 508, IDC_VDB_CONNECTION = 510, IDC_VDB_NAME = 513, IDC_VDB_AUTO = 541,
              IDC_VDB_PORT_SPIN = 558, IDC_VDB_TYPE = 591, IDC_VDB_ICON = 593, IDC_VDB_SEPARATOR = 594,
              IDC_VDB_ADVANCED = 603, IDC_VDB_DEFAULT_NAME = 610;
constexpr int IDC_SUB_CACHE = 504, IDC_SUB_DELTA = 506, IDC_SUB_BROWSE = 511, IDC_SUB_MB = 514, IDC_SUB_PERCENT = 516,
              IDC_SUB_IN_MB = 564, IDC_SUB_AS_PERCENT = 565, IDC_SUB_NUMBER = 570, IDC_SUB_NUMBER_SPIN = 574,
              IDC_SUB_CURRENT = 588, IDC_SUB_BY_NUMBER = 589, IDC_SUB_RUN_MODE = 590;
constexpr int IDC_ADV_RESTART = 598, IDC_ADV_COUNT = 599, IDC_ADV_SPIN = 602, IDC_ADV_TIMES = 606;

// A child sub-dialog of the instance dialog; its values are public.
class CSubDlgVDB : public CDialog {
 public:
  // Made as a child of parent at the given top (client coordinates).
  BOOL Place(CWnd* parent, int top);

 protected:
  explicit CSubDlgVDB(UINT id) : CDialog(id) {}
  void OnOK() override {}
  void OnCancel() override {}
};

class CSubDlgVDB_EP : public CSubDlgVDB {
 public:
  CSubDlgVDB_EP() : CSubDlgVDB(IDD_VDB_EP) {}
  int m_number = -1;  // -1: "Current"
  // With "Number:" and a number from 0, the snapshot must exist.
  bool ValidateSnapshot(CItemDB* database);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnChoice();
  DECLARE_MESSAGE_MAP()
};

class CSubDlgVDB_Real : public CSubDlgVDB {
 public:
  CSubDlgVDB_Real() : CSubDlgVDB(IDD_VDB_REAL) {}
  int m_cache = 64;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};

class CSubDlgVDB_Virtual : public CSubDlgVDB {
 public:
  explicit CSubDlgVDB_Virtual(CItemDB* database) : CSubDlgVDB(IDD_VDB_VIRTUAL), m_database(database) {}
  int m_cache = 64, m_limitMb = 0, m_limitPercent = 0;
  int m_kind = 0;  // 0 in MB, 1 as percent
  CString m_delta;
  void WriteVirtualSettings(CDatabaseViewEntry* entry) const;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnKind();
  void OnBrowse();
  DECLARE_MESSAGE_MAP()

 private:
  CItemDB* m_database;
};

class CSubDlgVDB_Skarvel : public CSubDlgVDB {
 public:
  CSubDlgVDB_Skarvel() : CSubDlgVDB(IDD_VDB_SKARVEL) {}
  int m_runMode = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
};

class CDlgVDBadvanced : public CDialog {
 public:
  explicit CDlgVDBadvanced(CWnd* parent = nullptr);
  int m_restart = 0, m_count = 16;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnRestart();
  DECLARE_MESSAGE_MAP()
};

class CDlgVDB : public CDlgTalvo {
 public:
  // view or section: the locked entry being edited; neither: a new
  // instance, whose entry the dialog locks at OK (NewView / NewSection).
  CDlgVDB(CItemDB* database, CDatabaseViewEntry* view, CDatabaseSkarvelEntry* section, int entryPoint,
          CWnd* parent = nullptr);
  ~CDlgVDB() override;

  // The new instance's entry made at OK (the caller's), or null.
  CDatabaseViewEntry* TakeNewView() { return m_newView.release(); }
  CDatabaseSkarvelEntry* TakeNewSection() { return m_newSection.release(); }

  // "<host>:<port>" of the database's host.
  CString DefaultConnectionName(int port);
  // 0 real, 1 virtual or persistent, 2 service manager.
  int TypeIndex() const { return m_type; }
  CSubDlgVDB_EP& EntryPoint() { return m_ep; }
  CSubDlgVDB_Real& RealPage() { return m_real; }
  CSubDlgVDB_Virtual& VirtualPage() { return m_virtual; }
  CSubDlgVDB_Skarvel& SkarvelPage() { return m_skarvel; }
  int m_restart = 0, m_restartCount = 16;

  CString m_name, m_connection;
  int m_port = 0, m_auto = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnNameEdited();
  void OnTypeChanged();
  void OnDefaultName();
  void OnAdvanced();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowType();
  bool IsNew() const { return m_view == nullptr && m_section == nullptr; }

  CItemDB* m_database;
  CDatabaseViewEntry* m_view;
  CDatabaseSkarvelEntry* m_section;
  int m_entryPoint;
  bool m_snapshot;
  int m_type = 1;
  int m_startPort = 0;
  CSubDlgVDB_EP m_ep;
  CSubDlgVDB_Real m_real;
  CSubDlgVDB_Virtual m_virtual;
  CSubDlgVDB_Skarvel m_skarvel;
  std::unique_ptr<CDatabaseViewEntry> m_newView;
  std::unique_ptr<CDatabaseSkarvelEntry> m_newSection;
};

// The snapshot exists in the database's snapshot document (pending.cpp
// until the document lands).
bool CemSnapshotExists(CItemDB* database, int number);

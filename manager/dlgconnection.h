// The connection dialog "Connect to VORN Enterprise Service" (template 250)
// with its named connection schemes, and "Save Scheme" (template 253).
//
// Schemes live below the product settings key (HKEY_CURRENT_USER) in
// "Connection to Enterprise Service": value "Current Scheme" (REG_SZ, the
// scheme saved last, "Current" for the unnamed one) and one sub-key a
// scheme (saved names upper case, at most 32 characters) holding "Domain",
// "Host Name", "User Name" (REG_SZ), "Port Number", "Remember Password" (the
// remembered password's length, 0 for none) and "Connect Automatically"
// (REG_BINARY, 4 bytes little-endian) and "Code": the service's encrypted
// password while remembered, sealed for the user (CemSealCode), else empty.
//
// Without a product settings key nothing is read (defaults) or written.
#pragma once

#include <vector>

#include "manager/cem.h"

constexpr UINT IDD_CONNECTION = 250, IDD_NEW_SCHEME_NAME = 253;
constexpr int IDC_CONN_DOMAIN = 502, IDC_CONN_HOST = 503, IDC_CONN_PORT = 505, IDC_CONN_USER = 507,
              IDC_CONN_PASSWORD = 509, IDC_CONN_SCHEMES = 518, IDC_CONN_SAVE_AS = 519, IDC_CONN_DELETE = 520,
              IDC_CONN_PORT_SPIN = 558, IDC_CONN_REMEMBER = 581, IDC_CONN_SEPARATOR = 584,
              IDC_CONN_AUTOMATIC = 586, IDC_CONN_SCHEME_LABEL = 588, IDC_CONN_DETAILS = 597;
// The labels of the detail fields, hidden with them.
constexpr int IDC_CONN_DOMAIN_LABEL = 1502, IDC_CONN_HOST_LABEL = 1503, IDC_CONN_PORT_LABEL = 1505,
              IDC_CONN_SCHEMES_LABEL = 1518;
constexpr int IDC_SCHEME_NAME = 521;

inline constexpr char kCemCurrentScheme[] = "Current";
inline constexpr char kCemSchemesKey[] = "Connection to Enterprise Service";

class CDlgConnection : public CDlgTalvo {
 public:
  CDlgConnection(CTalvo* talvo, CWnd* parent = nullptr);

  // Values (the connection reads them after IDOK or the quiet load).
  CString m_domain, m_hostName, m_userName, m_password;
  int m_port = 9595;
  int m_remember = 0;
  int m_connectAutomatically = 0;
  int m_details = 0;
  CString m_schemeName;
  // The service's encrypted password the connect sends (never the clear one).
  CString m_code;
  int m_storedLength = 0;
  bool m_passwordEdited = false;

  void SetSchemeDefaults();
  // The scheme names (but "Current") into the list, then the current scheme;
  // the defaults when the key is new. Works without a window (the
  // automatic first connection).
  void LoadSchemeList();
  // m_schemeName's values, or the defaults (name "Current") when it is empty
  // or not saved.
  void LoadScheme();
  // Into the key that existed when opened: "Current Scheme" and the scheme.
  void SaveScheme();
  // Host and user given and a port above 0.
  bool IsConnectionComplete() const;
  // The names listed (in the list's order: sorted without regard to case).
  const std::vector<CString>& SchemeNames() const { return m_schemes; }
  // The entry shown as selected: none for "Current", else the first whose
  // text begins with the scheme name (any case).
  int SelectedScheme() const;

  // Heights of the window: details shown, collapsed without the scheme
  // label (to the separator's top), collapsed with it (label's bottom + 8).
  int FullHeight() const { return m_fullHeight; }
  int CollapsedHeight() const { return m_collapsedHeight; }
  int CollapsedLabelHeight() const { return m_collapsedLabelHeight; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnDetails();
  void OnSchemeChanged();
  void OnAddressEdited();
  void OnPasswordEdited();
  void OnRemember();
  void OnSaveAs();
  void OnDelete();
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateSchemeControls();
  void UpdateDialogHeight();
  void ValuesToControls();
  void AddSchemeName(const CString& name);
  void RemoveSchemeName(const CString& name);

  CTalvo* m_talvo;
  std::vector<CString> m_schemes;
  int m_fullWidth = 0, m_fullHeight = 0, m_collapsedHeight = 0, m_collapsedLabelHeight = 0;
  bool m_filling = false;  // values going to the controls: their edits are not the user's
};

// "Save Scheme": the name (at most 32 characters) a scheme is saved under.
class CDlgNewSchemeName : public CDlgTalvo {
 public:
  CDlgNewSchemeName(CWnd* parent, const CString& proposed);
  CString m_name;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
};

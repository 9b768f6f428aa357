// A scripted connection dialog for the session's tests: the scheme the
// silent load finds, the answer of the shown dialog and the values it
// leaves; it counts loads and shows. Install() makes Connect use it.
#pragma once

#include <string>

#include "manager/talvoclient.h"

struct ConnectionScript {
  bool automatic = false;  // the scheme's "Connect Automatically"
  std::u16string domain, host, user, password;
  int32_t port = 0;
  INT_PTR answer = IDOK;   // of the shown dialog
  int loads = 0, shows = 0;
};

class ScriptedConnection : public CConnectionDialog {
 public:
  ScriptedConnection(ConnectionScript* script, CTalvo* talvo) : m_script(script), m_talvo(talvo) {}
  void LoadSchemeList() override { ++m_script->loads; }
  bool IsConnectAutomatically() const override { return m_script->automatic; }
  bool IsConnectionComplete() const override {
    return !m_script->host.empty() && !m_script->user.empty() && m_script->port > 0;
  }
  INT_PTR DoModal() override {
    ++m_script->shows;
    return m_script->answer;
  }
  std::u16string Domain() const override { return m_script->domain; }
  std::u16string HostName() const override { return m_script->host; }
  int32_t Port() const override { return m_script->port; }
  std::u16string UserName() const override { return m_script->user; }
  std::u16string Code() const override;

  // Connect's dialog is this script's until the guard ends.
  struct Install {
    explicit Install(ConnectionScript* script);
    ~Install();
    CemConnectionDialogMaker before;
  };

 private:
  ConnectionScript* m_script;
  CTalvo* m_talvo;
};

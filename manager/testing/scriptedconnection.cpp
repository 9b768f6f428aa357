/*
 * Hands out the script's password in encrypted form and swaps the dialog maker for the life of an
 * Install guard.
 */
#include "manager/testing/scriptedconnection.h"

std::u16string ScriptedConnection::Code() const {
  if (m_talvo == nullptr) return u"";
  JavaString code = m_talvo->encryptPassword(m_script->password.c_str());
  const TalvoWChar* text = code.GetBuffer();
  return text != nullptr ? text : u"";
}

ScriptedConnection::Install::Install(ConnectionScript* script) {
  // The maker keeps the raw pointer, so the script must outlive the guard.
  before = CemSetConnectionDialogMaker(
      [script](CTalvo* talvo, CWnd*) -> std::unique_ptr<CConnectionDialog> {
        return std::make_unique<ScriptedConnection>(script, talvo);
      });
}

ScriptedConnection::Install::~Install() { CemSetConnectionDialogMaker(before); }

// The snap-in library's module: its start and exit, the object table with
// the one creatable class Cem, and registration with the console.
#pragma once

#include <string>

#include "platform/com/comsrv.h"

// The module object (one per loaded library, made by the exports unit).
// Start: the snap-in's resources become the framework's resource module
// and standard output and error go to the user's state folder
// (CemRedirectOutput). Exit: both flushed and given back, the Java machine
// stopped when it was started (an error shown titled "Service Message").
class CCemSnapInApp {
 public:
  CCemSnapInApp();
  ~CCemSnapInApp();
  CCemSnapInApp(const CCemSnapInApp&) = delete;
  CCemSnapInApp& operator=(const CCemSnapInApp&) = delete;

  // The four entry points (COM_SERVER_EXPORTS_WHILE).
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) { return m_com.GetClassObject(clsid, iid, object); }
  HRESULT CanUnloadNow() const { return m_com.CanUnloadNow(); }
  // Class keys (ProgID "Cem.1", "Cem", the apartment server, the type
  // library), the console's snap-in key (name and NameString "VORN
  // Enterprise Manager", About, StandAlone) and the node types ...000C and
  // ...000D, then the type library: the first failure's code.
  HRESULT RegisterServer();
  // Removes all of it again; S_OK.
  HRESULT UnregisterServer();
  bool Started() const { return m_started; }

 private:
  ComModule m_com;
  bool m_started = false;
  int m_savedOut = -1, m_savedErr = -1;
};

// Standard output and error into "stdout.txt" and "stderr.txt" of
// ${XDG_STATE_HOME:-$HOME/.local/state}/corvane/corvmanager (made 0700),
// each opened O_NOFOLLOW | O_CREAT | O_TRUNC with mode 0600: the Java
// machine's output lands there, never in the current directory. The old
// descriptors are kept in *savedOut and *savedErr (-1 when not redirected).
// False when the folder or a file cannot be had (the streams stay).
bool CemRedirectOutput(int* savedOut, int* savedErr, std::string* folder = nullptr);

// Whether this process started the Java machine (the session sets it).
void CemSetJavaStarted(bool started);
bool CemJavaStarted();

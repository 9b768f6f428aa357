// The data-protection library's configuration at the first login. Apart
// from pci.cpp: it reads the audit trail of the programs that link the
// dispatch, which the column cipher's users do not link.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/pci.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// The server cannot run as configured: the line traced, the process ends.
[[noreturn]] void endProcess(envblock* env, const char* line) {
  XTracePrintf(env, "%s", line);
  fputs(line, stderr);
  fflush(stdout);
  fflush(stderr);
  _exit(1);
}

int64_t PCI_Configure(envblock* env) {
  PCI_Configured = true;
  char support[260] = {}, port[260] = {}, host[260] = {};
  XGetEnvironString("SUPPORT", support);
  XGetEnvironString("PCIPORT", port);
  XGetEnvironString("PCIHOST", host);
  PCI_Port = std::strtoll(port, nullptr, 10);
  if (PCI_Port <= 0 || !host[0] || strlen(host) > PCI_HOST_MAX) return 0;
  snprintf(PCI_Host, sizeof PCI_Host, "%s", host);
  size_t n = strlen(support);
  while (n > 0 && support[n - 1] == '/') support[--n] = '\0';
  snprintf(PCI_Path, sizeof PCI_Path, "%s/%s", support, "libvorndpa.so");
  PCI_Print = getenv("print_pci_information") != nullptr;
  if (!PCI_Load(env)) endProcess(env, "Server is not configured for PCI operation\n");
  PCI_Enabled = 1;
  PCI_Entries.PCIInit();
  XTracePrintf(env, "Server is configured to use PCI(%s:%ld)\n", PCI_Host, static_cast<long>(PCI_Port));
  if (!AuditInitialized()) endProcess(env, "PCI mode requires an audit file\n");
  AuditHide(env, true);
  return 1;
}

const secProtectionProvider kProvider{PCI_Configure, PCI_GetRole};

}  // namespace

const secProtectionProvider* pciProtectionProvider() { return &kProvider; }

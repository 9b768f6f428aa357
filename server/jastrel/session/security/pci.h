// The data-protection library: the first login loads it from the support
// folder and binds its nine entries by name; each login is then checked by
// it, which names the person's profile (the database user) and hands out the
// person's column keys. Keys stay scrambled in the user's slot with its
// receipt and are unscrambled only into a caller's buffer.
//
// The state is written once, by the first login under the login's provider
// mutex, and read-only afterwards; PCI_GetRole and the key and data
// functions run on any number of threads (each login owns its context).
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/envblock.h"

// The library's entries, as the server calls them.
using PCIInitFn = int (*)();
using PCIConnectFn = int (*)(void** ctx, const char* host, int32_t port, const char* user, const char* password,
                             const char* user2, const char* password2, const char* keycode);
using PCIGetTextFn = int (*)(void* ctx, char* buffer, int32_t size);
using PCIDisconnectFn = int (*)(void* ctx);
using PCIDataFn = int (*)(const uint8_t* key, const char* in, int32_t inLen, char* out, int32_t outLen);

constexpr size_t PCI_KEY_BYTES = 32;
constexpr size_t PCI_HOST_MAX = 128;

// ---- State (read by the first login, read-only afterwards) ----------------
extern bool PCI_Configured;               // the settings were read
extern char PCI_Host[PCI_HOST_MAX + 1];  // PCIHOST
extern int64_t PCI_Port;                  // PCIPORT
extern char PCI_Path[4096];               // the library file
extern bool PCI_Print;                    // "print_pci_information": debug lines to stderr
extern void* PCI_dpa;                     // the library's handle, null when none
struct PCIEntries {
  PCIInitFn PCIInit;
  PCIConnectFn PCIConnect;
  PCIGetTextFn PCIGetDecryptKey;
  PCIGetTextFn PCIGetEncryptKey;
  PCIGetTextFn PCIGetProfile;
  PCIGetTextFn PCIGetLastErrorText;
  PCIDisconnectFn PCIDisconnect;
  PCIDataFn PCIDataDecrypt;
  PCIDataFn PCIDataEncrypt;
};
extern PCIEntries PCI_Entries;

// Loads PCI_Path and binds every entry (traced failures, the library
// unloaded again when one is missing): 1, or 0.
int64_t PCI_Load(envblock* envptr);
// Checks the login with the library (route "library" of the login): 1 with
// the profile in profile (size bytes) and the slot's keys set scrambled, 0
// when the library is not enabled, or the mapped negative code with the
// library's text (or the default) in the request's hard-error text.
int64_t PCI_GetRole(envblock* envptr, int64_t slot, char* profile, int64_t size, mpasswd* pw);
// Zeroes key (n bytes), then reads two hexadecimal digits (either case) per
// byte of hex; a non-digit stops the decoding. The key.
uint8_t* UU_Decode(const char* hex, uint8_t* key, size_t n);
// Scrambles n key bytes in place with a stream drawn from the seed (a slot's
// receipt) and a secret of the process; its own inverse.
void RollKey(int64_t seed, uint8_t* key, size_t n);
void UnrollKey(int64_t seed, uint8_t* key, size_t n);

// The login's provider: configure (the settings, the load, PCIInit, the
// audit requirement; a library that cannot be loaded or a missing audit
// file ends the process with status 1) and PCI_GetRole.
const secProtectionProvider* pciProtectionProvider();
// Tests only: forgets the settings and unloads the library.
void pciReset();

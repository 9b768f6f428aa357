// A stand-in of the session layer's column keys and cipher for the tests of
// the encryption functions, installed in the security service table (and the
// session layer's forwarders in the cipher table, exec/expr/expcipher.h). Its
// cipher text of n plain characters has exactly 2 * (((n + 35) & ~31) + 2)
// characters: four hexadecimal digits of n, the bytes xor the key in
// hexadecimal, then '0's. It terminates its plain text unless told not to.
#pragma once

#include <cstdint>

// Installs the double (a key for both directions, the library present,
// terminated output); cipherDoubleRemove restores the session layer's own
// keys and cipher (the forwarders stay in the cipher table).
void cipherDoubleInstall();
void cipherDoubleRemove();
// The user has no keys: the key calls raise "54500" -91.
void cipherDoubleWithoutKeys(bool without);
// The data-protection library is missing: the cipher raises "0A000" -136.
void cipherDoubleWithoutLibrary(bool without);
// Deciphered text is written without its terminating NUL.
void cipherDoubleUnterminated(bool unterminated);
// The cipher calls (enciphering and deciphering, refused ones included)
// since the install.
int64_t cipherDoubleCalls();

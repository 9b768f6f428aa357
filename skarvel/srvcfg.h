// The manager section's configuration: corvane.ini located through the
// SUPPORT token of CORVANE, the manager, node, class and subclass sections
// read into the control table with their checks, and every value echoed on
// standard error as "[section] Key                 =value      (default=d)".
//
// The keys:
// corvane.ini is `<SUPPORT>/corvane.ini`, SUPPORT being the token of the
// CORVANE variable (at most 1,399 characters, else O0306E). Every value is
// echoed on standard error with its default. Keys of `[SKARVEL name]`, in
// reading order (defaults in brackets): BINDTOADAPTERS [host name],
// CONNECTION [none: O0137E], PORT [1285; 1024..65400, else the connection
// section's PORT], MAXVMEM [-1], NOWATCHDOG [FALSE], ODDBMAXSERVER [0],
// ODDBMAXCACHE [0], ODDBLOGLEVEL [2], DATABASENAME [the section name, lower
// case], PRIMARYDB, SNAPSHOT [-1: newest], DATABASEPATH, SHARESERVER, RECOVER,
// TMPAUTODEL [False], AUDITLOGPATH, SKARRUNMODE [ReadOnly; ODDB,
// PrivateUpdate, PublicUpdate], ODDBPRIORITYGROUP (ODDB only), SESSIONADMIN,
// PASSENV, NONPERSISTENTCHANGEUSERSCONFIGFILE or NONPERSISTENTCHANGEUSERS,
// STARTPORT [0; 1..4999, other negatives and above 65000 give 16162],
// TRACELEVEL [0], OPTIMIZESQL, OPTIMIZELOG [False], OBJECT2GARBAGEDELAY
// [900], SESSIONOBJECTSMAXSIZEKB [2048], SQLHARDKILLGRACEPERIOD [60], STATTYPE
// [""; DETAILED, CUMULATIVE], STATINTERVAL [1800], SECURITYLEVEL [1],
// INTEGERDIVISIONSCALE [0], FETCHTIMEOUT [900], FETCHEXCLUSIVETIMEOUT [15],
// PRIVATEUPDATETIMEOUT [900], PRIVATEUPDATEEXCLUSIVETIMEOUT [60],
// BOUNDUSERTIMEOUT [900], BOUNDUSEREXCLUSIVETIMEOUT [900], STARTUPNBRETRY [5],
// STARTUPDELAY [0, milliseconds], STARTUPTIMERETRY [3600], NODES, then
// LOGINCLASS, CLASSES (8 at most), LDAPFEATURE, SSLFEATURE, PCIFEATURE
// (PCIHOST, PCIPORT), KEEPDMLSTATEMENTHISTORY [FALSE], NPUONHEAVIESTONLY and
// TUONHEAVIESTONLY [TRUE], LOGINKEY [the shared built-in key; never echoed]; of
// the connection section, AllowClearLogin [0]. Read and echoed, no further use: SNAPSHOTPATH,
// STARTSKARENGTIMEOUT, AGGREGATECONFIGFILE (SQL-optimizer sections, which skip
// STARTPORT), LDAPFEATURE. The files: LOGFILE, TRACEFILE, STATFILE, CSTATFILE,
// OPTIMIZEDFILE [the database name], joined to DATABASEPATH unless absolute.
// `[NODE n]`: PORT, HOST, DATABASEPATH, PASSENV, AUDITLOGPATH. `[SUBCLASS
// [node ]class]`: NUMBEROFENGINES [0: no subclass; 1..50], ODDBSUBCLASS and the
// ten LDAP keys (ODDB mode), DELTAPATH ["."], PASSENV, MAXDELTAFILESIZE
// [2000], MAXDELTAFILERATIO [0], RESCHEDULETIMEOUT [15], MAXVMEM [-1: the
// section's], CACHE [128]. Past 250 subclasses each further one is logged
// "O0148W Maximum number of SubClasses reached: %s is discarded". The echo of
// LDAPSERVICEPASSWORD shows no value; PASSENV values are echoed as written, so
// a password put there shows on standard error.
#pragma once

#include <cstddef>

// The SUPPORT folder of CORVANE into `out` (cut to `size`): 1, or 0 after
// printing O0306E (no variable, or longer than 1,399 characters) or O0307E.
int GetSupportDir(char* out, size_t size);
// The folder of `fileName` (checked to open for reading) into `out`: 1, or 0
// after printing the reason ("File location: ... is to long", O0305E).
int GetIniFilePath(char* out, size_t outSize, const char* fileName);
// "dir/name" into `dst` (`size` bytes). 1.
int PathJoin(char* dst, size_t size, const char* dir, const char* name);
// One item of the engines' connection section: a CORVANE token matching
// `format` ("PORT:%u", "HOST:%s"), else the key of "Connection <connection>".
// `out` is an int for "%u" (-1 when missing) or 260 characters of text. 1
// when found, else 0.
int GetConnectionItem(const char* connection, const char* format, void* out);

void EchoString(const char* section, const char* key, const char* def, const char* value);
void EchoInt(const char* section, const char* key, int def, int value);

// Reads the whole configuration: 0 or more (the subclass count), -1 when
// it is invalid (the reason logged).
int ConfigRead();
int ReadMainSection(const char* iniPath);
int ReadClassSections(const char* iniPath);
// Replaces the non-persistent change users (context items kept first);
// a null `section` reloads from the section and file of the last call. 1
// when the list is not empty; on an unreadable users file `*errorText`
// gets a heap text (free it) and the list is left alone (0).
int ReadNonPersistentChangeUsers(const char* section, const char* iniPath, char** errorText);

// Level of the on-demand parameter messages (ODDBLOGLEVEL).
extern int OddbLogLevel;

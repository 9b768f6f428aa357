// Status listings of the server and its sessions (commands 11, 16, 17, 31)
// and the session's status record (19 read, 20 write). The records travel in
// a request's data blocks: fixed little-endian fields at pinned offsets, so
// the connection manager can build and read them without the SQL layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/util/envblock.h"

// One logged-in user (command 11; the client library's block holds 20).
struct usrstat {
  int64_t active;           // 1 while a request of the user is inside the SQL layer
  char name[129];           // user name
  char node[32];            // the user's node name
  char acLocationName[37];  // the user's open database, empty when none
  char pad1[2];
  int64_t ilevel;           // isolation level
  int64_t autocom;          // autocommit
  char datetime[22];        // login time as the login wrote it
  char pad2[2];
};
static_assert(sizeof(usrstat) == 248 && offsetof(usrstat, name) == 8 && offsetof(usrstat, node) == 137 &&
              offsetof(usrstat, acLocationName) == 169 && offsetof(usrstat, ilevel) == 208 &&
              offsetof(usrstat, autocom) == 216 && offsetof(usrstat, datetime) == 224);

// One user's resources (command 16).
struct userresources {
  int64_t wQds;  // open queries
  char acUserName[129];
  char acNodeName[32];
  char pad[7];
};
static_assert(sizeof(userresources) == 176 && offsetof(userresources, acUserName) == 8 &&
              offsetof(userresources, acNodeName) == 137);

// Server totals (command 17).
struct srvinfout {
  int64_t totusers;  // users with a receipt
  int64_t actusers;  // users with a request inside the SQL layer
  int64_t totdbs;    // mounted databases
  int64_t totquery;  // open queries of all users
};
static_assert(sizeof(srvinfout) == 32);

// The statinfo record (envblock.h) is command 19's and 20's.
constexpr int64_t STATINFO_FULL = 834;
constexpr int64_t STATUS_BAD_PICTURE = -249;

// Users with a receipt, counted under the receipt mutex (command 31).
int64_t internal_xnumuser(envblock* envptr);
// The next slot after *thisuser (the first when negative) that has a receipt:
// its record copied into *usrcntrl (no password: the login keeps none) and
// its in-server flag. At the end *thisuser is the maximum number of users and
// the result 0. Reads the table without a lock.
int64_t internal_xnextuser(envblock* envptr, int64_t* thisuser, userctrl* usrcntrl);
// One entry per user with a receipt, in slot order, at most room entries
// (the request's block holds room): the entries written. Unwritten entries
// stay as they were (command 11).
int64_t internal_xallusr(envblock* envptr, usrstat* usrstru, int64_t room);
// The block (room entries) cleared, then one entry per user with a receipt,
// in slot order; the entries written (command 16).
int64_t internal_xresources(envblock* envptr, userresources* pstUserResources, int64_t room);
// The totals (command 17). 0.
int64_t internal_xsinfout(envblock* envptr, srvinfout* out);
// Fills the session's status record (command 19): the session's settings,
// the open database's sort order (else the session's sequence and the
// server's table), the read-only fields; the time zone, pictures and system
// authorization only for a full record. size becomes 834. 0.
int64_t internal_xgetstat(envblock* envptr, statinfo* statptr);
// Applies the client's status record to the session (command 20): sort
// sequence 3 sets the server's sort table from the first such record of the
// server run; the server's time-out (when set) becomes the duration limit;
// autocommit, precision, sort sequence, collation, formats, the server's
// pivot year and its compatibility when set (else the record's). A full
// record also sets the time zone and each valid picture. 0, or -249 when a
// picture is not one (the other fields taken all the same).
int64_t internal_xstatus(envblock* envptr, const statinfo* statptr);
// Tests: the server's sort table counts as not set by a client again.
void xStatusResetSortTable();

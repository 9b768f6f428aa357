// The session's status record: read (command 19) and applied (command 20).
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/misc/xstatus.h"
#include "server/jastrel/session/misc/misc.h"

namespace {

constexpr char kClientSortTable = 3;
constexpr int16_t kDatePicture = 4;
constexpr int16_t kTimePicture = 7;
constexpr size_t kTmpPathMax = 128;

// The first session that sends its own sort table sets the server's.
std::atomic<bool> clientSortTableSet{false};

template <size_t N>
void copyText(char (&to)[N], const char* from, size_t most = N - 1) {
  memset(to, 0, N);
  if (from) memcpy(to, from, strnlen(from, most < N - 1 ? most : N - 1));
}

bool pictureOf(const int16_t* picture, int16_t kind) { return (picture[0] & 0xFF) == kind; }

// The record is packed: its fields are reached through byte offsets only.
char* at(statinfo* s, size_t offset) { return reinterpret_cast<char*>(s) + offset; }
const char* at(const statinfo* s, size_t offset) { return reinterpret_cast<const char*>(s) + offset; }

}  // namespace

void xStatusResetSortTable() { clientSortTableSet.store(false); }

int64_t internal_xgetstat(envblock* envptr, statinfo* s) {
  const userctrl* u = envptr->xactive;
  s->precision = u->precision;
  copyText(s->syspath, pszSystemDatabaseName ? pszSystemDatabaseName : "");
  copyText(s->tmpath, x_tmpath ? x_tmpath : x_startup.tmppath, kTmpPathMax);
  s->flogon = 0;
  s->auditon = x_auditon;
  s->ilevel = u->lIsoLevel;
  s->time_out = u->lDuration;
  s->autocom = u->autocom;
  const bool open = envptr->curdb >= 0 && x_dbdesc;
  if (open) {
    const dbdesc& d = x_dbdesc[envptr->curdb];
    s->sortseq = static_cast<char>(d.iSortSequence);
    memcpy(s->sortarray, d.abSortArray, sizeof s->sortarray);
  } else {
    s->sortseq = u->sortseq;
    memcpy(s->sortarray, x_sortarray, sizeof s->sortarray);
  }
  s->ebcdic = u->ebcdic;
  s->defdate = u->defdate;
  s->deftime = u->deftime;
  s->compatflg = u->compatflg;
  s->abortkey = 0;
  if (s->size == STATINFO_FULL) {
    s->timezone = u->timezone;
    memcpy(at(s, offsetof(statinfo, p_date)), u->datepic, sizeof u->datepic);
    memcpy(at(s, offsetof(statinfo, p_time)), u->timepic, sizeof u->timepic);
    s->bBackwardLogOn = 1;
    copyText(s->acSystemAuthId, open ? "SYSTEM" : "");
  }
  s->size = STATINFO_FULL;
  s->statline = 0;
  s->promtln = 0;
  return 0;
}

int64_t internal_xstatus(envblock* envptr, const statinfo* s) {
  userctrl* u = envptr->xactive;
  if (s->sortseq == kClientSortTable && !clientSortTableSet.exchange(true))
    memcpy(x_sortarray, s->sortarray, sizeof x_sortarray);
  if (x_iGlobalTimeout >= 0) u->lDuration = x_iGlobalTimeout;
  u->autocom = s->autocom & 0xFF;
  u->precision = s->precision;
  u->sortseq = s->sortseq;
  u->ebcdic = static_cast<char>(s->ebcdic);
  u->defdate = s->defdate;
  u->deftime = s->deftime;
  u->pivotYear = x_sPivotYear;
  u->compatflg = static_cast<int8_t>(x_iGlobalCompat >= 0 ? x_iGlobalCompat : s->compatflg);
  if (s->size != STATINFO_FULL) return 0;
  u->timezone = static_cast<int8_t>(s->timezone & 0xFF);
  int64_t rc = 0;
  int16_t date[8], time[8];
  memcpy(date, at(s, offsetof(statinfo, p_date)), sizeof date);
  memcpy(time, at(s, offsetof(statinfo, p_time)), sizeof time);
  if (pictureOf(date, kDatePicture))
    memcpy(u->datepic, date, sizeof u->datepic);
  else
    rc = STATUS_BAD_PICTURE;
  if (pictureOf(time, kTimePicture))
    memcpy(u->timepic, time, sizeof u->timepic);
  else
    rc = STATUS_BAD_PICTURE;
  return rc;
}

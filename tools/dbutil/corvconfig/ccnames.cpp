// The name area of the CONFIG record as corvconfig edits it.
#include <cstring>
#include <string>

#include "tools/dbutil/corvconfig/corvconfig.h"

// Maps a data drive number or one of the three special numbers to its slot; any other number gives
// null.
DRIVE* cc_drive(wdbconfig* cnf, UINT d) {
  fileconfig& f = cnf->fcnf;
  if (d < FM_MAXDRIVES) return &f.drive[d];
  if (d == CC_JRNL) return &f.jrnldrive;
  if (d == CC_BKUP) return &f.bkupdrive;
  if (d == CC_TMPF) return &f.tmpfdrive;
  return nullptr;
}

const char* cc_path(const wdbconfig* cnf, UINT d) {
  // The cast is only for cc_drive's signature; nothing is written through it. The result is never
  // null, so callers can print or measure it directly.
  const DRIVE* drv = cc_drive(const_cast<wdbconfig*>(cnf), d);
  const char* p = drv ? fm_drivename_of(cnf, *drv) : nullptr;
  return p ? p : "";
}

namespace {

// The strings in the order the area keeps them.
UINT string_drive(UINT i) {
  if (i < FM_MAXDRIVES) return i;
  return i == FM_MAXDRIVES ? CC_BKUP : i == FM_MAXDRIVES + 1 ? CC_JRNL : CC_TMPF;
}

}  // namespace

void cc_layout_names(wdbconfig* cnf) {
  // Built apart from the record, because cc_path points into the very area being rewritten.
  std::string area;
  UINT offs[CC_NSTRINGS];
  for (UINT i = 0; i < CC_NSTRINGS; i++) {
    offs[i] = static_cast<UINT>(area.size());
    area += cc_path(cnf, string_drive(i));
    area += '\0';
  }
  // Too long for the area: the record stays untouched.
  if (area.size() > CC_NAMES_MAX) return;
  char* names = fm_names(cnf);
  UINT old_end = cnf->fcnf.endptr < FM_NAMES_LEN ? cnf->fcnf.endptr : 0;
  memcpy(names, area.data(), area.size());
  if (old_end > area.size()) memset(names + area.size(), 0, old_end - area.size());
  for (UINT i = 0; i < CC_NSTRINGS; i++) cc_drive(cnf, string_drive(i))->name = offs[i];
  cnf->fcnf.endptr = static_cast<UINT>(area.size());
}

int set_config_string(wdbconfig* cnf, const char* text, UINT d) {
  DRIVE* drv = cc_drive(cnf, d);
  if (!drv) return -1;
  fileconfig& f = cnf->fcnf;
  char* names = fm_names(cnf);
  UINT at = drv->name;
  if (at > f.endptr || f.endptr > CC_NAMES_MAX) return -1;
  size_t oldlen = strlen(cc_path(cnf, d));
  size_t newlen = strlen(text);
  // Changing "." at offset 0 to "/db" gives k = 2: the terminator moves from 1 to 3 and a next
  // string from 2 to 4.
  int64_t k = static_cast<int64_t>(newlen) - static_cast<int64_t>(oldlen);
  if (static_cast<int64_t>(f.endptr) + k > CC_NAMES_MAX) return -1;
  size_t tail = at + oldlen;  // the old string's terminator and what follows
  // The tail moves before the text is copied, or a longer text would overwrite the following
  // strings.
  memmove(names + tail + k, names + tail, f.endptr - tail);
  memcpy(names + at, text, newlen);
  if (k < 0) memset(names + f.endptr + k, 0, static_cast<size_t>(-k));
  f.endptr = static_cast<UINT>(f.endptr + k);
  for (UINT i = 0; i < CC_NSTRINGS; i++) {
    DRIVE* other = cc_drive(cnf, string_drive(i));
    // Strings behind the changed one have moved by k, so their offsets must follow.
    if (other != drv && other->name > at) other->name = static_cast<UINT>(other->name + k);
  }
  return 0;
}

int set_tmpdir_string(wdbconfig* cnf, const char* text) { return set_config_string(cnf, text, CC_TMPF); }

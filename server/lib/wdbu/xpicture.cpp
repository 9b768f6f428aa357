// Picture compilation: the numeric state machine, exponent, date, time and
// timestamp pictures, and the width of the text a picture produces.
#include "server/lib/wdbu/xpicture.h"

#include <cstring>

#include "server/jastrel/util/xstring.h"

namespace {

// Next state by character class "9" "z" "." "," "r" "+" "$" "-".
constexpr int16_t ptab[13][8] = {
    {0, -306, 2, 3, 4, 10, 11, 12},           {0, 1, 2, 3, 4, 10, 11, 12},
    {9, 8, -309, -307, 4, 10, 11, 12},        {0, 1, -308, -307, -306, 5, 6, 7},
    {-310, -310, -310, -310, -310, -310, -310, -310}, {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 1, 2, 3, -306, 5, 6, 7},              {0, 1, 2, 3, 4, 5, 6, 7},
    {-306, 8, -309, -307, 4, 10, 11, 12},     {9, 8, -309, -307, 4, 10, 11, 12},
    {-306, -306, -309, -306, 4, -306, 11, -306}, {-306, -306, -306, -306, 4, 10, -306, 12},
    {-306, -306, -306, -306, 4, -306, 11, -306},
};

int char_class(char c) {
  switch (c) {
    case '9': return 0;
    case 'z': return 1;
    case '.': return 2;
    case ',': return 3;
    case 'r': return 4;
    case '+': return 5;
    case '$': return 6;
    case '-': return 7;
  }
  return XPIC_BADCHAR;
}

bool blank(char c) { return c == ' '; }

// Exponent pictures: alignment, "e" positions, ".", "e" positions, and
// optionally "E" with the exponent's positions. 0 when the text is no
// exponent picture.
int xexponent(const char* s, int type, uint16_t* pic) {
  char align;
  int before = 0;
  if (s[0] == 'e') {
    align = ' ';
  } else if (strchr(" #+-0", s[0]) && s[0] && s[1] == 'e') {
    align = s[0];
    s++;
  } else {
    return 0;
  }
  while (*s == 'e') before++, s++;
  if (*s != '.') return XPIC_NOPOINT;
  s++;
  int after = 0, expo = 0;
  while (*s == 'e') after++, s++;
  if (*s == 'E') {
    s++;
    while (*s == 'e') expo++, s++;
  }
  if (*s) return XPIC_BADCHAR;
  memset(pic, 0, 16);
  pic[0] = (uint16_t)type;
  pic[3] = (uint16_t)(((before | expo) & 0xFF) | ((after & 0xFF) << 8));
  pic[5] = XPIC_EXPONENT;
  pic[7] = (uint8_t)align;
  return 1;
}

// A quoted string of 1 to 5 characters after "=": its length or a code.
int read_clause(const char*& s, char out[6]) {
  while (blank(*s)) s++;
  if (*s != '=') return XPIC_BADCLAUSE;
  s++;
  while (blank(*s)) s++;
  char q = *s;
  if (q != '\'' && q != '"') return XPIC_BADCLAUSE;
  const char* end = strchr(s + 1, q);
  if (!end) return XPIC_BADCLAUSE;
  int n = (int)(end - s - 1);
  if (n == 0) return XPIC_BADCLAUSE;
  if (n > 5) return XPIC_LONGSUBST;
  memcpy(out, s + 1, n);
  out[n] = 0;
  s = end + 1;
  return n;
}

int xparse_pic(const char* picstr, int type, uint16_t* pic) {
  int rc = xexponent(picstr, type, pic);
  if (rc != 0) return rc;
  const char* s = picstr;
  int state = char_class(*s);
  if (state < 0) return XPIC_BADCHAR;
  int nine_before = 0, nine_after = 0, z_before = 0, z_after = 0;
  int lead_sign = 0, lead_cur = 0, flags = 0, group = -1;
  bool point = false, has_cur = false, trail_sign = false, trail_cur = false;
  bool digits = false;
  for (bool first = true; *s && !blank(*s); s++, first = false) {
    int cls = char_class(*s);
    if (cls < 0) return XPIC_BADCHAR;
    if (!first) {
      state = ptab[state][cls];
      if (state < 0) return state;
    }
    switch (*s) {
      case '9':
      case 'z':
        if (point) {
          (*s == '9' ? nine_after : z_after)++;
        } else {
          (*s == '9' ? nine_before : z_before)++;
          if (group >= 0) group++;
        }
        digits = true;
        break;
      case '.': point = true; break;
      case ',':
        if (group == 0) return XPIC_BADPLACE;
        group = 0;
        break;
      case 'r': flags |= XPIC_ROUND; break;
      case '+':
      case '-':
        if (!digits) {
          lead_sign++;
          if (*s == '+') flags |= XPIC_PLUS;
        } else {
          if (*s == '+' && lead_sign) return XPIC_TWOSIGNS;
          flags |= XPIC_SIGNRIGHT | (*s == '+' ? XPIC_PLUS : 0);
          trail_sign = true;
        }
        break;
      case '$':
        has_cur = true;
        if (!digits) {
          lead_cur++;
        } else {
          if (lead_cur) return XPIC_TWOCURRENCY;
          flags |= XPIC_CURRIGHT;
          trail_cur = true;
        }
        break;
    }
  }
  // A group separator needs a digit position after it.
  if (group == 0) return XPIC_BADPLACE;
  char currency[6] = "$";
  char gsep = ',', dpoint = '.';
  bool trailer = trail_sign || trail_cur;
  while (*s) {
    while (blank(*s)) s++;
    if (!*s) break;
    char c = *s++;
    const char* look = s;
    while (blank(*look)) look++;
    bool clause = (c == '$' || c == ',' || c == '.') && *look == '=';
    if (!clause) {
      if (c != '-' && c != '+' && c != '$') return XPIC_BADCLAUSE;
      if (trailer) return XPIC_BADCLAUSE;
      trailer = true;
      if (c == '$') {
        if (lead_cur) return XPIC_TWOCURRENCY;
        has_cur = true;
        flags |= XPIC_CURRIGHT;
      } else {
        if (c == '+' && lead_sign) return XPIC_TWOSIGNS;
        flags |= XPIC_SIGNRIGHT | (c == '+' ? XPIC_PLUS : 0);
      }
      continue;
    }
    char text[6];
    int n = read_clause(s, text);
    if (n < 0) return n;
    if (c == '$') memcpy(currency, text, n + 1);
    if (c == ',') gsep = text[0];
    if (c == '.') dpoint = text[0];
  }
  if (dpoint == gsep && point && group > 0) return XPIC_BADCLAUSE;
  int floating = (lead_sign ? lead_sign - 1 : 0) + (lead_cur ? lead_cur - 1 : 0);
  // Five symbol bytes without a terminator: the compiled form has no room for one.
  char cur[5] = {};
  if (has_cur) memcpy(cur, currency, strnlen(currency, sizeof cur));
  auto b = [](char c) { return (uint16_t)(uint8_t)c; };
  pic[0] = (uint16_t)(type | b(cur[1]) << 8);
  pic[1] = (uint16_t)(nine_before | (group > 0 ? group : 255) << 8);
  pic[2] = (uint16_t)(nine_after | b(gsep) << 8);
  pic[3] = (uint16_t)(z_before | z_after << 8);
  pic[4] = (uint16_t)(floating | b(cur[0]) << 8);
  pic[5] = (uint16_t)(flags | b(dpoint) << 8);
  pic[6] = (uint16_t)(b(cur[3]) | b(cur[2]) << 8);
  pic[7] = (uint16_t)(b(cur[4]) << 8);
  return 0;
}

// Date pictures: "d", "m", "y", "w" groups and separators, each taking the
// next position; at most three separators and seven positions, since the
// compiled form has room for no more.
int xindate(char* picstr, uint16_t* pic) {
  char* s = picstr;
  while (blank(*s)) s++;
  if (!*s) return XPIC_BADDATETIME;
  StringLower(s);
  trim(s);
  int count[4] = {}, pos[4] = {};
  int sepc[3] = {}, sepp[3] = {}, nsep = 0, p = 0;
  const char* letters = "dmyw";
  for (int i = 0; s[i]; i++) {
    const char* l = strchr(letters, s[i]);
    if (l && s[i]) {
      int k = (int)(l - letters);
      if (i > 0 && s[i - 1] == s[i]) {
        count[k]++;
        continue;
      }
      if (count[k]) return XPIC_BADDATETIME;
      count[k] = 1;
      pos[k] = ++p;
    } else {
      bool ok = i > 0 && (xisalpha((unsigned char)s[i - 1]) || (nsep > 0 && s[i - 1] == sepc[0]) ||
                          (nsep > 1 && s[i - 1] == sepc[1]));
      if (!ok || nsep == 3) return XPIC_BADDATETIME;
      sepc[nsep] = (uint8_t)s[i];
      sepp[nsep++] = ++p;
    }
    if (p > 7) return XPIC_BADDATETIME;
  }
  int d = count[0], m = count[1], y = count[2], w = count[3];
  if (d > 3 || m > 4 || (y != 0 && y != 2 && y != 4) || w == 1 || w > 4) return XPIC_BADDATETIME;
  memset(pic, 0, 16);
  pic[0] = XPIC_DATE;
  pic[1] = (uint16_t)(d | pos[0] << 4 | sepc[0] << 8);
  pic[2] = (uint16_t)(m | pos[1] << 4 | sepp[0] << 8);
  pic[3] = (uint16_t)(y | pos[2] << 4 | sepc[1] << 8);
  pic[4] = (uint16_t)(w | pos[3] << 4 | sepp[1] << 8);
  pic[5] = (uint16_t)(sepp[2] | sepc[2] << 8);
  return 1;
}

// Time pictures: "h", "m", "s" groups, an am/pm designator, " 12" or " 24",
// and separators after an element that are not followed by a digit.
int xintime(char* picstr, uint16_t* pic) {
  char* s = picstr;
  while (blank(*s)) s++;
  if (!*s) return XPIC_BADDATETIME;
  trim(s);
  int h = 0, m = 0, sec = 0, hp = 0, mp = 0, sp = 0, dp = 0, flags = 0, p = 0;
  int sepc[3] = {}, sepp[3] = {}, nsep = 0;
  for (int i = 0; s[i];) {
    char c = s[i];
    if (c == 'h' || c == 'm' || c == 's') {
      int& n = c == 'h' ? h : c == 'm' ? m : sec;
      int& at = c == 'h' ? hp : c == 'm' ? mp : sp;
      if (n) return XPIC_BADDATETIME;
      while (s[i] == c && n < 3) n++, i++;
      if (n > 2) return XPIC_BADDATETIME;
      at = ++p;
    } else if (c == 'a' || c == 'p' || c == 'A' || c == 'P') {
      if (dp || (s[i + 1] != 'm' && s[i + 1] != 'M')) return XPIC_BADDATETIME;
      if (xisupper((unsigned char)c)) flags |= XPIC_UPPER;
      dp = ++p;
      i += 2;
    } else if (c == ' ' && (strncmp(s + i + 1, "12", 2) == 0 || strncmp(s + i + 1, "24", 2) == 0)) {
      if (s[i + 1] == '1') flags |= XPIC_12HOUR;
      i += 3;
    } else {
      char prev = i > 0 ? s[i - 1] : 0;
      bool after = prev == 'h' || prev == 'm' || prev == 's' || prev == 'M';
      if (!after || xisdigit((unsigned char)s[i + 1]) || nsep == 3) return XPIC_BADDATETIME;
      sepc[nsep] = (uint8_t)c;
      sepp[nsep++] = ++p;
      i++;
    }
    if (p > 7) return XPIC_BADDATETIME;
  }
  memset(pic, 0, 16);
  pic[0] = XPIC_TIME;
  pic[1] = (uint16_t)(h | sec << 4 | sepc[0] << 8);
  pic[2] = (uint16_t)(hp | sp << 4 | sepc[1] << 8);
  pic[3] = (uint16_t)(flags | m << 4 | sepc[2] << 8);
  pic[4] = (uint16_t)(dp | mp << 4 | sepp[0] << 8);
  pic[5] = (uint16_t)(sepp[2] | sepp[1] << 8);
  return 1;
}

bool numeric(int type) { return type == 1 || type == 2 || type == 3 || type == 5 || type == 8; }

}  // namespace

int xparsepic(char* picstr, int type, uint16_t* pic) {
  if (!picstr || !pic) return XPIC_BADTYPE;
  if (numeric(type)) {
    memset(pic, 0, 16);
    return xparse_pic(picstr, type, pic);
  }
  if (type == XPIC_DATE) return xindate(picstr, pic);
  if (type == XPIC_TIME) return xintime(picstr, pic);
  if (type == XPIC_TIMESTAMP) {
    memset(pic, 0, 16);
    pic[0] = XPIC_TIMESTAMP;
    return 1;
  }
  return XPIC_BADTYPE;
}

int xpicsize(const uint16_t* pic) {
  int type = xpic_lo(pic, 0);
  if (type == XPIC_TIMESTAMP) return 27;
  if (type == XPIC_DATE) {
    int d = xpic_n0(pic, 1), m = xpic_n0(pic, 2), y = xpic_n0(pic, 3), w = xpic_n0(pic, 4);
    int sep = (xpic_hi(pic, 2) != 0) + (xpic_hi(pic, 4) != 0) + (xpic_lo(pic, 5) != 0);
    if (d > 3 || m > 4 || (y != 0 && y != 2 && y != 4) || w == 1 || w > 4) return XPIC_BADDATETIME;
    return 1 + (w == 2 ? 2 : w == 3 ? 3 : w == 4 ? 9 : 0) + (y == 2 ? 2 : 4) + (m == 3 ? 3 : m == 4 ? 9 : 2) +
           (d == 3 ? 3 : 2) + sep;
  }
  if (type == XPIC_TIME) {
    if (xpic_n0(pic, 1) > 2 || xpic_n1(pic, 1) > 2 || xpic_n1(pic, 3) > 2) return XPIC_BADDATETIME;
    return 3 + (xpic_n1(pic, 3) ? 3 : 0) + (xpic_n1(pic, 1) ? 3 : 0) + (xpic_lo(pic, 4) & 0xF ? 3 : 0);
  }
  if (!numeric(type)) return XPIC_BADTYPE;
  if (pic[5] & XPIC_EXPONENT) {
    // Sign, alignment, digits, point, "E", exponent sign and digits.
    int comb = xpic_lo(pic, 3), after = xpic_hi(pic, 3);
    return 1 + 2 + comb + 1 + after + 2 + comb;
  }
  int ncur = 0;
  if (xpic_hi(pic, 4)) {
    const int chars[4] = {xpic_hi(pic, 0), xpic_hi(pic, 6), xpic_lo(pic, 6), xpic_hi(pic, 7)};
    ncur = 1;
    while (ncur < 5 && chars[ncur - 1]) ncur++;
  }
  int n = xpic_lo(pic, 1) + xpic_lo(pic, 3) + xpic_lo(pic, 4);
  int glen = xpic_hi(pic, 1);
  if (glen == 0) return XPIC_BADPLACE;
  int groups = glen == 255 || n == 0 ? 0 : (n + glen - 1) / glen - 1;
  return 1 + ncur + n + xpic_lo(pic, 2) + xpic_hi(pic, 3) + 1 + 1 + groups;
}

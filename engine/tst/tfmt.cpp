// The engine's own formatter: the integer, character, string and pointer
// conversions of C, one argument per conversion, no floating point.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

// Upper limit for width and precision; larger values in a format are cut to it.
constexpr int kMaxField = 512;

// Output into a bounded buffer, or character by character to standard output.
struct Sink {
  // Null selects standard output; cap is then not consulted.
  char* buf;
  size_t cap;  // characters that fit before the terminator
  size_t len;

  void put(char c) {
    if (!buf)
      putchar(c);
    else if (len < cap)
      buf[len] = c;
    // Counts characters that did not fit as well, so the caller learns the full length and can
    // detect truncation.
    len++;
  }
  void put(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) put(s[i]);
  }
  void pad(char c, int n) {
    for (int i = 0; i < n; i++) put(c);
  }
};

struct Spec {
  bool left = false, zero = false, plus = false, blank = false, alt = false;
  int width = 0;
  int prec = -1;  // -1: no precision
  int length = 0; // 0 none, 'h' 16-bit, 'l' 64-bit
};

// Only left padding uses padc. Padding on the right is blank, since zeros there would read as part
// of the value.
void put_padded(Sink& out, const Spec& sp, const char* s, size_t n, char padc) {
  int fill = sp.width > static_cast<int>(n) ? sp.width - static_cast<int>(n) : 0;
  if (!sp.left) out.pad(padc, fill);
  out.put(s, n);
  if (sp.left) out.pad(' ', fill);
}

// Takes magnitude and sign apart, so the most negative 64-bit value needs no special case. Digits
// are collected lowest first and written out in reverse.
void put_integer(Sink& out, const Spec& sp, char conv, uint64_t mag, bool neg) {
  char digits[70];
  int nd = 0;
  unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
  const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // Zero with an explicit precision of 0 has no digits.
  if (!(mag == 0 && sp.prec == 0)) {
    do {
      digits[nd++] = set[mag % base];
      mag /= base;
    } while (mag);
  }
  int prec = sp.prec;
  // The '#' flag for octal asks for a leading zero, which is had by raising the precision: 8 gives
  // the digits 10, nd = 2, so precision 3 prints 010. A lone 0 already starts with one.
  if (conv == 'o' && sp.alt && (nd == 0 || digits[nd - 1] != '0')) prec = prec > nd + 1 ? prec : nd + 1;
  int zeros = prec > nd ? prec - nd : 0;

  char prefix[3] = {0, 0, 0};
  if (conv == 'd' || conv == 'i') {
    if (neg)
      prefix[0] = '-';
    else if (sp.plus)
      prefix[0] = '+';
    else if (sp.blank)
      prefix[0] = ' ';
  } else if (conv == 'p' || ((conv == 'x' || conv == 'X') && sp.alt && nd > 0 && !(nd == 1 && digits[0] == '0'))) {
    prefix[0] = '0';
    prefix[1] = conv == 'X' ? 'X' : 'x';
  }
  int npre = static_cast<int>(strlen(prefix));
  int body = npre + zeros + nd;
  int fill = sp.width > body ? sp.width - body : 0;
  // A precision or left alignment overrides the '0' flag.
  bool zero_pad = sp.zero && !sp.left && sp.prec < 0;
  if (!sp.left && !zero_pad) out.pad(' ', fill);
  out.put(prefix, npre);
  // Zero fill goes between prefix and digits, while blank fill goes before the prefix: -5 with
  // %05d has a body of 2 and a fill of 3, giving -0005.
  if (zero_pad) out.pad('0', fill);
  out.pad('0', zeros);
  while (nd > 0) out.put(digits[--nd]);
  if (sp.left) out.pad(' ', fill);
}

size_t format(Sink& out, const char* fmt, va_list ap) {
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      out.put(*p++);
      continue;
    }
    p++;
    Spec sp;
    for (;; p++) {
      if (*p == '-') sp.left = true;
      else if (*p == '0') sp.zero = true;
      else if (*p == '+') sp.plus = true;
      else if (*p == ' ') sp.blank = true;
      else if (*p == '#') sp.alt = true;
      else break;
    }
    if (*p == '*') {
      int w = va_arg(ap, int);
      sp.width = w < 0 ? 0 : w;
      p++;
    } else {
      while (isdigit(static_cast<unsigned char>(*p))) {
        // Further digits are skipped once the value passes the limit, so it cannot exceed 5129 and
        // a long digit run cannot overflow the int.
        if (sp.width <= kMaxField) sp.width = sp.width * 10 + (*p - '0');
        p++;
      }
    }
    if (*p == '.') {
      p++;
      sp.prec = 0;
      if (*p == '*') {
        int pr = va_arg(ap, int);
        sp.prec = pr < 0 ? 0 : pr;
        p++;
      } else {
        while (isdigit(static_cast<unsigned char>(*p))) {
          if (sp.prec <= kMaxField) sp.prec = sp.prec * 10 + (*p - '0');
          p++;
        }
      }
    }
    if (sp.width > kMaxField) sp.width = kMaxField;
    if (sp.prec > kMaxField) sp.prec = kMaxField;
    while (*p == 'h' || *p == 'l') sp.length = *p++;
    char conv = *p;
    if (conv == 0) break;  // the format ends inside a conversion
    p++;
    switch (conv) {
      case 'd':
      case 'i': {
        // Variadic arguments narrower than int arrive as int, so the 16-bit case reads an int and
        // then narrows it: 65535 with %hd prints -1.
        int64_t v = sp.length == 'l' ? va_arg(ap, int64_t)
                    : sp.length == 'h' ? static_cast<int16_t>(va_arg(ap, int))
                                       : va_arg(ap, int);
        // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose
        // magnitude no int64_t can hold.
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        put_integer(out, sp, conv, mag, v < 0);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v = sp.length == 'l' ? va_arg(ap, uint64_t)
                     : sp.length == 'h' ? static_cast<uint16_t>(va_arg(ap, unsigned))
                                        : va_arg(ap, unsigned);
        put_integer(out, sp, conv, v, false);
        break;
      }
      case 'p': {
        const void* v = va_arg(ap, const void*);
        if (!v) {
          // The marker is text, so it is padded with blanks even when the '0' flag is given.
          put_padded(out, sp, "(nil)", 5, ' ');
        } else {
          Spec ps = sp;
          ps.alt = true;
          put_integer(out, ps, 'p', reinterpret_cast<uintptr_t>(v), false);
        }
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(ap, int));
        put_padded(out, sp, &c, 1, sp.zero ? '0' : ' ');
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        // A null string prints a marker, or nothing at all when the precision is 0 to 5.
        if (!s) s = (sp.prec >= 0 && sp.prec < 6) ? "" : "(nil)";
        // With a precision the scan stops at that many bytes, so the string need not be terminated
        // within them.
        size_t n = sp.prec >= 0 ? strnlen(s, static_cast<size_t>(sp.prec)) : strlen(s);
        put_padded(out, sp, s, n, sp.zero && !sp.left ? '0' : ' ');
        break;
      }
      case '%':
        out.put('%');
        break;
      // These conversions are known but refused, and their arguments are not read.
      case 'A':
      case 'E':
      case 'G':
      case 'a':
      case 'e':
      case 'f':
      case 'g':
      case 'n':
        cor::error("do_print(): unsupported conversion: '%c'\n", conv);
      default:
        cor::error("do_print(): unrecognized conversion: '%c'\n", conv);
    }
  }
  return out.len;
}

}  // namespace

// cap includes the terminator, and the result is the untruncated length. Ten characters into cap 8
// store seven and a terminator, and return 10. With a null buf the text goes to standard output.
size_t do_print_bounded(char* buf, size_t cap, const char* fmt, va_list ap) {
  Sink out{buf, cap ? cap - 1 : 0, 0};
  size_t n = format(out, fmt, ap);
  if (buf && cap) buf[n < cap ? n : cap - 1] = 0;
  return n;
}

// An installed tst_support.vsprintf replaces the formatter entirely. Otherwise buf must have room
// for TST_LINE bytes, as no size is passed in.
int cor_vsprintf(char* buf, const char* fmt, va_list ap) {
  if (tst_support.vsprintf) return tst_support.vsprintf(buf, fmt, ap);
  size_t n = do_print_bounded(buf, TST_LINE, fmt, ap);
  // The output was already cut to fit the buffer; text longer than that is reported as an error
  // instead of being returned shortened.
  if (n > TST_LINE - 1) cor::error("do_print(): internal buffer overflow: %u\n", static_cast<unsigned>(n));
  return static_cast<int>(n);
}

int cor_sprintf(char* buf, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = cor_vsprintf(buf, fmt, ap);
  va_end(ap);
  return n;
}

// Straight to standard output, no buffer.
int tst_vprint_stdout(const char* fmt, va_list ap) {
  Sink out{nullptr, 0, 0};
  return static_cast<int>(format(out, fmt, ap));
}

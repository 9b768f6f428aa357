// The message formatter: the format is parsed into segments, the arguments
// are read in index order by the kind each index got first, every segment
// is measured, and the result is allocated once and handed to a string
// object without copying.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "explorer/kernel/xstring/xstring.h"

namespace {

// Also the size of the kind and value arrays, so valid argument indexes are 0 to 15.
constexpr int kMaxArguments = 16;
// Widths beyond this are taken as this: a format is no way to ask for memory.
constexpr int kMaxWidth = 1 << 16;

enum Flag : unsigned { kBlank = 1, kHash = 2, kPlus = 4, kMinus = 8, kZero = 16 };
// For s and S, Short means 8-bit text and the other sizes mean wide text. For integers, Long is
// treated like None.
enum class Size { None, Short, Long, Wide64 };
// Says how an argument is taken from the va_list. kUnused must stay 0, because the zeroed array of
// kinds relies on it.
enum Kind : uint8_t { kUnused = 0, kInt32 = 1, kInt64 = 2, kPointer = 4 };

// Either a text run, which uses only start and length, or a conversion, which uses the fields
// after them.
struct Segment {
  bool conversion = false;
  size_t start = 0, length = 0;  // a text segment's range in the format
  char16_t letter = 0;
  unsigned flags = 0;
  int width = 0;
  Size size = Size::None;
  int argument = 0;
  std::u16string out;  // a conversion's text before padding
};

bool isLetter(char16_t c) {
  static const char16_t letters[] = u"@CEGSXcdefginopsux";
  for (const char16_t* p = letters; *p != 0; ++p)
    if (*p == c) return true;
  return false;
}
bool isInteger(char16_t c) {
  return c == u'd' || c == u'i' || c == u'u' || c == u'o' || c == u'x' || c == u'X';
}

// Reads digits at *i (at most kMaxWidth); the position moves past them.
int digits(const char16_t* f, size_t n, size_t* i) {
  long long v = 0;
  while (*i < n && f[*i] >= u'0' && f[*i] <= u'9') {
    // Once past the limit the value stops growing, so no run of digits can overflow it, but the
    // remaining digits are still consumed.
    if (v <= kMaxWidth) v = v * 10 + (f[*i] - u'0');
    ++*i;
  }
  // One above the limit marks a number that is too large: as a width it is cut to kMaxWidth, as an
  // index it fails the argument limit.
  return static_cast<int>(v > kMaxWidth ? kMaxWidth + 1 : v);
}

// False when the format addresses an argument beyond kMaxArguments.
bool parse(const char16_t* f, size_t n, std::vector<Segment>* segments, Kind kinds[kMaxArguments],
           int* argumentCount) {
  int conversions = 0;
  // Start of the text not yet stored as a segment; it moves on whenever a percent sign has been
  // dealt with.
  size_t text = 0;
  auto flushText = [&](size_t end) {
    if (end > text) {
      Segment s;
      s.start = text;
      s.length = end - text;
      segments->push_back(std::move(s));
    }
  };
  size_t i = 0;
  while (i < n) {
    if (f[i] != u'%') {
      ++i;
      continue;
    }
    if (i + 1 < n && f[i + 1] == u'%') {
      // In 100%% the segment covers the first four characters, and scanning goes on behind the
      // second percent sign.
      flushText(i + 1);  // the first percent sign stays as text
      i += 2;
      text = i;
      continue;
    }
    flushText(i);
    Segment s;
    s.conversion = true;
    size_t j = i + 1;
    int index = -1;
    if (j < n && f[j] == u'!') {
      size_t k = j + 1;
      int number = digits(f, n, &k);
      // A second number after a comma is read and dropped: !0,3! means argument 0.
      if (k < n && f[k] == u',') {
        ++k;
        digits(f, n, &k);
      }
      // The closing mark counts only if something stands between the two marks, so !! gives no
      // index.
      if (k < n && f[k] == u'!' && k > j + 1) {
        index = number;
        j = k + 1;
      } else {
        j = k;  // no closing mark: no index
      }
    }
    for (; j < n; ++j) {
      char16_t c = f[j];
      if (c == u' ') s.flags |= kBlank;
      else if (c == u'#') s.flags |= kHash;
      else if (c == u'+') s.flags |= kPlus;
      else if (c == u'-') s.flags |= kMinus;
      else if (c == u'0') s.flags |= kZero;
      else break;
    }
    // A leading 0 has already been taken as a flag, so a width starts with 1 to 9: 05 is the zero
    // flag and width 5.
    if (j < n && f[j] >= u'1' && f[j] <= u'9') s.width = digits(f, n, &j);
    if (s.width > kMaxWidth) s.width = kMaxWidth;
    if (j < n && f[j] == u'h') {
      s.size = Size::Short;
      ++j;
    } else if (j < n && (f[j] == u'l' || f[j] == u'L')) {
      s.size = Size::Long;
      ++j;
    } else if (j + 2 < n && f[j] == u'I' && f[j + 1] == u'6' && f[j + 2] == u'4') {
      s.size = Size::Wide64;
      j += 3;
    }
    while (j < n && !isLetter(f[j])) ++j;
    if (j >= n) {  // no conversion letter: the rest prints nothing
      // With both positions at the end, the final flush adds nothing, so ab%5 gives ab.
      text = i = n;
      break;
    }
    s.letter = f[j];
    // Indexed conversions advance the count too, so one without an index takes the argument at its
    // own position among all conversions.
    s.argument = index >= 0 ? index : conversions;
    ++conversions;
    // Must come before the arrays are indexed; this check keeps the index inside them.
    if (s.argument >= kMaxArguments) return false;
    Kind k = isInteger(s.letter) && s.size == Size::Wide64                      ? kInt64
             : (s.letter == u's' || s.letter == u'S' || s.letter == u'@') ? kPointer
                                                                          : kInt32;
    // A va_list is read only once, so the first conversion that names an argument fixes how it is
    // read.
    if (kinds[s.argument] == kUnused) kinds[s.argument] = k;
    // One above the highest index used, so arguments that no conversion names are counted as well.
    if (s.argument + 1 > *argumentCount) *argumentCount = s.argument + 1;
    segments->push_back(std::move(s));
    i = j + 1;
    text = i;
  }
  flushText(n);
  return true;
}

// Holds no tag of its own; the matching entry in the kinds array tells which member was filled.
union Argument {
  int i32;
  int64_t i64;
  void* p;
};

std::u16string number(const Segment& s, const Argument& a, Kind kind) {
  std::u16string body;
  uint64_t magnitude;
  int base = 10;
  bool upper = false;
  if (s.letter == u'd' || s.letter == u'i') {
    int64_t v = kind == kInt64 ? a.i64 : s.size == Size::Short ? static_cast<int16_t>(a.i32) : a.i32;
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in the
    // signed type.
    magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (v < 0) body = u"-";
    else if (s.flags & kPlus) body = u"+";
  } else {
    magnitude = kind == kInt64             ? static_cast<uint64_t>(a.i64)
                : s.size == Size::Short ? static_cast<uint16_t>(a.i32)
                                        : static_cast<uint32_t>(a.i32);
    if (s.letter == u'o') base = 8;
    if (s.letter == u'x' || s.letter == u'X') base = 16;
    upper = s.letter == u'X';
    // The prefix stays lower case for X as well: 255 gives 0xFF.
    if (s.flags & kHash) body = base == 8 ? u"0" : base == 16 ? u"0x" : u"";
  }
  // The longest case is a 64-bit value in octal, 22 digits; sign and prefix go straight into body.
  char16_t buf[24];
  int n = 0;
  // The loop runs at least once so that zero prints a digit. The digits come out last first and
  // are turned round afterwards.
  do {
    int d = static_cast<int>(magnitude % base);
    buf[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : (upper ? u'A' : u'a') + d - 10);
    magnitude /= base;
  } while (magnitude != 0);
  while (n > 0) body += buf[--n];
  return body;
}

std::u16string objectText(IUnknown* object) {
  if (object == nullptr) return u"{null}";
  // The string interface is tried before automation, so a string object gives its text without an
  // Invoke.
  ComPtr<IXString> x;
  if (SUCCEEDED(object->QueryInterface(IID_IXString, x.outVoid())) && x) {
    BSTR b = nullptr;
    if (SUCCEEDED(x->GetBStringDup(&b))) {
      // SysStringLen of a null BSTR is 0, so null gives empty text; passing the length also keeps
      // embedded zeros.
      std::u16string text(b != nullptr ? b : u"", SysStringLen(b));
      SysFreeString(b);
      return text;
    }
    return u"{object}";
  }
  ComPtr<IDispatch> d;
  std::u16string text;
  if (SUCCEEDED(object->QueryInterface(IID_IDispatch, d.outVoid())) && d && XStringObjectText(d.get(), &text))
    return text;
  return u"{object}";
}

void convert(Segment& s, const Argument& a, Kind kind) {
  switch (s.letter) {
    case u's':
    case u'S':
      // Null is tested before the size, so it prints the same for 8-bit and wide strings.
      if (a.p == nullptr) s.out = u"(null)";
      else if (s.size == Size::Short) s.out = AfxUtf16FromUtf8(static_cast<const char*>(a.p));
      else s.out = static_cast<const char16_t*>(a.p);
      break;
    case u'@': s.out = objectText(static_cast<IUnknown*>(a.p)); break;
    case u'd':
    case u'i':
    case u'u':
    case u'o':
    case u'x':
    case u'X': s.out = number(s, a, kind); break;
    default: break;  // C E G c e f g n p print nothing
  }
}

}  // namespace

IXString* XStringFormatV(const OLECHAR* format, va_list args) {
  if (format == nullptr) format = u"";
  size_t n = 0;
  while (format[n] != 0) ++n;
  // Growing the vector and the strings can throw; callers get null instead of an exception.
  try {
    std::vector<Segment> segments;
    Kind kinds[kMaxArguments] = {};
    int count = 0;
    if (!parse(format, n, &segments, kinds, &count)) return nullptr;
    Argument values[kMaxArguments] = {};
    // A va_list runs only forward, so arguments are read by index and not in the order of the
    // format; that is how %!1!s %!0!s can swap two strings. An index that no conversion names is
    // read as an int.
    for (int k = 0; k < count; ++k) {
      if (kinds[k] == kInt64) values[k].i64 = va_arg(args, int64_t);
      else if (kinds[k] == kPointer) values[k].p = va_arg(args, void*);
      else values[k].i32 = va_arg(args, int);
    }
    size_t total = 0;
    for (Segment& s : segments) {
      if (!s.conversion) {
        total += s.length;
        continue;
      }
      // The converted text stays in the segment, so the pass that writes uses exactly what was
      // measured here.
      convert(s, values[s.argument], kinds[s.argument]);
      total += std::max(s.out.size(), static_cast<size_t>(s.width));
    }
    // Both passes must count alike, as the buffer holds just the measured total and the
    // terminator.
    auto* buf = static_cast<OLECHAR*>(malloc((total + 1) * sizeof(OLECHAR)));
    if (buf == nullptr) return nullptr;
    OLECHAR* at = buf;
    for (const Segment& s : segments) {
      if (!s.conversion) {
        memcpy(at, format + s.start, s.length * sizeof(OLECHAR));
        at += s.length;
        continue;
      }
      size_t pad = s.out.size() < static_cast<size_t>(s.width) ? s.width - s.out.size() : 0;
      // Minus overrides zero: padding on the left may be zeros, padding on the right is blanks.
      if (!(s.flags & kMinus))
        for (size_t k = 0; k < pad; ++k) *at++ = (s.flags & kZero) ? u'0' : u' ';
      if (!s.out.empty()) memcpy(at, s.out.data(), s.out.size() * sizeof(OLECHAR));
      at += s.out.size();
      if (s.flags & kMinus)
        for (size_t k = 0; k < pad; ++k) *at++ = u' ';
    }
    *at = 0;
    // The buffer now belongs to the string object, so it is not freed here.
    return NewXStringEx(buf, false, true, false);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

IXString* XStringFormat(const OLECHAR* format, ...) {
  va_list args;
  va_start(args, format);
  IXString* out = XStringFormatV(format, args);
  va_end(args);
  return out;
}

IXString* XStringFormatX(IXString* format, ...) {
  LPOLESTR text = nullptr;
  // A null format object leaves text null, which formats as empty. Otherwise the text is borrowed,
  // so the caller must keep the format object alive during the call.
  if (format != nullptr && FAILED(format->GetUnicodeString(&text))) return nullptr;
  va_list args;
  va_start(args, format);
  IXString* out = XStringFormatV(text, args);
  va_end(args);
  return out;
}

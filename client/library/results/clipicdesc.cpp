// Picture descriptors: the compact form of a session's date and time pictures
// that the server keeps, the status block of a picture change and the picture
// lines of the login request.
#include <cstring>
#include <string>

#include "client/library/clisupport.h"

namespace {

// Position 0 means the picture lacks this element; numbering starts at 1, and Positions::place
// drops position 0.
struct Element {
  int32_t width = 0;
  int32_t position = 0;
};
struct Separator {
  int32_t character = 0;
  int32_t position = 0;
};

// The elements and the first three separators of a picture, numbered in the
// order they appear. Elements are the letters `letters` names; whatever
// follows an element is a separator, and whatever follows a separator is
// skipped. Positions stop at 15, the most a descriptor holds.
class Walk {
 public:
  Separator separator[3];
  // The next free position: 1 to 15 while there is room, 16 once the walk is full.
  int32_t next = 1;

  bool full() const { return next > 15; }
  void element(Element* e, int32_t width) {
    if (full()) return;
    *e = Element{width, next++};
    afterElement_ = true;
  }
  // Only the first character after an element counts. In "dd.mm.yyyy" the day gets position 1, the
  // first dot 2, the month 3, the second dot 4 and the year 5.
  void other(char c) {
    if (!afterElement_ || full()) return;
    afterElement_ = false;
    // A fourth separator still uses up a position though its character is not kept, so elements
    // after it keep their true order.
    if (separators_ < 3) separator[separators_++] = Separator{static_cast<unsigned char>(c), next};
    ++next;
  }

 private:
  // Starts false, so separators ahead of the first element are skipped and take no position.
  bool afterElement_ = false;
  int32_t separators_ = 0;
};

// Length of the run of a or b at p. The ending NUL stops it, since the callers pass letters.
int32_t run(const char* p, char a, char b) {
  int32_t n = 0;
  while (p[n] == a || p[n] == b) ++n;
  return n;
}

// Keeps the low 16 bits as they are, so a separator character of 0x80 or more may make the slot
// negative; bits() undoes this.
int16_t slot(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }
int32_t bits(int16_t slot, int32_t shift, int32_t mask) {
  // Going through uint16_t makes the shift bring in zeros; a negative slot would otherwise spread
  // its sign into the result.
  return (static_cast<uint16_t>(slot) >> shift) & mask;
}

// What each of the positions 1 to 15 of a descriptor holds.
class Positions {
 public:
  void place(int32_t position, const std::string& text) {
    // Callers take positions from four-bit fields, so 15 is the highest index and at_[0] stays
    // unused. A second text for the same position replaces the first.
    if (position > 0) at_[position] = text;
  }
  // A separator: its position and the slot bits 8-15 that hold its character.
  void separator(int32_t position, int16_t characterSlot) {
    place(position, std::string(1, static_cast<char>(bits(characterSlot, 8, 255))));
  }
  std::string text() const {
    std::string out;
    for (int32_t i = 1; i <= 15; ++i) out += at_[i];
    return out;
  }

 private:
  std::string at_[16];
};

void put32(uint8_t* block, int32_t offset, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  // Written byte by byte, lowest first, so the layout does not depend on the host's byte order or
  // on the alignment of the offset.
  for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Eight 16-bit slots, low byte first, 16 bytes in all; a null descriptor is written as zeros.
void putDescriptor(uint8_t* block, int32_t offset, const CliPictureDescriptor* d) {
  for (int i = 0; i < 8; ++i) {
    auto v = static_cast<uint16_t>(d ? d->slot[i] : 0);
    block[offset + 2 * i] = static_cast<uint8_t>(v);
    block[offset + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace

// With a null picture the result is still a defined descriptor: slot 0 holds 4 and all the others
// are zero.
void CliDateDescriptorBuild(CliPictureDescriptor* out, const CliDatePicture* picture) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->slot[0] = 4;
  if (!picture) return;
  Element day, month, year, weekday;
  Walk walk;
  for (const char* p = picture->picture; *p;) {
    char c = *p;
    int32_t n = 1;
    if (c == 'd') {
      n = run(p, 'd', 'd') > 3 ? 3 : run(p, 'd', 'd');
      walk.element(&day, n);
    } else if ((c == 'w' || c == 'W') && run(p, 'w', 'W') >= 2) {
      // A single w does not get here; it goes to walk.other like any other character. The capped
      // run length serves both as the width and as the number of characters to step over.
      n = run(p, 'w', 'W') > 4 ? 4 : run(p, 'w', 'W');
      walk.element(&weekday, n);
    } else if (c == 'm' || c == 'M') {
      n = run(p, 'm', 'M') > 4 ? 4 : run(p, 'm', 'M');
      walk.element(&month, n);
    } else if (c == 'y') {
      int32_t r = run(p, 'y', 'y');
      n = r >= 4 ? 4 : r >= 2 ? 2 : 1;
      walk.element(&year, n);
    } else {
      walk.other(c);
    }
    p += n;
  }
  const Separator* s = walk.separator;
  // Each slot packs a width in bits 0-3, a position in bits 4-7 and half of a separator in bits
  // 8-15. For "dd.mm.yyyy" slot 1 is 2 | 1 << 4 | 0x2E << 8 = 0x2E12, and slot 2 is 2 | 3 << 4 | 2
  // << 8 = 0x0232.
  out->slot[1] = slot(day.width | day.position << 4 | s[0].character << 8);
  out->slot[2] = slot(month.width | month.position << 4 | s[0].position << 8);
  out->slot[3] = slot(year.width | year.position << 4 | s[1].character << 8);
  out->slot[4] = slot(weekday.width | weekday.position << 4 | s[1].position << 8);
  out->slot[5] = slot(s[2].position | s[2].character << 8);
}

// Same walk as for dates, but widths end at 2 and slot 0 holds 7. The field layout differs too, so
// a time descriptor must be read by CliTimeDescriptorText, not by its date counterpart.
void CliTimeDescriptorBuild(CliPictureDescriptor* out, const CliTimePicture* picture) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->slot[0] = 7;
  if (!picture) return;
  Element hour, minute, second, designator;
  bool twelve = false, upper = false;
  Walk walk;
  for (const char* p = picture->picture; *p;) {
    char c = *p;
    int32_t n = 1;
    if (c == 'h' || c == 'H') {
      n = run(p, c, c) >= 2 ? 2 : 1;
      // One lower-case h is enough to select the 12-hour form, and a later H does not take it
      // back.
      twelve = twelve || c == 'h';
      walk.element(&hour, n);
    } else if (c == 'm' || c == 's') {
      // Only lower-case m and s are elements here; a capital M or S is handled as a separator,
      // unlike the month in a date picture.
      n = run(p, c, c) >= 2 ? 2 : 1;
      walk.element(c == 'm' ? &minute : &second, n);
    } else if (c == 't' || c == 'T') {
      n = run(p, c, c) >= 2 ? 2 : 1;
      upper = c == 'T';
      walk.element(&designator, n);
    } else {
      walk.other(c);
    }
    p += n;
  }
  const Separator* s = walk.separator;
  out->slot[1] = slot(hour.width | second.width << 4 | s[0].character << 8);
  out->slot[2] = slot(hour.position | second.position << 4 | s[1].character << 8);
  // Three fields share the low byte: the minute width from bit 4, the 12-hour flag in bit 2 and
  // the upper-case designator in bit 0. "hh:mm:ss" gives 2 << 4 | 4 = 0x24, as there is no third
  // separator.
  out->slot[3] = slot(minute.width << 4 | (twelve ? 4 : 0) | (upper ? 1 : 0) | s[2].character << 8);
  out->slot[4] = slot(designator.position | minute.position << 4 | s[0].position << 8);
  out->slot[5] = slot(s[2].position | s[1].position << 8);
}

// Rebuilds a picture from the descriptor alone, so the spelling is normalised: months come out in
// lower case and a one-digit year as "yyyy". No size is passed, so out must have room for the
// whole text and its NUL.
void CliDateDescriptorText(char* out, const CliPictureDescriptor* d) {
  if (!out) return;
  out[0] = '\0';
  if (!d) return;
  Positions at;
  int32_t dayWidth = bits(d->slot[1], 0, 15), monthWidth = bits(d->slot[2], 0, 15);
  int32_t yearWidth = bits(d->slot[3], 0, 15), weekWidth = bits(d->slot[4], 0, 15);
  // The fallback "dd" does no harm when the day is absent, because its position is then 0 and
  // place ignores it.
  at.place(bits(d->slot[1], 4, 15), dayWidth == 1 ? "d" : dayWidth == 3 ? "ddd" : "dd");
  at.place(bits(d->slot[2], 4, 15), std::string(static_cast<size_t>(monthWidth), 'm'));
  at.place(bits(d->slot[3], 4, 15), yearWidth == 2 ? "yy" : "yyyy");
  at.place(bits(d->slot[4], 4, 15), std::string(static_cast<size_t>(weekWidth), 'w'));
  at.separator(bits(d->slot[2], 8, 15), d->slot[1]);
  at.separator(bits(d->slot[4], 8, 15), d->slot[3]);
  // The third separator has both its position and its character in slot 5; the first two are split
  // over two slots.
  at.separator(bits(d->slot[5], 0, 15), d->slot[5]);
  std::string text = at.text();
  std::memcpy(out, text.c_str(), text.size() + 1);
}

void CliTimeDescriptorText(char* out, const CliPictureDescriptor* d) {
  if (!out) return;
  out[0] = '\0';
  if (!d) return;
  Positions at;
  at.place(bits(d->slot[2], 0, 15), bits(d->slot[1], 0, 15) == 1 ? "h" : "hh");
  // The mask is 3 because bit 6 and above are not part of a width, which is at most 2.
  at.place(bits(d->slot[4], 4, 15), bits(d->slot[3], 4, 3) == 1 ? "m" : "mm");
  at.place(bits(d->slot[2], 4, 15), bits(d->slot[1], 4, 3) == 1 ? "s" : "ss");
  at.place(bits(d->slot[4], 0, 15), bits(d->slot[3], 0, 1) ? "AM" : "am");
  at.separator(bits(d->slot[4], 8, 15), d->slot[1]);
  at.separator(bits(d->slot[5], 8, 15), d->slot[2]);
  at.separator(bits(d->slot[5], 0, 15), d->slot[3]);
  // The hour form is written out as a suffix, so "hh:mm:ss" comes back as "hh:mm:ss 12" and
  // "HH:mm:ss" as "hh:mm:ss 24".
  std::string text = at.text() + (bits(d->slot[3], 2, 1) ? " 12" : " 24");
  std::memcpy(out, text.c_str(), text.size() + 1);
}

// The caller must supply at least kCliStatusBlockSize bytes. Clearing comes first because it would
// wipe any field written before it, and all bytes not set below stay zero.
void CliStatusBlockFill(uint8_t* block, int32_t timezone, const CliPictureDescriptor* date,
                        const CliPictureDescriptor* time) {
  if (!block) return;
  std::memset(block, 0, kCliStatusBlockSize);
  put32(block, 0, 1);                      // statflg
  put32(block, 24, 2);                     // precision
  put32(block, 300, 2);                    // ilevel
  put32(block, 312, kCliStatusBlockSize);  // size
  put32(block, 324, 0);                    // compatflg
  put32(block, 328, 4);                    // defdate
  put32(block, 332, 4);                    // deftime
  put32(block, 592, timezone);
  putDescriptor(block, 596, date);  // p_date
  putDescriptor(block, 612, time);  // p_time
}

// On failure out is left empty and *message points to a literal that must not be freed; on success
// *message is null. The pictures are checked in the order date, time, decimal, and the first bad
// one decides the message.
int32_t CliLoginPictureText(char* out, const char* datePicture, const char* timePicture,
                            const char* decimalPicture, const char** message) {
  if (message) *message = nullptr;
  if (out) out[0] = '\0';
  auto fail = [&](const char* text) {
    if (message) *message = text;
    return -10000;
  };
  CliDatePicture date;
  if (CliDatePictureFromText(&date, datePicture) < 0) return fail("Invalid date picture");
  CliTimePicture time;
  if (CliTimePictureFromText(&time, timePicture) < 0) return fail("Invalid time picture");
  CliDecimalPicture decimal;
  // The decimal picture is only checked; nothing of it enters the text below.
  if (CliDecimalPictureFromText(&decimal, decimalPicture) < 0)
    return fail("Invalid decimal picture");
  CliPictureDescriptor d;
  char dateText[kCliPictureSize], timeText[kCliPictureSize];
  CliDateDescriptorBuild(&d, &date);
  CliDateDescriptorText(dateText, &d);
  // The one descriptor can be reused because the date text is already made and the build clears
  // all slots first.
  CliTimeDescriptorBuild(&d, &time);
  CliTimeDescriptorText(timeText, &d);
  // For "dd.mm.yyyy" and "hh:mm:ss" this is the date line, the line "hh:mm:ss 12" and two empty
  // lines.
  std::string text = std::string(dateText) + "\n" + timeText + "\n\n\n";
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

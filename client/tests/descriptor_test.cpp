#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/library/clisupport.h"

namespace {

CliPictureDescriptor dateDescriptor(const char* picture) {
  CliDatePicture p;
  EXPECT_GE(CliDatePictureSet(&p, picture), 0) << picture;
  CliPictureDescriptor d;
  CliDateDescriptorBuild(&d, &p);
  return d;
}

CliPictureDescriptor timeDescriptor(const char* picture) {
  CliTimePicture p;
  EXPECT_GE(CliTimePictureSet(&p, picture), 0) << picture;
  CliPictureDescriptor d;
  CliTimeDescriptorBuild(&d, &p);
  return d;
}

std::vector<uint16_t> slots(const CliPictureDescriptor& d) {
  return std::vector<uint16_t>(d.slot, d.slot + 8);
}

TEST(PictureDescriptor, DateSlotsAndText) {
  EXPECT_EQ(slots(dateDescriptor("dd.mm.yyyy")),
            (std::vector<uint16_t>{4, 0x2E12, 0x0232, 0x2E54, 0x0400, 0, 0, 0}));
  struct Case {
    const char* picture;
    const char* text;
  } cases[] = {
      {"dd.mm.yyyy", "dd.mm.yyyy"},
      {"yyyy-mm-dd", "yyyy-mm-dd"},
      {"m/d/yyyy", "m/d/yyyy"},
      {"ddd yyyy", "ddd yyyy"},
      {"wwww, d mmmm yyyy", "wwww,d mmmm yyyy"},  // the blank after a separator is lost
      {"WWW dd MMM yy", "www dd mmm yy"},
      {"dd'mm'yy", "dd'mm'yy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    CliPictureDescriptor d = dateDescriptor(c.picture);
    char text[kCliPictureSize];
    CliDateDescriptorText(text, &d);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(slots(dateDescriptor(text)), slots(d));  // the text stands for the same picture
  }
  CliPictureDescriptor none;
  CliDateDescriptorBuild(&none, nullptr);
  EXPECT_EQ(slots(none), (std::vector<uint16_t>{4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PictureDescriptor, TimeSlotsAndText) {
  EXPECT_EQ(slots(timeDescriptor("hh:mm am")),
            (std::vector<uint16_t>{7, 0x3A02, 0x2001, 0x0024, 0x0235, 0x0400, 0, 0}));
  struct Case {
    const char* picture;
    const char* text;
    bool readsBack;
  } cases[] = {
      {"hh:mm am", "hh:mm am 12", true},
      {"iso", "hh:mm:ss 24", true},
      // A designator alone keeps the 24-hour clock, but its text says "AM",
      // which selects the 12-hour clock when read as a picture.
      {"hh:mm:ss TT", "hh:mm:ss AM 24", false},
      {"h.m.s AM", "h.m.s AM 12", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    CliPictureDescriptor d = timeDescriptor(c.picture);
    char text[kCliPictureSize];
    CliTimeDescriptorText(text, &d);
    EXPECT_STREQ(text, c.text);
    if (c.readsBack) {
      EXPECT_EQ(slots(timeDescriptor(text)), slots(d));
    }
  }
}

TEST(PictureDescriptor, LoginPictureText) {
  char date[2048], time[256], decimal[256], out[256];
  CliDatePictureText(date, nullptr);
  CliTimePictureText(time, nullptr);
  CliDecimalPictureText(decimal, nullptr);
  const char* message = "junk";
  ASSERT_EQ(CliLoginPictureText(out, date, time, decimal, &message), 0);
  EXPECT_EQ(std::string(out), "yyyy-mm-dd\nhh:mm:ss 24\n\n\n");
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(CliLoginPictureText(out, "DatePicture='dd!mm';", time, decimal, &message), -10000);
  EXPECT_STREQ(message, "Invalid date picture");
  EXPECT_EQ(CliLoginPictureText(out, date, "TimePicture='HH!mm';", decimal, &message), -10000);
  EXPECT_STREQ(message, "Invalid time picture");
}

TEST(PictureDescriptor, StatusBlock) {
  CliPictureDescriptor date = dateDescriptor("dd.mm.yyyy"), time = timeDescriptor("hh:mm am");
  uint8_t block[kCliStatusBlockSize];
  std::memset(block, 0xAA, sizeof block);
  CliStatusBlockFill(block, -300, &date, &time);
  std::vector<uint8_t> expected(kCliStatusBlockSize, 0);
  auto at = [&](size_t offset, std::vector<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<long>(offset));
  };
  at(0, {1});             // statflg
  at(24, {2});            // precision
  at(300, {2});           // ilevel
  at(312, {0x00, 0x03});  // size 768
  at(328, {4});           // defdate
  at(332, {4});           // deftime
  at(592, {0xD4, 0xFE, 0xFF, 0xFF});
  at(596, {0x04, 0x00, 0x12, 0x2E, 0x32, 0x02, 0x54, 0x2E, 0x00, 0x04});
  at(612, {0x07, 0x00, 0x02, 0x3A, 0x01, 0x20, 0x24, 0x00, 0x35, 0x02, 0x00, 0x04});
  EXPECT_EQ(std::vector<uint8_t>(block, block + sizeof block), expected);
}

}  // namespace

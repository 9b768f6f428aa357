// Changing a session's pictures after login: checked first, told to the
// server through STATUS, stored in the session only once the server agreed.
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/library/session/clisession.h"

namespace {

// A null pointer and "" both mean that this picture stays as it is, so one call can change a
// single picture.
bool given(const char* text) { return text && text[0]; }

struct Pictures {
  CliDatePicture date;
  CliTimePicture time;
  CliDecimalPicture decimal;
};

// STATUS with the status block of these pictures; the server's refusal as
// the picture change reports it.
int32_t sendStatus(engapica* ca, CliSession* session, const CliDatePicture* date, const CliTimePicture* time) {
  CliPictureDescriptor dateDescriptor;
  CliPictureDescriptor timeDescriptor;
  CliDateDescriptorBuild(&dateDescriptor, date);
  CliTimeDescriptorBuild(&timeDescriptor, time);
  // The block lives on this stack frame, and q.Data1 points into it, so the pointer must not be
  // used after this function returns.
  uint8_t block[kCliStatusBlockSize];
  CliStatusBlockFill(block, session->Timezone, &dateDescriptor, &timeDescriptor);
  CliQueryValues q{};
  q.Command = EngApiStatusCmd;
  q.Data1 = block;
  q.cbData1 = sizeof block;
  int32_t rc = CliRequest(ca, session, nullptr, &q);
  // These three codes reach the caller unchanged and without a message set here; every other
  // negative code becomes -10000 with "Invalid picture".
  if (rc >= 0 || rc == -10107 || rc == -10103 || rc == -10002) return rc;
  CliSessionMessageSet(ca, "Invalid picture");
  return -10000;
}

}  // namespace

// Sends the pictures the session already holds; nothing is written back to the session's pictures
// here.
int32_t CliPictureStatusSend(engapica* ca, CliSession* session) {
  return sendStatus(ca, session, &session->stDatePicture, &session->stTimePicture);
}

int32_t CliPictureChange(engapica* ca, CliSession* session, const char* date, const char* time,
                         const char* decimal) {
  if (!CliObjectTableIsEmpty(session->statements)) {
    CliSessionMessageSet(ca, "Cannot change picture while one or more statements exist");
    return -10000;
  }
  // Parsing works on copies, so a bad third text or a refusal from the server leaves all three
  // session pictures as they were.
  auto next = std::make_unique<Pictures>();
  next->date = session->stDatePicture;
  next->time = session->stTimePicture;
  next->decimal = session->stDecimalPicture;
  if (given(date) && CliDatePictureFromText(&next->date, date) < 0) {
    CliSessionMessageSet(ca, "Invalid date picture");
    return -10000;
  }
  if (given(time) && CliTimePictureFromText(&next->time, time) < 0) {
    CliSessionMessageSet(ca, "Invalid time picture");
    return -10000;
  }
  if (given(decimal) && CliDecimalPictureFromText(&next->decimal, decimal) < 0) {
    CliSessionMessageSet(ca, "Invalid decimal picture");
    return -10000;
  }
  // Both descriptors always go out: a date or time that was not given is sent with its current
  // value. The decimal picture has no place in the block, yet a change of it alone still sends
  // STATUS.
  int32_t rc = sendStatus(ca, session, &next->date, &next->time);
  if (rc < 0) return rc;
  if (given(date)) {
    // The parsed form and its text are replaced together so that they keep describing the same
    // picture.
    session->stDatePicture = next->date;
    std::snprintf(session->szDatePicture, sizeof session->szDatePicture, "%s", date);
  }
  if (given(time)) {
    session->stTimePicture = next->time;
    std::snprintf(session->szTimePicture, sizeof session->szTimePicture, "%s", time);
  }
  if (given(decimal)) {
    session->stDecimalPicture = next->decimal;
    std::snprintf(session->szDecimalPicture, sizeof session->szDecimalPicture, "%s", decimal);
  }
  ca->Notices |= 1;
  return 0;
}

/*
 * Logs each call as text in call order; the setters return 0 and Verify answers with the preset
 * open flag.
 */
#include "worksheet/app/testing/optionsconnection.h"

bool RecordingConnection::Verify(bool roundTrip) {
  calls.push_back(roundTrip ? "verify round trip" : "verify");
  return open;
}

int RecordingConnection::SetQueryTimeout(uint32_t seconds) {
  calls.push_back("timeout " + std::to_string(seconds));
  return 0;
}

int RecordingConnection::SetAutoCommit(uint32_t on) {
  calls.push_back("autocommit " + std::to_string(on));
  return 0;
}

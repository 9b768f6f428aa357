// The scripted dispatch preset under which the server program starts and
// serves logins, for the program's process tests (corvaned_scripted only).
#pragma once

namespace cmtest {

// Command 5 answers 256, 6 draws a receipt, 3, 7, 14, 19 and 20 answer 0,
// 9 and 10 answer 1, 23 answers a completion code; anything else -101.
// With CORVANED_TEST_LOG set every call appends a line to that file
// ("cmd N", and for command 5 the start record's settings); with
// CORVANED_TEST_CLOCK ("hh:mm:ss") the program's clock reads that time.
void InstallStartableDispatch();

}  // namespace cmtest

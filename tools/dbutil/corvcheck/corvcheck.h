// corvcheck: the offline checker of a dismounted database's records, frames
// and vectors, and its reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fm/fconfig.h"

using UINT = uint32_t;

enum : UINT { CK_RECORD = 1, CK_FRAME = 2, CK_VECTOR = 4 };       // check levels
enum : UINT { CK_DR = 1, CK_DF = 2, CK_DV = 4 };                  // reports

// The run's state: set by the command line, counted by the checks.
struct CkRun {
  UINT level = 0;
  UINT reports = 0;
  bool cont = false;
  bool pack = false;
  bool snapflag = false;
  UINT snapshot = 0xFFFFFFFF;
  UINT errors = 0;
  UINT warnings = 0;
  UINT vectors = 0;
  int first_status = 0;  // with -c, the status the run ends with
  std::string name;
  std::string root;
  RECORD* hfrmmap = nullptr;  // 1 MiB, entry i names header frame i's record
};
CkRun& ck_run();

// The whole program; returns its exit status.
int corvcheck_main(int argc, char** argv);

void report_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// End the run with `status` unless -c is given; 9 to 12 end it always.
void report_error(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void report_fatal(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void ck_exit(int status);

// The checks of a mounted database.
void ck_record_check();
void ck_frame_check();  // also the vector check when its level is set

// The demonstration database's vectors, made in a mounted database through
// the page manager: a compound root at frame 2 offset 0 with a map, a byte
// vector and a compound child, that one with a bit vector and a large map.
struct CkDemoVector {
  UINT frame, offset, type, esz, length;
};
void ck_demo_fill(std::vector<CkDemoVector>& made);

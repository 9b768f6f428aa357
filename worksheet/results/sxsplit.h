// Splitting a batch into statements: a byte-class state machine (normal,
// single quote, double quote, comment) over the batch text. Outside quotes
// TAB, CR and LF become blanks, runs of blanks collapse to one, "--" starts
// a comment to the line's end, other control bytes and byte 255 are
// dropped and ";" separates statements; inside quotes every byte is kept as
// typed. Each statement loses its leading blanks, empty ones are skipped,
// and each ends with ";". A statement beginning "." with a letter or digit
// is a directive, matched against the view's list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "worksheet/results/resultview.h"

struct SxPiece {
  std::string text;    // as given to the driver, ending with ";"
  bool directive = false;
  int matched = -1;    // the directive list's entry, -1 none
};

std::vector<SxPiece> SxSplitBatch(std::string_view text, const ResultViewDirective* directives, size_t count);

// The guess of a file's row delimiter: every table entry is measured on the
// first 64 KiB (how often it occurs, how regular the distances between its
// occurrences are) and scored with its weight; the best entry wins, ties to
// the earlier one, a score of 0 never.
#pragma once

#include "tasks/flatimporttask/RowDelimiterDesc.h"

class CMeasuredDelimiter {
 public:
  CNameID m_nameID;
  CFFRowDelimiter m_delimiter;
  double m_dWeight = 0;
  double m_dScore = 0;
  int32_t m_nCount = 0;
  double m_dMean = 0;
  double m_dVariance = 0;
};

template <>
inline void SerializeElements<CMeasuredDelimiter>(CArchive&, CMeasuredDelimiter*, INT_PTR) {
  AfxThrowNotSupportedException();
}

class CMeasuredDelimiters : public CSafeArray<CMeasuredDelimiter, const CMeasuredDelimiter&> {
 public:
  static constexpr int kSampleSize = 65536;
  // w x 999999999.99999988, the largest double below 1e9: perfectly regular
  // rows.
  static constexpr double kRegular = 999999999.99999988;

  // The index of the chosen entry, or -1 (nothing occurs, or the file cannot
  // be read: then an error box says why).
  int Detect(const char* path, const CRowDelimiterDescArr& table);
  bool ReadSample(const char* path);
  bool Measure();
  static void Score(CMeasuredDelimiter& candidate);

  const CByteArray& GetSample() const { return m_sample; }

 private:
  CByteArray m_sample;
};

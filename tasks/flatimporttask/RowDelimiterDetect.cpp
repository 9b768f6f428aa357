/*
 * Guesses a row delimiter from the start of a file. Detect copies the table into its own
 * candidates, ReadSample loads the bytes, Measure takes the distances between occurrences and has
 * Score turn them into one number, and Detect picks the highest. The steps depend on that order,
 * since Measure works on whatever candidates and sample are present.
 */
#include "tasks/flatimporttask/RowDelimiterDetect.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "tasks/flatimporttask/FFImport.h"

namespace {
constexpr const char* kRowDelimiterDetectUnit = "RowDelimiterDetect";
}  // namespace

int CMeasuredDelimiters::Detect(const char* path, const CRowDelimiterDescArr& table) {
  SetSize(table.GetSize());
  for (INT_PTR i = 0; i < table.GetSize(); ++i) {
    CMeasuredDelimiter c;
    c.m_nameID = table[i].m_nameID;
    c.m_delimiter.Set(table[i].m_delimiter);
    c.m_dWeight = table[i].m_dWeight;
    (*this)[i] = c;
  }
  if (!ReadSample(path)) return -1;
  if (!Measure()) {
    FF_INTERNAL_ERROR(kRowDelimiterDetectUnit);
    return -1;
  }
  int best = -1;
  // Starting at 0 with a strict comparison leaves out delimiters that do not occur, so an empty
  // file gives -1.
  double top = 0;
  for (INT_PTR i = 0; i < GetSize(); ++i) {
    if ((*this)[i].m_dScore > top) {
      best = static_cast<int>(i);
      top = (*this)[i].m_dScore;
    }
  }
  return best;
}

bool CMeasuredDelimiters::ReadSample(const char* path) {
  // An earlier sample is dropped first, so a file that cannot be opened leaves none behind.
  m_sample.RemoveAll();
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &error)) {
    const CString reason = error.m_lOsError > 0 ? CString(std::strerror(static_cast<int>(error.m_lOsError)))
                                                : GetStrMessageFromException(&error);
    CMessageBox::Show(StringFormat(GetFFImportMsg(150), path) + "\n" + reason, MB_ICONERROR);
    return false;
  }
  try {
    std::vector<BYTE> bytes(kSampleSize);
    const UINT got = file.Read(bytes.data(), kSampleSize);
    m_sample.SetSize(got);
    if (got > 0) std::memcpy(m_sample.GetData(), bytes.data(), got);
    file.Close();
  } catch (CFileException* e) {
    file.Abort();
    CMessageBox::Show(StringFormat(GetFFImportMsg(132), path, GetStrMessageFromException(e).GetString()), MB_ICONERROR);
    e->Delete();
    return false;
  }
  return true;
}

bool CMeasuredDelimiters::Measure() {
  const INT_PTR n = m_sample.GetSize();
  if (n < 0) {
    FF_INTERNAL_ERROR(kRowDelimiterDetectUnit);
    return false;
  }
  const BYTE* sample = m_sample.GetData();
  std::vector<uint32_t> distances;
  for (INT_PTR k = 0; k < GetSize(); ++k) {
    CMeasuredDelimiter& c = (*this)[k];
    const INT_PTR length = c.m_delimiter.GetSize();
    const BYTE* d = c.m_delimiter.GetData();
    distances.clear();
    distances.reserve(10000);
    // s is where the current row starts. In "ab\r\ncd\r\nef\r\n" the distances for "\r\n" are 2,
    // 2, 2 with variance 0, but for "\r" they are 2, 3, 3, because "\n" counts as part of the next
    // row; their variance is 2/9.
    INT_PTR s = 0;
    // A match does not skip its own bytes: the scan goes on at i + 1.
    for (INT_PTR i = 0; length > 0 && i + length <= n; ++i) {
      if (std::memcmp(sample + i, d, static_cast<size_t>(length)) == 0) {
        distances.push_back(static_cast<uint32_t>(i - s));
        s = i + length;
      }
    }
    // Bytes after the last match are not counted, as the sample may have cut that row short.
    c.m_nCount = static_cast<int32_t>(distances.size());
    if (distances.empty()) {
      // No distances means no mean, and going on would divide by zero.
      c.m_dMean = -1;
      c.m_dVariance = 0;
      continue;
    }
    long double sum = 0;
    for (uint32_t v : distances) sum += v;
    const long double mean = sum / static_cast<long double>(distances.size());
    long double squares = 0;
    for (uint32_t v : distances) squares += (mean - v) * (mean - v);
    c.m_dMean = static_cast<double>(mean);
    c.m_dVariance = static_cast<double>(squares / static_cast<long double>(distances.size()));
  }
  for (INT_PTR k = 0; k < GetSize(); ++k) Score((*this)[k]);
  return true;
}

void CMeasuredDelimiters::Score(CMeasuredDelimiter& c) {
  // One or two occurrences say little about regularity, so they get a tiny score whatever their
  // variance. From three on, steadier distances score higher: weight 5 with variance 2/9 gives
  // 22.5, while variance 0 has its own branch because 1 / 0 has no usable value.
  const double w = c.m_dWeight;
  if (c.m_nCount <= 0)
    c.m_dScore = 0;
  else if (c.m_nCount == 1)
    c.m_dScore = w * 1e-9;
  else if (c.m_nCount == 2)
    c.m_dScore = w * 2e-9;
  else if (c.m_dVariance == 0)
    c.m_dScore = w * kRegular;
  else
    c.m_dScore = (1 / c.m_dVariance) * w;
}

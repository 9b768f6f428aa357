#include "mfc/standard/TypeData.h"

#include <cstring>

#include "mfc/standard/MsgBox.h"
#include "mfc/standard/st_classes.h"
#include "mfc/standard/st_functions.h"

namespace {
const char kDefaultFormat[] = "%1.2f";
}

bool IsDoubleFormat(const char* format) {
  if (format == nullptr) return false;
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && strchr("-+ #0", *p) != nullptr) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == '\0' || strchr("feEgG", *p) == nullptr) return false;
    ++conversions;
  }
  return conversions == 1;
}

CParamValue::CParamValue(const CString& unit, const CString& format) : m_strNameUnit(unit) { SetFormatStr(format); }

bool CParamValue::SetFormatStr(const CString& format) {
  bool ok = IsDoubleFormat(format);
  m_strFormat = ok ? format : CString(kDefaultFormat);
  return ok;
}

bool CParamValue::SetParam(const CString& unit, const CString& format) {
  m_strNameUnit = unit;
  return SetFormatStr(format);
}

CString CParamValue::GetValueStrDirect(double value) const {
  CString text;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format was checked when it was set or loaded.
  text.Format(m_strFormat, value);
#pragma GCC diagnostic pop
  return TrimRightDoubleStr(text) + m_strNameUnit;
}

bool CParamValue::Load(CVirtualStorage* storage) {
  if (storage == nullptr) {
    ST_INTERNAL_ERROR("TypeData");
    return false;
  }
  m_strNameUnit = LoadStringFromStorage(storage);
  return SetFormatStr(LoadStringFromStorage(storage));
}

bool CParamValue::Save(CVirtualStorage* storage) const {
  if (storage == nullptr) {
    ST_INTERNAL_ERROR("TypeData");
    return false;
  }
  if (!UnloadStringToStorage(m_strNameUnit, storage) || !UnloadStringToStorage(m_strFormat, storage)) {
    ST_INTERNAL_ERROR("TypeData");
    return false;
  }
  return true;
}

CParamValueEx::CParamValueEx(const CString& unit, const CString& format, double bitWeight, double startValue)
    : CParamValue(unit, format), m_dBitWeight(bitWeight), m_dStartValue(startValue) {}

double CParamValueEx::GetReValue(double shown) const {
  return m_dBitWeight == 0.0 ? 0.0 : (shown - m_dStartValue) / m_dBitWeight;
}

bool CParamValueEx::Load(CVirtualStorage* storage) {
  if (storage == nullptr) {
    ST_INTERNAL_ERROR("TypeData");
    return false;
  }
  // A refused format is damage of the data, not of the program: the doubles
  // are still read, so the stream stays in step, and the answer is false.
  bool ok = CParamValue::Load(storage);
  double weight, start;
  if (storage->Read(sizeof weight, &weight)) m_dBitWeight = weight;
  if (storage->Read(sizeof start, &start)) m_dStartValue = start;
  return ok;
}

bool CParamValueEx::Save(CVirtualStorage* storage) const {
  if (storage == nullptr) {
    ST_INTERNAL_ERROR("TypeData");
    return false;
  }
  if (!CParamValue::Save(storage)) return false;
  storage->Write(sizeof m_dBitWeight, &m_dBitWeight);
  storage->Write(sizeof m_dStartValue, &m_dStartValue);
  return true;
}

CRangeWithUnit::CRangeWithUnit(double a, double b, const CString& unit, const CString& format)
    : m_value(unit, format) {
  m_range.SetBounds(a, b);
}

CRangeWithUnit& CRangeWithUnit::operator=(const CRangeWithUnit& other) {
  m_range.m_low = other.m_range.m_low;
  m_range.m_high = other.m_range.m_high;
  m_value = other.m_value;
  return *this;
}

void CRangeWithUnit::SetParam(double a, double b, const CString& unit, const CString& format) {
  m_range.SetBounds(a, b);
  m_value.SetParam(unit, format);
}

void CRangeWithUnit::SetRange(const CRange<double>& range) {
  m_range.m_nKind = range.m_nKind;
  m_range.SetBounds(range.m_low, range.m_high);
}

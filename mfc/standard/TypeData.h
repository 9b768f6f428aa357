// Numeric parameters shown with a unit: a value with its printf format and
// unit, a linear conversion from raw values, and a range printed the same
// way. Unit and format travel through the byte storage as string records.
//
// A format is used only when it holds exactly one floating conversion (%,
// flags, width, precision, one of f e E g G) beside plain text and %%; any
// other is refused and the value keeps "%1.2f".
#pragma once

#include "mfc/standard/IOStorage.h"
#include "mfc/standard/SafeArray.h"

// True for a format that formats exactly one double and nothing else: one
// floating conversion (f e E g G) beside text and "%%". A refused format,
// also one read from a file, leaves "%1.2f".
bool IsDoubleFormat(const char* format);

class CParamValue : public CObject {
 public:
  CParamValue() = default;
  CParamValue(const CString& unit, const CString& format);
  CParamValue(const CParamValue&) = default;
  CParamValue& operator=(const CParamValue&) = default;
  ~CParamValue() override = default;

  void SetNameUnit(const CString& unit) { m_strNameUnit = unit; }
  CString GetNameUnit() const { return m_strNameUnit; }
  // False (and "%1.2f") for a refused format.
  bool SetFormatStr(const CString& format);
  CString GetFormatStr() const { return m_strFormat; }
  bool SetParam(const CString& unit, const CString& format);

  virtual double GetValue(double value) const { return value; }
  CString GetValueStr(double value) const { return GetValueStrDirect(GetValue(value)); }
  CString GetValueStr(int value) const { return GetValueStr(static_cast<double>(value)); }
  CString GetValueStr(short value) const { return GetValueStr(static_cast<double>(value)); }

  // Unit, then format. Load answers false for a refused stored format.
  bool Load(CVirtualStorage* storage);
  bool Save(CVirtualStorage* storage) const;

 protected:
  CString GetValueStrDirect(double value) const;

 private:
  CString m_strNameUnit;
  CString m_strFormat = "%1.2f";
};

class CParamValueEx : public CParamValue {
 public:
  CParamValueEx() = default;
  CParamValueEx(const CString& unit, const CString& format, double bitWeight, double startValue);
  CParamValueEx(const CParamValueEx&) = default;
  CParamValueEx& operator=(const CParamValueEx&) = default;

  void SetBitWeight(double weight) { m_dBitWeight = weight; }
  void SetStartValue(double start) { m_dStartValue = start; }
  void SetParamEx(double weight, double start) { m_dBitWeight = weight, m_dStartValue = start; }
  double GetBitWeight() const { return m_dBitWeight; }
  double GetStartValue() const { return m_dStartValue; }

  // Weight times the raw value plus the start value.
  double GetValue(double raw) const override { return m_dBitWeight * raw + m_dStartValue; }
  double GetValue(int raw) const { return GetValue(static_cast<double>(raw)); }
  double GetValue(short raw) const { return GetValue(static_cast<double>(raw)); }
  // The raw value of a shown one; 0 with a zero weight.
  double GetReValue(double shown) const;

  // The CParamValue part, then weight and start value as 8 bytes each.
  bool Load(CVirtualStorage* storage);
  bool Save(CVirtualStorage* storage) const;

 private:
  double m_dBitWeight = 1.0;
  double m_dStartValue = 0.0;
};

class CRangeWithUnit : public CObject {
 public:
  CRangeWithUnit() = default;
  CRangeWithUnit(double a, double b, const CString& unit, const CString& format);
  CRangeWithUnit(const CRangeWithUnit& other) = default;
  // Bounds, unit and format; the target keeps its own kind.
  CRangeWithUnit& operator=(const CRangeWithUnit& other);
  ~CRangeWithUnit() override = default;

  void SetParam(double a, double b, const CString& unit, const CString& format);
  void SetParamStr(const CString& unit, const CString& format) { m_value.SetParam(unit, format); }
  void SetRange(const CRange<double>& range);
  CRange<double> GetRange() const { return m_range; }
  double Lo() const { return m_range.m_low; }
  double GetLo() const { return m_range.m_low; }
  double Hi() const { return m_range.m_high; }
  double GetHi() const { return m_range.m_high; }
  CString GetLoStr() const { return m_value.GetValueStr(m_range.m_low); }
  CString LoStr() const { return GetLoStr(); }
  CString GetHiStr() const { return m_value.GetValueStr(m_range.m_high); }
  CString HiStr() const { return GetHiStr(); }
  CString GetUnit() const { return m_value.GetNameUnit(); }
  CString GetFormat() const { return m_value.GetFormatStr(); }

 private:
  CRange<double> m_range{0.0, 10.0, 1};
  CParamValue m_value;
};

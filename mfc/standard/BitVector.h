// A fixed-size bit set in 32-bit words; bit i is bit (i mod 32) of word
// (i div 32). The bits of the last word beyond the size are stored like the
// others and whole-word operations see them.
#pragma once

#include "platform/afx/afx.h"

class CBitVector : public CObject {
 public:
  static const int m_nVectorOfs;  // bit index >> m_nVectorOfs = word index

  explicit CBitVector(int size = 32, bool value = false);
  CBitVector(const CBitVector& other);
  CBitVector& operator=(const CBitVector& other);
  ~CBitVector() override = default;

  bool SetSize(int size, bool value);
  int GetSize() const { return m_nSize; }
  bool Set(bool value);
  // Returns the bit's previous value; an index outside the words throws
  // CInvalidArgException.
  bool SetAt(int index, bool value);
  // Throws CInvalidArgException when the word index is outside the words.
  bool GetAt(int index) const;
  bool operator[](int index) const { return GetAt(index); }

  bool IsEmpty() const;
  bool IsFull() const;
  bool IsInclude(const CBitVector& other) const;
  bool IsEqual(const CBitVector& other) const;
  bool operator==(const CBitVector& other) const { return IsEqual(other); }
  bool operator!=(const CBitVector& other) const { return !IsEqual(other); }

  bool Union(const CBitVector& other);
  bool Subtraction(const CBitVector& other);
  bool Intersection(const CBitVector& other);
  bool ExclusiveOR(const CBitVector& other);
  bool Inverse();
  bool Copy(const CBitVector& other);

  CString GetStr() const;
  // Number of set bits in all words.
  int CalcRaisedBits() const;

 protected:
  bool GetIndexesByPos(int index, int* word, int* bit) const;

 private:
  // The other vector's word at i, 0 past its end.
  static uint32_t WordOf(const CBitVector& v, INT_PTR i) { return i < v.m_words.GetSize() ? v.m_words[i] : 0; }

  CArray<uint32_t, uint32_t> m_words;
  int m_nSize = 0;
};

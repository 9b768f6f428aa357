/*
 * Keeps a set of bits in 32-bit words. Single-bit access goes through GetIndexesByPos, which
 * splits an index into word and bit, while the whole-set operations loop over the words.
 * Operations with a second vector run over this vector's words and read the other's through
 * WordOf, so a shorter operand counts as zeros there. Set, SetSize and the set operations change
 * the vector in place.
 */
#include "mfc/standard/BitVector.h"

#include <bit>

// Gives 5, the number of trailing zero bits in 32, so a shift by it divides an index by 32.
const int CBitVector::m_nVectorOfs = std::countr_zero(32u);

CBitVector::CBitVector(int size, bool value) { SetSize(size, value); }

CBitVector::CBitVector(const CBitVector& other) : CObject(other) { Copy(other); }

CBitVector& CBitVector::operator=(const CBitVector& other) {
  Copy(other);
  return *this;
}

bool CBitVector::SetSize(int size, bool value) {
  m_nSize = size > 0 ? size : 0;
  // Rounds up to whole words: 40 bits take 1 + 1 = 2 words, 64 bits take 2, and a size of 0 or
  // less takes none.
  m_words.SetSize((m_nSize >> m_nVectorOfs) + (m_nSize % 32 ? 1 : 0));
  return Set(value);
}

bool CBitVector::Set(bool value) {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i) m_words[i] = value ? 0xFFFFFFFFu : 0;
  return true;
}

// Index 37 gives word 1 and bit 37 - 32 = 5. The range is not tested here but by the array access
// in SetAt and GetAt.
bool CBitVector::GetIndexesByPos(int index, int* word, int* bit) const {
  *word = index >> m_nVectorOfs;
  *bit = index - (*word << m_nVectorOfs);
  return true;
}

bool CBitVector::SetAt(int index, bool value) {
  int word, bit;
  GetIndexesByPos(index, &word, &bit);
  uint32_t& w = m_words.ElementAt(word);
  bool previous = (w >> bit) & 1;
  if (value) w |= 1u << bit;
  else w &= ~(1u << bit);
  return previous;
}

bool CBitVector::GetAt(int index) const {
  int word, bit;
  GetIndexesByPos(index, &word, &bit);
  return (m_words.GetAt(word) >> bit) & 1;
}

// A vector without words counts as empty and, in IsFull, as full too, since neither loop finds a
// word against it.
bool CBitVector::IsEmpty() const {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i)
    if (m_words[i] != 0) return false;
  return true;
}

bool CBitVector::IsFull() const {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i)
    if (m_words[i] != 0xFFFFFFFFu) return false;
  return true;
}

bool CBitVector::IsInclude(const CBitVector& other) const {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i)
    if ((WordOf(other, i) & ~m_words[i]) != 0) return false;
  return true;
}

bool CBitVector::IsEqual(const CBitVector& other) const {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i)
    if (m_words[i] != WordOf(other, i)) return false;
  return true;
}

bool CBitVector::Union(const CBitVector& other) {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i) m_words[i] |= WordOf(other, i);
  return true;
}

bool CBitVector::Subtraction(const CBitVector& other) {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i) m_words[i] &= ~WordOf(other, i);
  return true;
}

// Words past the end of a shorter operand become 0 here, whereas Union leaves them as they are.
bool CBitVector::Intersection(const CBitVector& other) {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i) m_words[i] &= WordOf(other, i);
  return true;
}

bool CBitVector::ExclusiveOR(const CBitVector& other) {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i) m_words[i] ^= WordOf(other, i);
  return true;
}

bool CBitVector::Inverse() {
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i) m_words[i] = ~m_words[i];
  return true;
}

bool CBitVector::Copy(const CBitVector& other) {
  if (&other == this) return true;
  m_nSize = other.m_nSize;
  m_words.Copy(other.m_words);
  return true;
}

CString CBitVector::GetStr() const {
  CString s;
  // The buffer has one character for each bit of the size, so bit 0 comes first and the spare bits
  // of the last word do not show.
  char* p = s.GetBufferSetLength(m_nSize);
  for (int i = 0; i < m_nSize; ++i) p[i] = GetAt(i) ? '1' : '0';
  return s;
}

int CBitVector::CalcRaisedBits() const {
  int n = 0;
  for (INT_PTR i = 0; i < m_words.GetSize(); ++i) n += std::popcount(m_words[i]);
  return n;
}

// The memory streams.
#include <cstring>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStreams.h"

namespace Atomic::IO {

double ByteArrayInputStream::GetProgress() {
  uint32_t consumed = static_cast<uint32_t>(m_cursor - m_start);
  if (consumed + m_remaining == 0) return 1.0;
  return static_cast<double>(consumed) / (static_cast<double>(consumed) + m_remaining);
}

uint32_t ByteArrayInputStream::Read(void* buffer, uint32_t count) {
  uint32_t n = count < m_remaining ? count : m_remaining;
  if (n > 0) std::memcpy(buffer, m_cursor, n);
  m_cursor += n;
  m_remaining -= n;
  return n;
}

ByteArrayOutputStream::~ByteArrayOutputStream() {
  if (!m_fixed && m_data != nullptr) Free(m_data);
}

void ByteArrayOutputStream::EnsureCapacity(uint32_t needed) {
  if (m_fixed || m_capacity >= needed) return;
  uint32_t capacity = m_length + needed + 16;
  if (m_data != nullptr) {
    m_data = static_cast<uint8_t*>(Reallocate(m_data, capacity));
  } else {
    m_data = static_cast<uint8_t*>(AllocatePlain(capacity));
    m_data[0] = 0;
  }
  m_capacity = capacity;
}

uint32_t ByteArrayOutputStream::Write(const void* buffer, uint32_t count) {
  EnsureCapacity(m_length + count + 4);
  if (m_length + count > m_capacity) count = m_capacity - m_length;
  if (count > 0) {
    if (m_position < m_length) std::memmove(m_data + m_position + count, m_data + m_position, m_length - m_position);
    std::memcpy(m_data + m_position, buffer, count);
    m_position += count;
    m_length += count;
  }
  if (!m_fixed && m_data != nullptr) std::memset(m_data + m_length, 0, 4);
  return count;
}

uint32_t ByteArrayOutputStream::Seek(uint32_t offset) {
  m_position = offset < m_length ? offset : m_length;
  return m_position;
}

uint8_t* ByteArrayOutputStream::Detach() {
  uint8_t* data = m_data;
  m_data = nullptr;
  m_length = m_capacity = m_position = 0;
  m_fixed = false;
  return data;
}

void ByteArrayOutputStream::Remove(uint32_t offset, uint32_t count) {
  if (offset >= m_length) return;
  if (count > m_length - offset) count = m_length - offset;
  uint32_t tail = m_length - offset - count + (m_fixed ? 0 : 4);
  std::memmove(m_data + offset, m_data + offset + count, tail);
  m_length -= count;
  if (m_position > m_length) m_position = m_length;
}

}  // namespace Atomic::IO

#include "mfc/standard/IOStorage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mfc/standard/MsgBox.h"

// Presents an archive as a byte stream.
class CArchiveVS final : public CVirtualStorage {
 public:
  explicit CArchiveVS(CArchive* ar) : m_pArchive(ar) {}
  int SetPos(long position) override {
    CFile* f = m_pArchive->GetFile();
    if (f == nullptr) return 0;
    f->Seek(position, CFile::begin);
    return 1;
  }
  long GetPos() override {
    CFile* f = m_pArchive->GetFile();
    return f == nullptr ? 0 : static_cast<long>(static_cast<uint32_t>(f->GetPosition()));
  }
  int Read(long length, void* data) override {
    return length >= 0 && m_pArchive->Read(data, static_cast<UINT>(length)) == static_cast<UINT>(length);
  }
  int Write(long length, const void* data) override {
    m_pArchive->Write(data, static_cast<UINT>(length));
    return 1;
  }

 private:
  CArchive* m_pArchive;
};

namespace {

// Stream-form strings are read in steps: a false count costs one step.
constexpr uint32_t kStringStep = 1 << 16;

}  // namespace

CBufFileStorage::CBufFileStorage() = default;

CBufFileStorage::CBufFileStorage(const char* fileName, UINT openFlags) {
  if (!m_file.Open(fileName, openFlags, &m_error))
    AfxThrowFileException(m_error.m_cause, m_error.m_lOsError, m_error.m_strFileName);
}

CBufFileStorage::~CBufFileStorage() { m_file.Abort(); }

bool CBufFileStorage::OpenEx(const char* fileName, UINT openFlags) {
  try {
    return m_file.Open(fileName, openFlags, &m_error);
  } catch (CFileException* e) {
    e->Delete();
    return false;
  }
}

bool CBufFileStorage::OpenCreate(const char* fileName) {
  return OpenEx(fileName, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite | CFile::typeBinary);
}

bool CBufFileStorage::OpenReadWrite(const char* fileName) {
  return OpenEx(fileName, CFile::modeReadWrite | CFile::shareDenyWrite | CFile::typeBinary);
}

bool CBufFileStorage::OpenRead(const char* fileName) {
  return OpenEx(fileName, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
}

bool CBufFileStorage::Close() {
  try {
    m_file.Close();
  } catch (CFileException* e) {
    e->Delete();
  }
  return true;
}

int CBufFileStorage::SetPos(long position) {
  try {
    m_file.Seek(position, CFile::begin);
    return 1;
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}

long CBufFileStorage::GetPos() {
  try {
    return static_cast<long>(static_cast<uint32_t>(m_file.GetPosition()));
  } catch (CFileException* e) {
    e->Delete();
    return -1;
  }
}

int CBufFileStorage::Read(long length, void* data) {
  if (length < 0) return 0;
  try {
    return m_file.Read(data, static_cast<UINT>(length)) == static_cast<UINT>(length);
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}

int CBufFileStorage::Write(long length, const void* data) {
  if (length < 0) return 0;
  try {
    m_file.Write(data, static_cast<UINT>(length));
    return 1;
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}

long CBufFileStorage::GetSize() const {
  try {
    return static_cast<long>(static_cast<uint32_t>(m_file.GetLength()));
  } catch (CFileException* e) {
    e->Delete();
    return -1;
  }
}

int CBufFileStorage::SetSize(long length) {
  try {
    m_file.SetLength(static_cast<ULONGLONG>(length));
    return 1;
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}

IMPLEMENT_DYNCREATE(CSerializeData, CDocument)

CIOStorage::CIOStorage(CArchive& ar)
    : m_bOnArchive(true), m_pStream(nullptr), m_bLoading(ar.IsLoading()), m_pArchive(&ar) {
  try {
    m_adapter = std::make_unique<CArchiveVS>(&ar);
  } catch (const std::bad_alloc&) {
  }
  m_pStream = m_adapter.get();
}

CIOStorage::CIOStorage(CVirtualStorage& stream, bool loading)
    : m_bOnArchive(false), m_pStream(&stream), m_bLoading(loading), m_pArchive(nullptr) {}

CIOStorage::~CIOStorage() = default;

bool CIOStorage::IsLoading() const { return m_bOnArchive ? m_pArchive->IsLoading() : m_bLoading; }

int CIOStorage::GetVersion() const {
  CSerializeData* data = m_bOnArchive ? DYNAMIC_DOWNCAST(CSerializeData, m_pArchive->m_pDocument) : nullptr;
  if (data == nullptr) {
    ST_INTERNAL_ERROR("IOStorage");
    return -1;
  }
  return data->m_nVersion;
}

bool CIOStorage::SetVersion(int version) {
  CSerializeData* data = m_bOnArchive ? DYNAMIC_DOWNCAST(CSerializeData, m_pArchive->m_pDocument) : nullptr;
  if (data == nullptr) ST_INTERNAL_ERROR("IOStorage");
  else data->m_nVersion = version;
  return true;
}

template <class Wire, class T>
bool CIOStorage::Field(T& value, T defaultValue) {
  if (m_bOnArchive) {
    if (m_pArchive->IsStoring()) {
      *m_pArchive << static_cast<Wire>(value);
    } else {
      Wire w;
      *m_pArchive >> w;
      value = static_cast<T>(w);
    }
    return true;
  }
  Wire w = static_cast<Wire>(value);
  if (!m_bLoading) return m_pStream->Write(sizeof w, &w) != 0;
  if (!m_pStream->Read(sizeof w, &w)) {
    value = defaultValue;
    return false;
  }
  value = static_cast<T>(w);
  return true;
}

bool CIOStorage::operator()(bool& value, bool defaultValue) {
  unsigned char b = value ? 1 : 0;
  bool ok = Field<unsigned char>(b, static_cast<unsigned char>(defaultValue ? 1 : 0));
  value = b != 0;
  return ok;
}
bool CIOStorage::operator()(char& v, char d) { return Field<char>(v, d); }
bool CIOStorage::operator()(unsigned char& v, unsigned char d) { return Field<unsigned char>(v, d); }
bool CIOStorage::operator()(short& v, short d) { return Field<short>(v, d); }
bool CIOStorage::operator()(int& v, int d) { return Field<int32_t>(v, d); }
bool CIOStorage::operator()(unsigned int& v, unsigned int d) { return Field<uint32_t>(v, d); }
bool CIOStorage::operator()(long& v, long d) { return Field<int32_t>(v, d); }
bool CIOStorage::operator()(unsigned long& v, unsigned long d) { return Field<uint32_t>(v, d); }
bool CIOStorage::operator()(double& v, double d) { return Field<double>(v, d); }

bool CIOStorage::operator()(CString& value, CString defaultValue) {
  if (m_bOnArchive) {
    if (m_pArchive->IsStoring()) *m_pArchive << value;
    else *m_pArchive >> value;
    return true;
  }
  if (!m_bLoading) {
    uint32_t n = static_cast<uint32_t>(value.GetLength()) + 1;
    return m_pStream->Write(sizeof n, &n) && m_pStream->Write(static_cast<long>(n), value.GetString());
  }
  uint32_t n;
  // A count of 0 is never written, and one above INT32_MAX (negative as the
  // writer's int) no string can hold: damage like a short stream.
  if (!m_pStream->Read(sizeof n, &n) || n == 0 || n > static_cast<uint32_t>(INT32_MAX)) {
    value = defaultValue;
    return false;
  }
  std::string text;
  try {
    while (text.size() < n) {
      size_t at = text.size();
      size_t step = std::min<size_t>(n - at, kStringStep);
      text.resize(at + step);
      if (!m_pStream->Read(static_cast<long>(step), text.data() + at)) {
        value = defaultValue;
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    value = defaultValue;
    return false;
  }
  text.resize(strnlen(text.data(), text.size()));
  value = CString(std::move(text));
  return true;
}

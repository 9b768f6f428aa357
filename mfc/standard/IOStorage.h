// CIOStorage: one symmetric call per field, writing when storing and reading
// when loading, on a CArchive (its encodings; errors are archive exceptions)
// or on a CVirtualStorage byte stream (raw little-endian bytes; a failed read
// gives the default and false). long and unsigned long take 4 bytes in both.
//
// The format version lives in the CSerializeData document of the archive;
// a field added in version v+1 is always written and read only when
// GetVersion() > v.
#pragma once

#include "platform/afx/afx.h"

class CVirtualStorage {
 public:
  CVirtualStorage() = default;
  CVirtualStorage(const CVirtualStorage&) = default;
  CVirtualStorage& operator=(const CVirtualStorage&) = default;
  virtual int SetPos(long position) = 0;
  virtual long GetPos() = 0;
  // Non-zero when exactly `length` bytes were read.
  virtual int Read(long length, void* data) = 0;
  virtual int Write(long length, const void* data) = 0;

 protected:
  ~CVirtualStorage() = default;
};

class CBufFileStorage : public CVirtualStorage {
 public:
  CBufFileStorage();
  // Opens at once; a failure throws CFileException.
  CBufFileStorage(const char* fileName, UINT openFlags);
  virtual ~CBufFileStorage();

  bool OpenEx(const char* fileName, UINT openFlags);
  bool OpenCreate(const char* fileName);
  bool OpenReadWrite(const char* fileName);
  bool OpenRead(const char* fileName);
  bool Close();

  int SetPos(long position) override;
  long GetPos() override;
  int Read(long length, void* data) override;
  int Write(long length, const void* data) override;
  long GetSize() const;
  int SetSize(long length);

  // Why the last open failed.
  const CFileException& GetOpenError() const { return m_error; }

 private:
  CFile m_file;
  CFileException m_error{CFileException::none, -1, nullptr};
};

class CTextStreamA;

// The document an archive carries for the format version of its data, and
// the log that objects checking themselves while a project loads write to.
class CSerializeData : public CDocument {
  DECLARE_DYNCREATE(CSerializeData)
 public:
  int m_nVersion = 0;
  int m_nData = 0;  // kept by the task libraries; not read here
  CTextStreamA* m_pLoadLog = nullptr;  // not owned; may stay null
};

class CArchiveVS;

class CIOStorage {
 public:
  explicit CIOStorage(CArchive& ar);
  CIOStorage(CVirtualStorage& stream, bool loading);
  ~CIOStorage();
  CIOStorage(const CIOStorage&) = delete;
  CIOStorage& operator=(const CIOStorage&) = delete;

  CVirtualStorage& GetStream() { return *m_pStream; }
  bool IsLoading() const;
  bool IsStoring() const { return !IsLoading(); }
  // Archive form only: the version of the archive's CSerializeData; in stream
  // form (or without one) an internal-error report and -1.
  int GetVersion() const;
  bool SetVersion(int version);

  bool operator()(bool& value, bool defaultValue);
  bool operator()(char& value, char defaultValue);
  bool operator()(unsigned char& value, unsigned char defaultValue);
  bool operator()(short& value, short defaultValue);
  bool operator()(int& value, int defaultValue);
  bool operator()(unsigned int& value, unsigned int defaultValue);
  bool operator()(long& value, long defaultValue);
  bool operator()(unsigned long& value, unsigned long defaultValue);
  bool operator()(double& value, double defaultValue);
  bool operator()(CString& value, CString defaultValue);

 private:
  template <class Wire, class T>
  bool Field(T& value, T defaultValue);

  bool m_bOnArchive;
  CVirtualStorage* m_pStream;
  std::unique_ptr<CArchiveVS> m_adapter;
  bool m_bLoading;
  CArchive* m_pArchive;
};

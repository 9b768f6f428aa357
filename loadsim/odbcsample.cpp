// The ODBC sampler and the text-import script generator.
#include "loadsim/odbcsample.h"

#include "loadsim/odbcfetch.h"

#include <string.h>

#include <memory>

#include "mfc/standard/st_functions.h"
#include "platform/afx/afx.h"

namespace {

// The pieces of a text up to each separator byte.
std::vector<std::string> Pieces(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == separator) {
      out.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

}  // namespace

// The same quotient that FetchOdbcSample works out for itself; the two must be changed together.
// The added 4 also keeps the divisor above zero for a width of 0.
int64_t SampleRowBudget(int64_t rowWidth) { return 3145728 / (rowWidth + 4); }

// Builds the whole script in memory, section by section in a fixed order. Optional sections are
// left out when their text is empty, while RECORD and the section headed by text[3] are always
// written. Names and sizes run in parallel, so sizes needs at least as many entries as names.
std::string TextImportScript(const OdbcImportDescription& d, const std::vector<std::string>& names,
                             const std::vector<uint32_t>& sizes) {
  const char kSep = static_cast<char>(0xAC);
  std::string s;
  s += "//NOTE: this generated script file is a text-import\r\n";
  s += "//      equivalent to the ODBC import script file.\r\n\r\n";
  s += "IMPORT@" + d.text[10] + "\r\n{\r\n";
  if (!d.text[14].empty()) {
    for (const std::string& p : Pieces(d.text[14], kSep)) {
      // An empty piece ends the list, so whatever follows a doubled separator is not written; the
      // lists below follow the same rule.
      if (p.empty()) break;
      s += "\t" + p + "\r\n";
    }
    s += "\r\n";
  }
  s += d.text[12];
  if (!d.text[13].empty()) {
    s += "\tINIT\r\n\t{\r\n";
    const std::vector<std::string> p = Pieces(d.text[13], kSep);
    // Pieces come in pairs of library and init text. A pair with an empty init text is still
    // written, but it is the last one.
    for (size_t i = 0; i < p.size(); i += 2) {
      if (p[i].empty()) break;
      const std::string init = i + 1 < p.size() ? p[i + 1] : std::string();
      s += "\t\tLIBRARY @" + p[i] + " ( '" + init + "' )\r\n";
      if (init.empty()) break;
    }
    s += "\t}\r\n\r\n";
  }
  for (const auto& [field, word] : {std::pair<int, const char*>{8, "TYPE"}, {9, "VAR"}}) {
    if (d.text[field].empty()) continue;
    s += std::string("\t") + word + "\r\n\t{\r\n";
    for (const std::string& p : Pieces(d.text[field], '?')) {
      if (p.empty()) break;
      s += "\t\t" + p + "\r\n";
    }
    s += "\t}\r\n\r\n";
  }
  s += "\tRECORD\r\n\t{";
  for (size_t i = 0; i < names.size(); ++i) s += "\r\n\t\t" + names[i] + "\t" + std::to_string(sizes[i]);
  // The doubled backslashes put the characters \r\n into the script itself, after the last field,
  // matching the CR LF that ends each sample line.
  s += "\\r\\n\r\n\t}\r\n\r\n";
  if (!d.text[7].empty()) s += "\tSKIPIF" + d.text[7] + "\r\n\r\n";
  s += "\t" + d.text[3] + "\r\n\t{\r\n";
  const std::vector<std::string> columns = Pieces(d.text[5], '?');
  const std::vector<std::string> expressions = Pieces(d.text[6], '?');
  // Columns and expressions are paired by position, and the shorter list sets the end.
  for (size_t i = 0; i < columns.size() && i < expressions.size(); ++i) {
    if (columns[i].empty() || expressions[i].empty()) break;
    s += "\t\t" + columns[i] + "\t" + expressions[i] + "\r\n";
  }
  s += "\t}\r\n}\r\n";
  return s;
}

int WriteTextImportScript(const OdbcImportDescription& d, const char* names, const std::vector<uint32_t>& nameOffsets,
                          const std::vector<uint32_t>& slotWidths, int32_t columns) {
  std::vector<std::string> list;
  std::vector<uint32_t> sizes;
  for (int32_t i = 0; i < columns; ++i) {
    list.emplace_back(names + nameOffsets[static_cast<size_t>(i)]);
    // Takes the terminator's byte off again: a slot of 6 stands for a column of 5. A slot width
    // must be at least 1, or the unsigned value wraps.
    sizes.push_back(slotWidths[static_cast<size_t>(i)] - 1);
  }
  const std::string text = TextImportScript(d, list, sizes);
  // The script lands beside the sample file, under its path plus ".tyld". Binary mode keeps the CR
  // LF pairs as they were built.
  CFile f((d.text[10] + ".tyld").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
  f.Write(text.data(), static_cast<UINT>(text.size()));
  f.Close();
  return 1;
}

namespace {

// Writes the sample file when the columns are known, then each line.
class FileSink final : public OdbcSampleSink {
 public:
  explicit FileSink(OdbcImportDescription& d) : m_d(d) {}
  bool Columns(const std::vector<std::string>& names, const std::vector<uint32_t>& sizes,
               const std::vector<uint32_t>& slots) override {
    // Kept for Finish, which writes the script after the fetch has ended.
    m_Names = names;
    m_Slots = slots;
    (void)sizes;
    const CString path = MakeTempFileName("drt");
    // Exceptions thrown here pass through FetchOdbcSample, which frees its ODBC handles before
    // letting them go on to the caller.
    if (path.IsEmpty()) AfxThrowFileException(CFileException::genericException);
    // Must be set before Finish, since the script's IMPORT line and its file name are both made
    // from it.
    m_d.text[10] = path.GetString();
    m_File.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    if (!m_File.IsOpen()) AfxThrowFileException(CFileException::accessDenied, -1, path);
    return true;
  }
  void Line(const std::string& line) override { m_File.Write(line.data(), static_cast<UINT>(line.size())); }
  void Finish() {
    // The file is open only if Columns succeeded, so a fetch that failed earlier leaves no script
    // behind.
    if (!m_File.IsOpen()) return;
    m_File.Close();
    std::string names;
    std::vector<uint32_t> offsets;
    for (const std::string& n : m_Names) {
      // Each offset is taken before its name is added: "ID" and "NAME" are stored with terminators
      // at 0 and 3.
      offsets.push_back(static_cast<uint32_t>(names.size()));
      names += n;
      names += '\0';
    }
    WriteTextImportScript(m_d, names.data(), offsets, m_Slots, static_cast<int32_t>(m_Names.size()));
  }

 private:
  OdbcImportDescription& m_d;
  CFile m_File;
  std::vector<std::string> m_Names;
  std::vector<uint32_t> m_Slots;
};

}  // namespace

// Expects the connection text in text[1] and the query in text[2], and fills text[10] with the
// sample's path. Finish decides by the open file whether a script is due, so the return value is 1
// with or without a sample; file errors leave as exceptions.
int SampleOdbcImport(OdbcImportDescription& d) {
  FileSink sink(d);
  FetchOdbcSample(d.text[1], d.text[2], sink);
  sink.Finish();
  return 1;
}

// HTML result pages: a node describes its overview page as a small XML
// document (the builder's lines, 8-bit, CR LF), which the language
// library's style sheet "RESOURCE.XSL" turns into HTML in a file of the
// user's private page folder; the node shows "file://" + that path.
//
// Document lines: the declaration (Reset); the root start
//   <RESOURCE TYPE="t" REFNAME="r" ><RESOURCENAME><![CDATA[name]]></RESOURCENAME>
// and its end </RESOURCE> (the node's, through Append); per section
// <SECTION NAME="title" ORDER="n"> (BeginSection) ... </SECTION> (Append),
// inside it <PROPERTY NAME="label" VALUE="value" /> (AddProperty) and
// <PROPERTY_WITH_ACTION NAME="label" IMAGE="image" ONCLICK="script" />
// (AddAction). Texts are UTF-8; attribute values are escaped here.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/comtypes.h"

struct _xsltStylesheet;

class CRuxHtmlResult {
 public:
  // The style sheet is the language library's HTML entry "RESOURCE.XSL";
  // without one (or when it does not parse) every Transform answers
  // E_UNEXPECTED. Construction never fails.
  CRuxHtmlResult();
  // A style sheet of the caller's (its text).
  explicit CRuxHtmlResult(const std::string& styleSheet);
  virtual ~CRuxHtmlResult();
  CRuxHtmlResult(const CRuxHtmlResult&) = delete;
  CRuxHtmlResult& operator=(const CRuxHtmlResult&) = delete;

  // A new document: the declaration line alone.
  virtual HRESULT Reset();
  // The label (or title) from the language string of that id (its failure
  // is returned); BeginSectionById uses order 0.
  virtual HRESULT AddActionById(UINT labelId, const char* image, const char* script);
  virtual HRESULT AddAction(const char* label, const char* image, const char* script);
  virtual HRESULT AddPropertyById(UINT labelId, const char* value);
  virtual HRESULT AddProperty(const char* label, const char* value);
  virtual HRESULT BeginSectionById(UINT titleId);
  virtual HRESULT BeginSection(const char* title, UINT order);
  // Transforms the document (the parameter "respath" is the language
  // library's path) into a new file "Rux<hex>.htm" of the page folder and
  // gives its path. E_POINTER for a null buffer; E_UNEXPECTED without a
  // style sheet, for a document that does not load, a failed transformation,
  // no file or nothing written, or a path longer than the buffer.
  virtual HRESULT Transform(char* path, size_t size = 260);
  // E_OUTOFMEMORY when the text cannot grow.
  virtual HRESULT Append(const char* text);
  // The string library's formatter (printf conversions, "%@" an IXString).
  virtual HRESULT AppendFormat(const char* format, ...);

  const std::string& Text() const { return m_text; }

 private:
  void LoadStyleSheet(const std::string& text);
  std::string m_text;
  uint32_t m_pages = 0;
  _xsltStylesheet* m_style = nullptr;
};

// An attribute value: & < > " ' as entities, characters beyond ASCII as
// character references (the document declares ISO-8859-1).
std::string RuxHtmlEscape(const char* text);
// A whole CDATA section of the text; "]]>" and characters beyond ASCII
// close it and open another, so that no text breaks the page.
std::string RuxHtmlCData(const char* text);
// The user's page folder, made once per process with mode 0700:
// $XDG_RUNTIME_DIR/corvconsole-<pid>, else a new folder under TMPDIR;
// empty when neither can be made.
std::string RuxPageFolder();

// An overview page of 50 sections built and transformed into its file by
// the page builder, against the same XML written with std::string appends
// and transformed with libxslt's calls directly.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "explorer/snapin/ruxhtml.h"

namespace {

// Both benchmarks load the style sheet before the timed loop, then in each round build the XML for
// 50 sections, transform it, write the page to disk and delete it. Each section carries four
// properties and one action. The element names, attribute values and order of the two builds must
// stay in step, or the timings no longer compare equal work.
constexpr int kSections = 50;

std::string styleSheet() {
  std::ifstream in(RUXSNAPIN_SOURCE_DIR "/lang/RESOURCE.XSL", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_PageBuilder(benchmark::State& state) {
  CRuxHtmlResult page(styleSheet());
  char path[260];
  for (auto _ : state) {
    // One page object serves the whole run, so each round starts by clearing what the round before
    // appended.
    page.Reset();
    page.Append("<RESOURCE TYPE=\"webpage\" REFNAME=\"webpage_header\" ><RESOURCENAME><![CDATA[Data Sources]]>"
                "</RESOURCENAME>\r\n");
    for (int i = 0; i < kSections; ++i) {
      std::string n = std::to_string(i);
      page.BeginSection(("CORVANE_" + n).c_str(), static_cast<UINT>(i));
      // The value goes in with raw quotes and ampersand, while the hand-written build spells the
      // same text already escaped as &quot; and &amp;.
      page.AddProperty("Driver", "Corvane \"8.1\" & ODBC");
      page.AddProperty("Server", ("host" + n).c_str());
      page.AddProperty("Database", "SALES");
      page.AddProperty("Connections", n.c_str());
      page.AddAction("Connect", "go", ("Connect('CORVANE_" + n + "')").c_str());
      // BeginSection has no closing counterpart here, so the end tag is appended as plain text
      // after the section's last entry.
      page.Append("</SECTION>\r\n");
    }
    page.Append("</RESOURCE>\r\n");
    if (page.Transform(path) != S_OK) state.SkipWithError("transform");
    unlink(path);
  }
}
BENCHMARK(BM_PageBuilder)->Unit(benchmark::kMillisecond);

void BM_StringAndLibxslt(benchmark::State& state) {
  std::string xsl = styleSheet();
  // The compiled style sheet takes ownership of the parsed document, so xsltFreeStylesheet at the
  // end releases both and the document gets no xmlFreeDoc of its own.
  xsltStylesheetPtr style = xsltParseStylesheetDoc(xmlReadMemory(xsl.data(), static_cast<int>(xsl.size()), "x", nullptr, 0));
  std::string file = RuxPageFolder() + "/anchor.htm";
  for (auto _ : state) {
    std::string x = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<RESOURCE TYPE=\"webpage\" "
                    "REFNAME=\"webpage_header\" ><RESOURCENAME><![CDATA[Data Sources]]></RESOURCENAME>\r\n";
    for (int i = 0; i < kSections; ++i) {
      std::string n = std::to_string(i);
      x += "<SECTION NAME=\"CORVANE_" + n + "\" ORDER=\"" + n + "\">\r\n";
      x += "<PROPERTY NAME=\"Driver\" VALUE=\"Corvane &quot;8.1&quot; &amp; ODBC\" />\r\n";
      x += "<PROPERTY NAME=\"Server\" VALUE=\"host" + n + "\" />\r\n";
      x += "<PROPERTY NAME=\"Database\" VALUE=\"SALES\" />\r\n";
      x += "<PROPERTY NAME=\"Connections\" VALUE=\"" + n + "\" />\r\n";
      x += "<PROPERTY_WITH_ACTION NAME=\"Connect\" IMAGE=\"go\" ONCLICK=\"Connect(&apos;CORVANE_" + n +
           "&apos;)\" />\r\n</SECTION>\r\n";
    }
    x += "</RESOURCE>\r\n";
    xmlDocPtr doc = xmlReadMemory(x.data(), static_cast<int>(x.size()), "page.xml", nullptr, XML_PARSE_NONET);
    // Name and value pairs ended by a null pointer. libxslt evaluates each value as an XPath
    // expression, hence the inner quotes that make it a string literal.
    const char* params[] = {"respath", "''", nullptr};
    xmlDocPtr result = xsltApplyStylesheet(style, doc, params);
    xmlChar* html = nullptr;
    int length = 0;
    // libxslt allocates the buffer and reports its length in bytes. The buffer is released with
    // xmlFree, after the write.
    xsltSaveResultToString(&html, &length, result, style);
    FILE* f = fopen(file.c_str(), "wb");
    fwrite(html, 1, static_cast<size_t>(length), f);
    fclose(f);
    xmlFree(html);
    xmlFreeDoc(result);
    xmlFreeDoc(doc);
    unlink(file.c_str());
  }
  xsltFreeStylesheet(style);
  std::filesystem::remove_all(RuxPageFolder());
}
BENCHMARK(BM_StringAndLibxslt)->Unit(benchmark::kMillisecond);

}  // namespace

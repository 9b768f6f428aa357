// The system log's pages: order, the filter's full pages, moving back and
// forth, errors; and the source over the service's log.
#include "manager/itemsyslog.h"

#include <gtest/gtest.h>

#include <string>

#include "manager/tests/settings_fixture.h"
#include "talvo/testing/talvotesting.h"

namespace {

// A log of n entries, index 0 the oldest; types alternate 1, 2 unless one type.
class VectorSource : public SysLogSource {
 public:
  explicit VectorSource(int32_t n, int32_t onlyType = 0) : m_n(n), m_type(onlyType) {}
  int32_t Amount() override { return m_n; }
  void Read(int32_t index, EventDetail* event, SysLogEntryFields* fields) override {
    ++reads;
    if (index == failAt) throw CTalvoError(9, "lost", "");
    *fields = SysLogEntryFields();
    fields->type = m_type != 0 ? m_type : 1 + index % 2;
    fields->number = index;
    *event = EventDetail();
    event->code = AfxUtf16FromUtf8(std::to_string(index));
  }
  int reads = 0;
  int32_t failAt = -2;

 private:
  int32_t m_n, m_type;
};

// The first and last index of the current page, and its size.
std::string Span(const CSysLogPages& pages) {
  const CSysLogChunk* page = pages.Current();
  if (page == nullptr || page->events.empty()) return "empty";
  return AfxUtf8FromUtf16(page->events.front().code) + "-" + AfxUtf8FromUtf16(page->events.back().code) + " (" +
         std::to_string(page->events.size()) + ")";
}

std::vector<std::string> WalkForward(CSysLogPages& pages, SysLogSource& source, const SysMsgFilterValues* filter) {
  std::vector<std::string> spans;
  pages.Reset(source);
  pages.LoadCurrent(source, 50, filter, 0);
  spans.push_back(Span(pages));
  while (pages.CanNext()) {
    pages.Next();
    pages.LoadCurrent(source, 50, filter, 0);
    spans.push_back(Span(pages));
  }
  return spans;
}

TEST(SysLogPagesTest, PagesWalkTheLogInEitherOrderUntilNextIsGrayed) {
  VectorSource source(120);
  CSysLogPages ascending;
  EXPECT_EQ(WalkForward(ascending, source, nullptr),
            (std::vector<std::string>{"0-49 (50)", "50-99 (50)", "100-119 (20)"}));
  EXPECT_FALSE(ascending.CanNext());
  EXPECT_TRUE(ascending.CanPrevious());

  CSysLogPages descending;
  descending.SetReverse(true);
  EXPECT_EQ(WalkForward(descending, source, nullptr),
            (std::vector<std::string>{"119-70 (50)", "69-20 (50)", "19-0 (20)"}));

  // Back and forth reuses the loaded pages: nothing is read again.
  const int reads = source.reads;
  descending.Previous();
  descending.LoadCurrent(source, 50, nullptr, 0);
  EXPECT_EQ(Span(descending), "69-20 (50)");
  descending.Previous();
  EXPECT_FALSE(descending.CanPrevious());
  EXPECT_TRUE(descending.CanNext());
  descending.Next();
  descending.LoadCurrent(source, 50, nullptr, 0);
  EXPECT_EQ(Span(descending), "69-20 (50)");
  EXPECT_EQ(descending.PageCount(), 3u);
  EXPECT_EQ(source.reads, reads);

  // Exactly one page's worth: the first page ends at the log's end.
  VectorSource fifty(50);
  CSysLogPages exact;
  EXPECT_EQ(WalkForward(exact, fifty, nullptr), (std::vector<std::string>{"0-49 (50)"}));
}

TEST(SysLogPagesTest, AnEmptyLogGraysBothAndAFilterStillFillsWholePages) {
  VectorSource none(0);
  for (bool reverse : {false, true}) {
    CSysLogPages pages;
    pages.SetReverse(reverse);
    pages.Reset(none);
    pages.LoadCurrent(none, 50, nullptr, 0);
    EXPECT_EQ(Span(pages), "empty");
    EXPECT_FALSE(pages.CanNext());
    EXPECT_FALSE(pages.CanPrevious());
  }

  // Errors only over alternating types: each page holds 50 errors.
  VectorSource source(300);
  SysMsgFilterValues errors;
  errors.showErrors = 1;
  CSysLogPages pages;
  EXPECT_EQ(WalkForward(pages, source, &errors),
            (std::vector<std::string>{"0-98 (50)", "100-198 (50)", "200-298 (50)", "empty"}));
  // (index 299 remained unread after the third page: Next was offered.)
  // A filter that rejects everything reads the whole log for one empty page.
  VectorSource warnings(120, 2);
  CSysLogPages rejected;
  EXPECT_EQ(WalkForward(rejected, warnings, &errors), (std::vector<std::string>{"empty"}));
  EXPECT_EQ(warnings.reads, 120);
}

TEST(SysLogPagesTest, AReadErrorLeavesThePageUnloadedAndTheNextLoadReadsItAgain) {
  VectorSource source(120);
  source.failAt = 10;
  CSysLogPages pages;
  pages.Reset(source);
  EXPECT_THROW(pages.LoadCurrent(source, 50, nullptr, 0), CTalvoError);
  EXPECT_FALSE(pages.Current()->loaded);
  EXPECT_EQ(Span(pages), "empty");
  source.failAt = -2;
  pages.LoadCurrent(source, 50, nullptr, 0);
  EXPECT_EQ(Span(pages), "0-49 (50)");
}

TEST(SysLogSourceTest, TheServicesEntriesKeepTheirWholeMessageAndAnErrorBecomesAnItem) {
  talvo_testing::Reset();
  talvo_testing::AddLogEntry({{"Type", int32_t{2}},
                              {"Number", int32_t{404}},
                              {"Date", std::u16string(u"2027-01-03")},
                              {"Time", std::u16string(u"11:00:00")},
                              {"UserName", std::u16string(u"admin")},
                              {"Message", std::u16string(u"one\ntwo\nthree")}});
  talvo_testing::AddLogEntry({{"Type", int32_t{7}}, {"Number", int32_t{5}}});
  std::unique_ptr<CTalvo> talvo(CTalvo::create());
  ASSERT_GT(talvo->connect(u"", u"admin", talvo_testing::Encrypted(u"admin").c_str(), u"localhost", 1099), 0);
  std::unique_ptr<CLogManager> log(talvo->getLogManager());
  std::unique_ptr<SysLogSource> source = CemLogManagerSource(log.get());
  ASSERT_EQ(source->Amount(), 2);
  EventDetail event;
  SysLogEntryFields fields;
  source->Read(0, &event, &fields);
  EXPECT_EQ(event.message, u"one\ntwo\nthree");
  EXPECT_EQ(event.code, u"404");
  EXPECT_EQ(event.image, 12);
  EXPECT_EQ(event.user, u"admin");
  EXPECT_EQ(fields.date, "2027-01-03");
  EXPECT_EQ(fields.type, 2);
  source->Read(1, &event, &fields);
  EXPECT_EQ(event.image, 13);  // an unknown type

  talvo_testing::FailNext("CLogEntry::getDate", CTalvoError(31, "Entry gone", ""));
  source->Read(0, &event, &fields);
  EXPECT_EQ(event.code, u"31");
  EXPECT_EQ(event.message, u"Entry gone");
  EXPECT_EQ(event.user, u"Service Message");

  for (int32_t type : {1, 2, 3, 0, 4}) EXPECT_EQ(CemEventImage(type), type == 2 ? 12 : type == 3 ? 11 : 13) << type;
  log.reset();
  talvo.reset();
  talvo_testing::Reset();
}

// The node over a source of the test, in a private registry (the filter's
// settings start as a fresh profile's).
struct LogNode {
  explicit LogNode(SysLogSource* source) {
    ComObject<CItemSystemLog>* made = nullptr;
    EXPECT_EQ(ComObject<CItemSystemLog>::New(nullptr, nullptr, &made, nullptr, nullptr,
                                              std::unique_ptr<SysLogSource>(source)),
              S_OK);
    node = made;
    holder = ComPtr<IXNode>(static_cast<IXNode*>(made), false);
  }
  UINT State(LONG command) {
    UINT state = 99;
    return SUCCEEDED(node->GetCommandState(command, &state, FALSE, FALSE)) ? state : 99;
  }
  std::string Shown() {
    node->FillResultItems(nullptr);
    return Span(node->Pages());
  }
  CItemSystemLog* node = nullptr;
  ComPtr<IXNode> holder;
};

class SystemLogNodeTest : public SettingsTest {};

TEST_F(SystemLogNodeTest, CommandsPageTurnOrderAndFilterAsTheirStatesSay) {
  auto* source = new VectorSource(120);
  LogNode log(source);
  // A fresh profile: descending, all events.
  EXPECT_EQ(log.Shown(), "119-70 (50)");
  struct Case {
    LONG command;
    UINT state;
  } start[] = {{ID_CEM_ALL_EVENTS, ENABLED | CHECKED}, {ID_CEM_FILTER_EVENTS, ENABLED},
               {ID_CEM_FILTER_SETTINGS, ENABLED},      {ID_CEM_REFRESH, ENABLED},
               {ID_CEM_NEXT_PAGE, ENABLED},            {ID_CEM_PREVIOUS_PAGE, 0},
               {ID_CEM_ASCENDING, ENABLED},            {ID_CEM_DESCENDING, ENABLED | CHECKED},
               {ID_CEM_DETAIL, 99}};
  for (const Case& c : start) EXPECT_EQ(log.State(c.command), c.state) << c.command;

  log.node->OnCommand(ID_CEM_NEXT_PAGE);
  EXPECT_EQ(log.Shown(), "69-20 (50)");
  EXPECT_EQ(log.State(ID_CEM_PREVIOUS_PAGE), ENABLED);
  log.node->OnCommand(ID_CEM_NEXT_PAGE);
  EXPECT_EQ(log.Shown(), "19-0 (20)");
  EXPECT_EQ(log.State(ID_CEM_NEXT_PAGE), 0u);
  log.node->OnCommand(ID_CEM_PREVIOUS_PAGE);
  EXPECT_EQ(log.Shown(), "69-20 (50)");

  // Ascending starts again from the oldest, and is kept for the next node.
  log.node->OnCommand(ID_CEM_ASCENDING);
  EXPECT_EQ(log.Shown(), "0-49 (50)");
  EXPECT_EQ(log.State(ID_CEM_ASCENDING), ENABLED | CHECKED);
  EXPECT_EQ(log.State(ID_CEM_PREVIOUS_PAGE), 0u);
  LogNode again(new VectorSource(120));
  EXPECT_EQ(again.Shown(), "0-49 (50)");

  // Filter on (the fresh profile's criteria: errors and warnings of the
  // last hour): the test's entries have no readable date, so none is shown.
  log.node->OnCommand(ID_CEM_FILTER_EVENTS);
  EXPECT_EQ(log.State(ID_CEM_FILTER_EVENTS), ENABLED | CHECKED);
  EXPECT_EQ(log.Shown(), "empty");
  log.node->Filter().Values().timeLimit = 0;
  log.node->Filter().Values().showWarnings = 0;
  log.node->OnCommand(ID_CEM_REFRESH);
  EXPECT_EQ(log.Shown(), "0-98 (50)");
  log.node->OnCommand(ID_CEM_ALL_EVENTS);
  EXPECT_EQ(log.Shown(), "0-49 (50)");

  // A read error: the message view, page turns and order grayed; Refresh
  // reads again.
  source->failAt = 0;
  log.node->OnCommand(ID_CEM_REFRESH);
  EXPECT_EQ(log.Shown(), "empty");
  EXPECT_EQ(log.node->ServiceError().getErrorCode(), 9);
  EXPECT_FALSE(log.node->UsesListView());
  for (LONG c : {ID_CEM_NEXT_PAGE, ID_CEM_PREVIOUS_PAGE, ID_CEM_ASCENDING, ID_CEM_DESCENDING})
    EXPECT_EQ(log.State(c), 0u) << c;
  source->failAt = -2;
  log.node->OnCommand(ID_CEM_REFRESH);
  EXPECT_EQ(log.Shown(), "0-49 (50)");
  EXPECT_TRUE(log.node->UsesListView());
}

TEST_F(SystemLogNodeTest, AnEmptyLogGraysBothPageTurnsAndAnEventItemShowsItsTexts) {
  LogNode log(new VectorSource(0));
  EXPECT_EQ(log.Shown(), "empty");
  EXPECT_EQ(log.State(ID_CEM_NEXT_PAGE), 0u);
  EXPECT_EQ(log.State(ID_CEM_PREVIOUS_PAGE), 0u);

  EventDetail event;
  event.date = u"2027-01-03";
  event.time = u"11:00:00";
  event.code = u"404";
  event.user = u"admin";
  event.message = u"one\ntwo\nthree";
  event.image = 12;
  ComPtr<IXNodeResult> item;
  ASSERT_EQ(CItemEvent::New(event, item.out()), S_OK);
  RESULTDATAITEM record{};
  item->GetDisplayInfo(nullptr, &record, TRUE);
  EXPECT_EQ(record.mask, static_cast<UINT>(RDI_STR | RDI_IMAGE | RDI_PARAM));
  EXPECT_EQ(record.str, MMC_CALLBACK);
  EXPECT_EQ(record.nImage, 12);
  EXPECT_EQ(record.lParam, reinterpret_cast<LPARAM>(item.get()));
  const char16_t* texts[] = {u"2027-01-03", u"11:00:00", u"404", u"admin", u"one\ntwo\nthree", u"unknown name"};
  for (int column = 0; column < 6; ++column) {
    RESULTDATAITEM text{};
    text.mask = RDI_STR;
    text.nCol = column;
    item->GetDisplayInfo(nullptr, &text, FALSE);
    EXPECT_EQ(std::u16string(text.str), texts[column]) << column;
  }
  UINT state = 0;
  EXPECT_EQ(item->GetCommandState(nullptr, ID_CEM_DETAIL, &state, FALSE, FALSE), E_NOTIMPL);  // always enabled

  // "Detail ..." opens the event-detail window with the whole message.
  EXPECT_EQ(item->OnCommand(nullptr, ID_CEM_DETAIL), S_OK);
  CDlgEvent* shown = nullptr;
  for (CWnd* w : AfxGetTopLevelWindows())
    if (auto* d = dynamic_cast<CDlgEvent*>(w)) shown = d;
  ASSERT_NE(shown, nullptr);
  CString description;
  shown->GetDlgItem(IDC_EVENT_DESCRIPTION)->GetWindowText(description);
  EXPECT_NE(std::string(description.GetString()).find("three"), std::string::npos);
  EXPECT_NE(std::string(description.GetString()).find("two"), std::string::npos);
  shown->DestroyWindow();
}

}  // namespace

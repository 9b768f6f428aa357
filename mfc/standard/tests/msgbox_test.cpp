#include <gtest/gtest.h>

#include <string>

#include "mfc/standard/tests/recording.h"
#include "platform/afx/tests/afx_test_util.h"

namespace {

TEST(CatalogueTest, StandardTexts) {
  CUserMessageA* m = StandardCatalogue().GetMsg(22);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetShortMsg(), "There are no items.");
  EXPECT_EQ(m->GetFullMsg(), "");
  EXPECT_EQ(m->GetType(), TUM_TEXT);
  EXPECT_EQ(GetStandardText(22), "There are no items.");
  EXPECT_EQ(GetStandardText(41), "Insufficient memory");
  for (UINT n : {5u, 50u, 0xFFFFFFFFu}) EXPECT_EQ(StandardCatalogue().GetMsg(n), nullptr) << n;
  EXPECT_EQ(GetStandardText(5), "INTERNAL ERROR");

  CUserMessage missing(1, TUM_TEXT, 987654u, 987655u);
  EXPECT_EQ(missing.GetShortMsg(), "");
  EXPECT_EQ(missing.GetFullMsg(), "");
}

TEST(CatalogueTest, BuildingKeepsTheFirstOfTwiceAndFreesAll) {
  RecordingBoxes boxes;
  boxes.shift = true;
  static const CatalogueRow rows[] = {{7, "seven"}, {1, "one"}, {7, "again"}};
  CMessageManager m;
  BuildCatalogue(m, 10, rows, 3, "Task_Messages");
  EXPECT_EQ(m.GetMsg(7)->GetShortMsg(), "seven");
  EXPECT_EQ(m.GetMsg(1)->GetShortMsg(), "one");
  ASSERT_EQ(boxes.boxes.size(), 2u);  // the report and, Shift held, its detail
  EXPECT_NE(boxes.boxes[1].text.find("File: Task_Messages"), std::string::npos);
}

class FakeDialog : public CDialog {
 public:
  explicit FakeDialog(std::function<void()> body) : m_body(std::move(body)) {}
  INT_PTR DoModal() override {
    m_hWnd = reinterpret_cast<HWND>(this);
    m_body();
    m_hWnd = nullptr;
    return IDOK;
  }

 private:
  std::function<void()> m_body;
};

TEST(MessageBoxTest, OwnerIsTheInnermostLiveDialog) {
  RecordingBoxes boxes;
  CMessageBox::SetCommonTitle("Corvane");
  EXPECT_EQ(CMessageBox::Show("plain", MB_OK | MB_ICONINFORMATION), IDOK);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].owner, nullptr);  // the application's own box

  FakeDialog* innerSeen = nullptr;
  FakeDialog outer([&] {
    FakeDialog inner([&] { CMessageBox::Show("inside", MB_OK | MB_ICONWARNING); });
    innerSeen = &inner;
    EXPECT_EQ(CMsgBoxOwner::DoModal(&inner), IDOK);
  });
  EXPECT_EQ(CMsgBoxOwner::DoModal(&outer), IDOK);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].owner, innerSeen);
  EXPECT_EQ(boxes.boxes[1].caption, "Corvane");
  EXPECT_EQ(CMessageBox::m_stack.GetSize(), 0);
  EXPECT_TRUE(ThrowsPtr<CUserException>([] { CMessageBox::Pop(); }));
  EXPECT_EQ(CMsgBoxOwner::DoModal(nullptr), -1);
}

TEST(MessageBoxTest, InternalErrorShowsItsDetailOnlyWithShift) {
  RecordingBoxes boxes;
  boxes.answers = {IDOK, IDCANCEL};
  CError empty;
  empty.ShowError(nullptr, nullptr);  // an internal error of the unit "Error"
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  EXPECT_EQ(boxes.boxes[0].type, MB_ICONERROR);

  boxes.shift = true;
  boxes.answers = {IDOK, IDCANCEL};
  EXPECT_EQ(ShowInternalError("RegItem", 321), IDCANCEL);  // the detail box answers
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[2].text, std::string("INTERNAL ERROR\n\nDate:") + AfxBuildDate() + "  Time:" +
                                     AfxBuildTime() + "\nFile: RegItem\nLine: 321");
  // The compiler's forms: "Jun  6 2017" and "04:26:59".
  std::string date = AfxBuildDate(), time = AfxBuildTime();
  ASSERT_EQ(date.size(), 11u);
  EXPECT_TRUE(isupper(date[0]) && islower(date[1]) && date[3] == ' ' && date[6] == ' ') << date;
  EXPECT_NE(date[4], '0') << date;
  ASSERT_EQ(time.size(), 8u);
  EXPECT_TRUE(time[2] == ':' && time[5] == ':') << time;

  // The unbalanced owner stack is reported, not fatal.
  CWnd w;
  {
    CMsgBoxOwner owner(&w, false);
    EXPECT_FALSE(owner.Pop());
  }
  EXPECT_EQ(boxes.boxes.size(), 5u);
}

// Console dialogue over given streams: returns the answer, fills `printed`.
int Console(const std::string& input, UINT type, const char* text, std::string* printed) {
  FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  if (input.empty()) in = fopen("/dev/null", "r");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  CMessageBox::SetConsoleStreams(in, out);
  int answer = CMessageBox::Show(text, type);
  CMessageBox::SetConsoleStreams(nullptr, nullptr);
  fclose(in);
  fclose(out);
  *printed = std::string(buf, len);
  free(buf);
  return answer;
}

TEST(ConsoleDialogueTest, AnswersFromTheInput) {
  RecordingBoxes boxes;
  EXPECT_TRUE(CMessageBox::SetWindowMode(false));  // it was windows
  struct Case {
    std::string input;
    UINT type;
    int answer;
    std::string printed;
  };
  const Case cases[] = {
      {"x\ny\n", MB_YESNO | MB_ICONQUESTION, IDYES, "QUESTION - Go on? (Yes/No)"},
      {"xy", MB_YESNO | MB_ICONQUESTION, IDYES, "QUESTION - Go on? (Yes/No)"},
      {"n", MB_YESNOCANCEL | MB_ICONWARNING, IDNO, "EXCLAMATION - Go on? (Yes/No/Cancel)"},
      {"i", MB_ABORTRETRYIGNORE | MB_ICONERROR, IDIGNORE, "ERROR - Go on? (Abort/Retry/Ignore)"},
      {"o", MB_OKCANCEL | MB_USERICON, IDOK, "INFORMATION - Go on? (Ok/Cancel)"},
      {"zzz", MB_RETRYCANCEL | MB_ICONINFORMATION, IDCANCEL, "INFORMATION - Go on? (Retry/Cancel)"},  // end of input
      {"", MB_YESNO | MB_ICONQUESTION, -1, "QUESTION - Go on? (Yes/No)"},  // no cancel to give
      {"", MB_OK | MB_ICONINFORMATION, IDOK, "INFORMATION - Go on? (Enter)"},
      {"\n", MB_OK | MB_ICONINFORMATION, IDOK, "INFORMATION - Go on? (Enter)"},
  };
  for (const Case& c : cases) {
    std::string printed;
    EXPECT_EQ(Console(c.input, c.type, "Go on?", &printed), c.answer) << c.printed;
    EXPECT_EQ(printed, c.printed);
  }

  // Two boxes on one input: the first takes its whole line.
  std::string input = "y\n\n", printed;
  FILE* in = fmemopen(input.data(), input.size(), "r");
  FILE* out = fopen("/dev/null", "w");
  CMessageBox::SetConsoleStreams(in, out);
  EXPECT_EQ(CMessageBox::Show("a", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(CMessageBox::Show("b", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(fgetc(in), EOF);
  CMessageBox::SetConsoleStreams(nullptr, nullptr);
  fclose(in);
  fclose(out);

  EXPECT_EQ(Console("y", MB_YESNO | MB_ICONQUESTION, "line\r\none\n\rtwo\nthree", &printed), IDYES);
  EXPECT_EQ(printed, "QUESTION - line one two three (Yes/No)");
  EXPECT_EQ(Console("%s%d", MB_YESNO | MB_ICONQUESTION, "100%s%n", &printed), -1);
  EXPECT_EQ(printed, "QUESTION - 100%s%n (Yes/No)");  // texts are never formats
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(ConsoleDialogueTest, BoxesItCannotExpress) {
  RecordingBoxes boxes;
  CMessageBox::SetWindowMode(false);
  std::string printed;
  // The report of the missing icon is itself a console box: it waits for a line.
  EXPECT_EQ(Console("\n", MB_YESNO, "no icon", &printed), -1);
  EXPECT_EQ(printed, "ERROR - INTERNAL ERROR (Enter)");
  EXPECT_EQ(Console("\n", 0x09 | MB_ICONQUESTION, "bad buttons", &printed), -1);
  EXPECT_EQ(printed, "ERROR - INTERNAL ERROR (Enter)");
  EXPECT_FALSE(CMessageBox::SetWindowMode(true));
}

}  // namespace

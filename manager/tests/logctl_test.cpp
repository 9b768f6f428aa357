// The message log control against a receiver of the console's table: the
// replay on registration, "#0", the log emptied, rows and their colours.
#include "manager/logctl.h"

#include <gtest/gtest.h>

#include <string>

#include "explorer/console/propsheet.h"
#include "manager/testing/recordingreceiver.h"
#include "platform/win/dc.h"

namespace {

// A row is a list of runs, one for each piece of text with its own colour. Joining them lets a
// test compare the words without caring where the colour changes.
std::u16string RowText(const CMessageLogCtrl::Row& row) {
  std::u16string out;
  for (const auto& run : row) out += run.text;
  return out;
}

// Owns one BSTR. The tests use it as a temporary, so the string lives until the end of the call it
// is passed to.
struct Bstr {
  BSTR b;
  explicit Bstr(const std::u16string& text) : b(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(b); }
};

class LogControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_EQ(RecordingReceiverObject::Create(nullptr, nullptr, IID_IXReceiver, receiverRef.outVoid()), S_OK);
    receiver = static_cast<RecordingReceiver*>(receiverRef.get());
    ASSERT_EQ(MmcRegisterReceiver(receiverRef.get(), &number), S_OK);
    ASSERT_EQ(MessageLogObject::Create(nullptr, nullptr, IID_IMessageLog, log.outVoid()), S_OK);
    control = static_cast<CMessageLogCtrl*>(log.get());
  }
  // The control lets go of the receiver first, while the receiver's number is still in the table;
  // the number is given back after that.
  void TearDown() override {
    log->SetReceiver(Bstr(u"#0").b);
    MmcRevokeReceiver(number);
  }
  // The number goes into the address in hexadecimal after the last "#": receiver 26 gives
  // "#VDB_FR2.HTM#1a".
  std::u16string Location() const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(number));
    return u"#VDB_FR2.HTM#" + AfxUtf16FromUtf8(hex);
  }
  ConsoleNodeManagerRegistration nodeManager;
  ComPtr<IXReceiver> receiverRef;
  RecordingReceiver* receiver = nullptr;
  DWORD number = 0;
  ComPtr<IMessageLog> log;
  CMessageLogCtrl* control = nullptr;
};

TEST_F(LogControlTest, RegisteringReplaysTheStoredLinesOldestFirst) {
  receiver->Log(u"<Instance start successful.>\n", RGB(0, 0, 192));
  receiver->Log(u"<Shutdown failed.>\n", RGB(192, 0, 0));
  ASSERT_EQ(log->SetReceiver(Bstr(Location()).b), S_OK);
  // The receiver records the code of each call the control makes: 1 here for registering, 3 for
  // emptying the log and 0 when the hosted control is deactivated. Letting go through "#0" records
  // nothing.
  EXPECT_EQ(receiver->actions, std::vector<LONG>{1});
  EXPECT_EQ(control->Receiver(), receiver);
  receiver->Log(u"later", RGB(0, 0, 0));
  const auto& rows = control->Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(RowText(rows[0]), u"<Instance start successful.>");
  EXPECT_EQ(rows[0][0].colour, RGB(0, 0, 192));
  EXPECT_EQ(RowText(rows[1]), u"<Shutdown failed.>");
  EXPECT_EQ(rows[1][0].colour, RGB(192, 0, 0));
  EXPECT_EQ(RowText(rows[2]), u"later");
  LONG count = 0;
  EXPECT_EQ(log->get_LineCount(&count), S_OK);
  EXPECT_EQ(count, 3);

  // The same receiver again registers nothing twice; "#0" only lets go.
  log->SetReceiver(Bstr(Location()).b);
  log->SetReceiver(Bstr(u"#0").b);
  EXPECT_EQ(receiver->actions, std::vector<LONG>{1});
  EXPECT_EQ(control->Receiver(), nullptr);
  // A number the table lacks is no receiver either.
  log->SetReceiver(Bstr(u"#ffff").b);
  EXPECT_EQ(control->Receiver(), nullptr);
}

TEST_F(LogControlTest, ClearEmptiesBothLogsAndDeactivationLeavesTheReceiver) {
  log->SetReceiver(Bstr(Location()).b);
  receiver->Log(u"one\n", RGB(1, 2, 3));
  ASSERT_EQ(log->Clear(), S_OK);
  EXPECT_TRUE(control->Rows().empty());
  EXPECT_TRUE(receiver->lines.empty());
  EXPECT_EQ(receiver->actions, (std::vector<LONG>{1, 3}));
  EXPECT_EQ(receiver->Listeners(), 1u);

  // The page that hosts it goes: the control's window ends.
  CAxContainerWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
  ASSERT_EQ(host.AttachControl(log.get()), S_OK);
  ASSERT_EQ(host.Activate(), S_OK);
  EXPECT_NE(control->Window(), nullptr);
  host.Deactivate();
  EXPECT_EQ(receiver->actions, (std::vector<LONG>{1, 3, 0}));
  EXPECT_EQ(receiver->Listeners(), 0u);
  host.DestroyWindow();
}

TEST_F(LogControlTest, TextsBreakIntoRowsAndTheLastRowsAreDrawnInTheirColours) {
  // The leading newline closes an empty row 0, and the trailing one ends row 1. "tail " has no
  // newline, so "end" joins it in row 2 as a second run with its own colour.
  log->AddLine(Bstr(u"\n<Instance settings were modified sucessfully.>\n").b, RGB(0, 0, 192));
  log->AddLine(Bstr(u"tail ").b, RGB(0, 0, 0));
  log->AddLine(Bstr(u"end").b, RGB(192, 0, 0));
  const auto& rows = control->Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].empty());
  EXPECT_EQ(RowText(rows[1]), u"<Instance settings were modified sucessfully.>");
  ASSERT_EQ(rows[2].size(), 2u);  // two runs in one row
  EXPECT_EQ(rows[2][1].colour, RGB(192, 0, 0));

  CRecordingDC dc;
  control->OnDraw(&dc, CRect(0, 0, 300, 26));  // two rows fit: the newest
  auto texts = dc.Of("text");
  // Two rows give three texts because the last row holds two runs. The second run starts at the
  // right edge of the first.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "<Instance settings were modified sucessfully.>");
  EXPECT_EQ(texts[0].colour, RGB(0, 0, 192));
  EXPECT_EQ(texts[2].text, "end");
  EXPECT_EQ(texts[2].colour, RGB(192, 0, 0));
  EXPECT_EQ(texts[2].rect.left, texts[1].rect.right);

  // The 10005 further lines go past the limit, so old rows must be dropped. The name rows is a
  // reference to the control's own list and shows its size after the loop.
  for (int i = 0; i < 10005; ++i) log->AddLine(Bstr(u"x\n").b, 0);
  EXPECT_EQ(rows.size(), CMessageLogCtrl::kMaxRows);
}

}  // namespace

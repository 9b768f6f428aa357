// Remote paths: composed as the platform's path maker does, with the
// service's separator; split back into their parts; a service error's view.
#include "manager/itemtalvo.h"

#include <gtest/gtest.h>

namespace {

TEST(RemotePathTest, APathIsComposedWithTheServicesSeparator) {
  struct Case {
    char16_t separator;
    const char16_t *drive, *dir, *name, *ext, *path;
  };
  const Case cases[] = {
      {u'/', u"C:", u"\\data\\db\\", u"sales", u".n00", u"C:/data/db/sales.n00"},
      {u'\\', u"C:", u"\\data\\db\\", u"sales", u".n00", u"C:\\data\\db\\sales.n00"},
      {u'/', u"D", u"/srv/db", u"sales", u"n00", u"D:/srv/db/sales.n00"},  // colon, separator and dot added
      {u'/', u"", u"", u"sales", u"", u"sales"},
      {u'/', u"", u"\\data\\", u"", u"", u"/data/"},
  };
  // The first two rows feed in the same parts and differ in the separator: with a slash, the
  // backslashes of the folder are turned into slashes too. An empty part adds nothing, so a
  // missing drive leaves no lone colon, and a folder without a file name keeps its closing
  // separator.
  for (const Case& c : cases)
    EXPECT_EQ(CemMakeRemotePath(c.separator, c.drive, c.dir, c.name, c.ext), c.path) << static_cast<int>(c.separator);
  std::u16string drive, dir, name, ext;
  CemSplitRemotePath(u"C:\\data\\db\\sales.n00", &drive, &dir, &name, &ext);
  EXPECT_EQ(drive + u"|" + dir + u"|" + name + u"|" + ext, u"C:|\\data\\db\\|sales|.n00");
  // The four strings still hold the parts of the first path, so the split must also empty the
  // drive and extension it does not find. The dot in db.old stands before the last separator and
  // therefore starts no extension.
  CemSplitRemotePath(u"/srv/db.old/sales", &drive, &dir, &name, &ext);
  EXPECT_EQ(drive + u"|" + dir + u"|" + name + u"|" + ext, u"|/srv/db.old/|sales|");
}

TEST(RemotePathTest, AServiceErrorFillsTheMessageView) {
  struct Case {
    CTalvoError error;
    const char16_t *title, *body;
  };
  const Case cases[] = {{CTalvoError(42, "Locked", "by admin"), u"Service Error: 42", u"Locked\n\nDetails:\nby admin"},
                        {CTalvoError(7, "Gone"), u"Service Error: 7", u"Gone"}};
  for (const Case& c : cases) {
    IconIdentifier icon = Icon_None;
    LPOLESTR title = nullptr, body = nullptr;
    ASSERT_EQ(CemServiceErrorText(c.error, &icon, &title, &body), S_OK);
    EXPECT_EQ(icon, Icon_Error);
    EXPECT_EQ(std::u16string(title), c.title);
    EXPECT_EQ(std::u16string(body), c.body);
    // Both texts are handed over as task memory, so the caller frees them.
    CoTaskMemFree(title);
    CoTaskMemFree(body);
  }
}

}  // namespace

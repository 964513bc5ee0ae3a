// UploadedFileInfo as a page reads it: stored files keyed by field name, the empty item
// (FileLen -1) for a field without a file, the collection's error for a numeric index,
// Remove that never fails, and Add that lets the collection's refusal through.
#include <gtest/gtest.h>

#include "collection_reads.h"
#include "component/status.h"
#include "results/file.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::EnumeratedTexts;
using testing::ErrorOf;
using testing::FilePart;
using testing::NewFileItem;

// A page that has stored a.jpg (3 bytes) from photo and empty.bin (0 bytes) from scan.
struct TwoFilesPage : ::testing::Test {
  testing::MappedDrives drive;  // first: the Upload object takes the file system it maps
  // The first part carries a client path, so the stored name and CliPath can be told apart; the
  // second has no bytes, so a real length of 0 can be told from -1.
  testing::Page page{
      Body({FilePart("photo", "C:\\pics\\a.jpg", "abc"), FilePart("scan", "empty.bin", "")}),
      testing::kContentType};

  void SetUp() override {
    page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
    page.upload->Call(u"FileExtensionList");
    // A fatal failure in SetUp keeps the test body from running on a page without files.
    ASSERT_EQ(page.Upload(), component::kSuccess);
  }
  DispatchRef Files() { return page.Get(u"UploadedFileInfo").ToObject(); }
};

TEST_F(TwoFilesPage, ListsTheStoredFilesInBodyOrder) {
  Dispatch& upload = *page.upload;
  // The index picks an item, and ToText on that item reads its default member, here the stored
  // file name.
  EXPECT_EQ(upload.Get(u"UploadedFileInfo", {Variant(u"photo")}).ToText(), u"a.jpg");
  EXPECT_EQ(upload.Get(u"UploadedFileInfo", {Variant::Long(2)}).ToText(), u"empty.bin");
  // The key is matched without regard to case, while FormName keeps the spelling that was sent.
  auto photo = Files()->Default({Variant(u"PHOTO")}).ToObject();
  EXPECT_EQ(photo->Get(u"FormName").ToText(), u"photo");
  EXPECT_EQ(photo->Get(u"FileLen").ToLong(), 3);
  EXPECT_EQ(photo->Get(u"CliPath").ToText(), u"C:\\pics\\a.jpg");
  EXPECT_EQ(EnumeratedTexts(Files(), u"FormName"), (std::vector<Text>{u"photo", u"scan"}));
  EXPECT_EQ(upload.Get(u"NumOfUploadedFiles").ToInteger(), 2);
  // Without an index, the name and length are those of the first file in the collection.
  EXPECT_EQ(upload.Get(u"UploadedFileName").ToText(), u"a.jpg");
  EXPECT_EQ(upload.Get(u"UploadedFileLen").ToLong(), 3);
}

// The defaults describe the item given for a field without a file, so a row that stops after its
// error expects exactly that item or, with an error, has no item to check.
struct LookupCase {
  const char* what;
  Variant index;
  std::int32_t error;  // the collection's error for a numeric index, else 0
  Text file_name = {};
  std::int32_t file_len = -1;
  Text form_name = {};
};

TEST_F(TwoFilesPage, AFieldWithoutAFileGivesAnItemNeverFilledIn) {
  // The type of the index matters. Text is a key even when it looks like a number: "1" is refused
  // although position 1 exists. Null gives the empty item, but an empty Variant is out of range,
  // just as position 0 is.
  const LookupCase cases[] = {
      {"a real empty file is 0 bytes", Variant(u"scan"), 0, u"empty.bin", 0, u"scan"},
      {"field name in other case", Variant(u"Photo"), 0, u"a.jpg", 3, u"photo"},
      {"missing field name", Variant(u"nosuch"), 0},
      {"empty field name", Variant(u""), 0},
      {"null", Variant::Null(), 0},
      {"missing key that reads as a number", Variant(u"1"), err::kInvalidArgument},
      {"position 0", Variant::Long(0), err::kSubscriptOutOfRange},
      {"position past the end", Variant::Long(3), err::kSubscriptOutOfRange},
      {"empty index", Variant(), err::kSubscriptOutOfRange},
  };
  for (const auto& c : cases) {
    DispatchRef item;
    EXPECT_EQ(ErrorOf([&] { item = Files()->Get(u"item", {c.index}).ToObject(); }), c.error)
        << c.what;
    if (c.error == 0) {
      ASSERT_TRUE(item) << c.what;
      EXPECT_EQ(item->Get(u"FileName").ToText(), c.file_name) << c.what;
      EXPECT_EQ(item->Get(u"FileLen").ToLong(), c.file_len) << c.what;
      EXPECT_EQ(item->Get(u"FormName").ToText(), c.form_name) << c.what;
      if (c.file_len == -1) {
        EXPECT_EQ(item->Get(u"CliPath").ToText(), u"") << c.what;
      }
    }
    // Holds after each lookup, so the item made for a missing field must not have been added.
    EXPECT_EQ(Files()->Get(u"Count").ToLong(), 2) << c.what;
  }
}

TEST_F(TwoFilesPage, RemoveOfAMissingEntryDoesNothing) {
  // These include the indexes that raise an error when read. Text "2" must not be taken as
  // position 2, or empty.bin would go.
  const Variant missing[] = {Variant(u"nosuch"), Variant::Long(3), Variant::Long(0),
                             Variant(u"2"),      Variant::Null(),  Variant()};
  for (const auto& index : missing) {
    EXPECT_EQ(ErrorOf([&] { Files()->Call(u"Remove", {index}); }), 0);
  }
  EXPECT_EQ(EnumeratedTexts(Files(), u"FormName"), (std::vector<Text>{u"photo", u"scan"}));
  Files()->Call(u"Remove", {Variant(u"PHOTO")});
  // With photo gone, scan moves up to first place and its file name is the one reported.
  EXPECT_EQ(page.Get(u"UploadedFileName").ToText(), u"empty.bin");
}

struct AddCase {
  const char* what;
  Variant item;
  Variant key;
  std::int32_t error;
};

TEST(FileAdd, LetsTheCollectionsRefusalThroughAndStoresNothing) {
  // The keys clash with the three entries stored below. The accented row needs case matching
  // beyond ASCII, and an omitted key clashes with the entry stored under empty text.
  const AddCase cases[] = {
      {"the same field name", Variant(NewFileItem(u"photo", u"b.jpg", 5)), Variant(u"photo"),
       err::kKeyExists},
      {"the field name in other case", Variant(NewFileItem(u"PHOTO", u"b.jpg", 5)),
       Variant(u"PHOTO"), err::kKeyExists},
      {"accented names differing in case", Variant(NewFileItem(u"\u00E9t\u00E9", u"b.jpg", 5)),
       Variant(u"\u00C9T\u00C9"), err::kKeyExists},
      {"no key is the empty key, taken", Variant(NewFileItem(u"", u"b.jpg", 5)), Variant::Missing(),
       err::kKeyExists},
      {"Nothing", Variant(DispatchRef()), Variant(u"other"), err::kObjectRequired},
      {"an item of the other class", Variant(testing::NewFormItem(u"x", u"1")), Variant(u"x"),
       err::kTypeMismatch},
      {"a new field name", Variant(NewFileItem(u"scan", u"c.png", 0)), Variant(u"scan"), 0},
  };
  for (const auto& c : cases) {
    // A new collection for each row, so the accepted one cannot affect a later count.
    DispatchRef files = std::make_shared<results::ClsFile>();
    files->Call(u"Add", {Variant(NewFileItem(u"photo", u"a.jpg", 3)), Variant(u"photo")});
    files->Call(u"Add", {Variant(NewFileItem(u"", u"noname.txt", 1)), Variant(u"")});
    files->Call(u"Add",
                {Variant(NewFileItem(u"\u00E9t\u00E9", u"e.txt", 1)), Variant(u"\u00E9t\u00E9")});
    EXPECT_EQ(ErrorOf([&] { files->Call(u"Add", {c.item, c.key}); }), c.error) << c.what;
    // Three entries were stored first, so an accepted item makes 4 and a refused one leaves 3.
    EXPECT_EQ(files->Get(u"Count").ToLong(), c.error == 0 ? 4 : 3) << c.what;
    // A refusal must not replace the stored item either: b.jpg under the same key would show here.
    EXPECT_EQ(files->Default({Variant(u"photo")}).ToText(), u"a.jpg") << c.what;
  }
}

// The two field names differ only in case, so they are one key. Form fields would join their
// values in this position, but a second file has nothing to join and the whole upload fails.
TEST(FileUpload, ASecondFileOfOneFieldNameFailsTheUploadAndIsRolledBack) {
  testing::MappedDrives drive;
  testing::Page page(Body({FilePart("photo", "a.jpg", "abc"), FilePart("PHOTO", "b.jpg", "de")}),
                     testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_LT(page.Upload(), 0);
  // Upload reports the failure through its negative result and does not raise it; the page reads
  // the error number here.
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kKeyExists);
  EXPECT_EQ(page.Get(u"NumOfUploadedFiles").ToInteger(), 0);
  // The first file was acceptable by itself, yet it must not remain on the drive.
  EXPECT_FALSE(drive.Exists("up/a.jpg"));
}

}  // namespace
}  // namespace kelvo

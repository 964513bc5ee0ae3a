// The result members of Upload: the shortcut properties over UploadedFileInfo, the 16-bit
// file count, the collections made on first use and kept, and the order in which a
// destroyed Upload lets go of them.
#include <gtest/gtest.h>

#include <string>

#include "collection_reads.h"
#include "component/upload.h"
#include "platform/filesystem/file_system.h"

namespace kelvo {
namespace {

using testing::ErrorOf;
using testing::NewFileItem;

// One file item to add. The text in field is used twice, as the item's field name and as its key
// in the collection, so removing by the key "photo" finds the item stored for that field.
struct Stored {
  Text field;
  Text name;
  std::int32_t len;
};

// One scenario: the files are added in order, the removals follow, and the last three members are
// what the shortcuts must then report. An empty collection has to answer 0, an empty name and a
// length of 0 rather than fail.
struct ShortcutCase {
  const char* what;
  std::vector<Stored> files;
  std::vector<Variant> removed = {};  // Remove calls after the adds
  std::int16_t count;
  Text first_name;
  std::int32_t first_len;
};

TEST(UploadShortcuts, DescribeTheFirstEntryByPosition) {
  const ShortcutCase cases[] = {
      {"no file", {}, {}, 0, u"", 0},
      {"one file", {{u"photo", u"a.jpg", 3}}, {}, 1, u"a.jpg", 3},
      {"one empty file", {{u"photo", u"a.jpg", 0}}, {}, 1, u"a.jpg", 0},
      {"two files", {{u"photo", u"a.jpg", 3}, {u"scan", u"b.png", 7}}, {}, 2, u"a.jpg", 3},
      {"the first removed",
       {{u"photo", u"a.jpg", 3}, {u"scan", u"b.png", 7}},
       {Variant::Long(1)},
       1,
       u"b.png",
       7},
      {"all removed", {{u"photo", u"a.jpg", 3}}, {Variant(u"photo")}, 0, u"", 0},
      // Position 1, never the key "1".
      {"a field named 1 second",
       {{u"photo", u"a.jpg", 3}, {u"1", u"one.txt", 9}},
       {},
       2,
       u"a.jpg",
       3},
  };
  for (const auto& c : cases) {
    component::Upload upload(fs::DefaultFileSystem());
    DispatchRef files = upload.Get(u"UploadedFileInfo").ToObject();
    for (const auto& f : c.files) {
      files->Call(u"Add", {Variant(NewFileItem(f.field, f.name, f.len)), Variant(f.field)});
    }
    // An index is either a position counted from 1 or a key. Removing position 1 of a.jpg and
    // b.png leaves b.png as the new first entry, so the name becomes b.png and the length 7.
    for (const auto& index : c.removed) files->Call(u"Remove", {index});
    EXPECT_EQ(upload.Get(u"NumOfUploadedFiles").ToInteger(), c.count) << c.what;
    EXPECT_EQ(upload.Get(u"UploadedFileName").ToText(), c.first_name) << c.what;
    EXPECT_EQ(upload.Get(u"UploadedFileLen").ToLong(), c.first_len) << c.what;
  }
}

TEST(UploadShortcuts, TheFileCountOverflowsPast32767) {
  component::Upload upload(fs::DefaultFileSystem());
  DispatchRef files = upload.Get(u"UploadedFileInfo").ToObject();
  for (int i = 0; i < 32767; ++i) {
    // The keys run from f0 to f32766 and all differ, which fills the collection up to the largest
    // signed 16-bit number.
    Text field = TextFromAscii(std::to_string(i));
    field.insert(field.begin(), u'f');
    files->Call(u"Add", {Variant(NewFileItem(field, field, i)), Variant(field)});
  }
  EXPECT_EQ(upload.Get(u"NumOfUploadedFiles").ToInteger(), 32767);
  files->Call(u"Add", {Variant(NewFileItem(u"last", u"last", 1)), Variant(u"last")});
  // With 32768 entries the count no longer fits 16 bits, so the read raises the overflow error
  // instead of wrapping to -32768. The collection's own Count is a 32-bit number and still gives
  // 32768.
  EXPECT_EQ(ErrorOf([&] { upload.Get(u"NumOfUploadedFiles"); }), err::kOverflow);
  EXPECT_EQ(files->Get(u"Count").ToLong(), 32768);
  // The other shortcuts still answer.
  EXPECT_EQ(upload.Get(u"UploadedFileName").ToText(), u"f0");
  // The first item was made with i = 0, hence the length 0.
  EXPECT_EQ(upload.Get(u"UploadedFileLen").ToLong(), 0);
}

TEST(UploadCollections, AreMadeOnFirstUseAndTheSameOnEveryRead) {
  component::Upload upload(fs::DefaultFileSystem());
  // A shortcut read makes UploadedFileInfo; the later read is that same collection.
  EXPECT_EQ(upload.Get(u"NumOfUploadedFiles").ToInteger(), 0);
  DispatchRef files = upload.Get(u"UploadedFileInfo").ToObject();
  DispatchRef form = upload.Get(u"Form").ToObject();
  EXPECT_EQ(upload.Get(u"UploadedFileInfo").ToObject(), files);
  EXPECT_EQ(upload.Get(u"Form").ToObject(), form);
  EXPECT_NE(DispatchRef(form), DispatchRef(files));
  // The item goes in through the reference obtained earlier, and the shortcut sees it because both
  // work on one object.
  files->Call(u"Add", {Variant(NewFileItem(u"photo", u"a.jpg", 3)), Variant(u"photo")});
  EXPECT_EQ(upload.Get(u"NumOfUploadedFiles").ToInteger(), 1);
  form->Call(u"Add", {Variant(testing::NewFormItem(u"color", u"red")), Variant(u"color")});
  EXPECT_EQ(upload.Get(u"Form", {Variant(u"color")}).ToText(), u"red");
}

// Items that note when they go, to see the order in which the collections are released.
std::vector<std::string>& Released() {
  static std::vector<std::string> log;
  return log;
}
struct NotedFormItem : results::ClsFormItem {
  ~NotedFormItem() override { Released().push_back("form item"); }
};
struct NotedFileItem : results::ClsFileItem {
  ~NotedFileItem() override { Released().push_back("file item"); }
};

TEST(UploadCollections, ADestroyedUploadReleasesUploadedFileInfoFirstThenForm) {
  Released().clear();
  std::weak_ptr<Dispatch> form, files;
  {
    // upload is declared before f and u and is therefore destroyed after them. By then it holds
    // the last references to both collections, so the log shows the order in which Upload itself
    // drops them. Form is read first here, so a release in creation order would log the form item
    // first.
    auto upload = std::make_shared<component::Upload>(fs::DefaultFileSystem());
    DispatchRef f = upload->Get(u"Form").ToObject();
    DispatchRef u = upload->Get(u"UploadedFileInfo").ToObject();
    f->Call(u"Add", {Variant(DispatchRef(std::make_shared<NotedFormItem>())), Variant(u"a")});
    u->Call(u"Add", {Variant(DispatchRef(std::make_shared<NotedFileItem>())), Variant(u"b")});
    // Weak references show whether the collections are gone without keeping them alive.
    form = f;
    files = u;
  }
  EXPECT_TRUE(form.expired());
  EXPECT_TRUE(files.expired());
  EXPECT_EQ(Released(), (std::vector<std::string>{"file item", "form item"}));
}

TEST(UploadCollections, ACollectionThePageStillHoldsOutlivesTheUpload) {
  DispatchRef form;
  {
    component::Upload upload(fs::DefaultFileSystem());
    // This reference becomes the last one when upload goes out of scope, and the collection has to
    // keep working without its maker.
    form = upload.Get(u"Form").ToObject();
    form->Call(u"Add", {Variant(testing::NewFormItem(u"color", u"red")), Variant(u"color")});
  }
  EXPECT_EQ(form->Default({Variant(u"color")}).ToText(), u"red");
  EXPECT_EQ(form->Get(u"Count").ToLong(), 1);
}

}  // namespace
}  // namespace kelvo

// Form as a page reads it after an upload, through dispatch by member name only: the
// joined value through the two default members, positions and keys, the empty item for a
// missing name, the collection's error for a numeric index, Remove and For Each.
#include <gtest/gtest.h>

#include "collection_reads.h"
#include "results/form.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::EnumeratedTexts;
using testing::ErrorOf;
using testing::Field;
using testing::Part;

// One page that has run Upload over `parts` into C:\up\.
struct UploadedPage {
  testing::MappedDrives drive;  // first: the Upload object takes the file system it maps
  testing::Page page;
  // Declared after page, because members are initialised in declaration order and this one gets
  // its value by running the upload on page.
  std::int16_t status;

  explicit UploadedPage(const std::vector<Part>& parts)
      : page(Body(parts), testing::kContentType), status(Run(page)) {}

  // Static, as it runs from the constructor's initialiser list and needs nothing but the page. The
  // path is put before Upload, which stores under it.
  static std::int16_t Run(testing::Page& p) {
    p.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
    p.upload->Call(u"FileExtensionList");
    return p.Upload();
  }
  // Asks the page for Form each time, so a check reads what the page would get at that moment.
  DispatchRef Form() { return page.Get(u"Form").ToObject(); }
};

TEST(FormPage, IsReadByNameByPositionAndByForEach) {
  // Three fields but two entries: the second color joins the first and takes no position of its
  // own, so size is at position 2 and Count is 2.
  UploadedPage p({Field("color", "red"), Field("size", "L"), Field("color", "blue")});
  ASSERT_EQ(p.status, 1);
  Dispatch& upload = *p.page.upload;

  // Form("color") used as text: item is Form's default member, Value the item's.
  EXPECT_EQ(upload.Get(u"Form", {Variant(u"color")}).ToText(), u"red,blue");
  // Case is ignored both in the member name and in the key.
  EXPECT_EQ(upload.Get(u"form", {Variant(u"COLOR")}).ToText(), u"red,blue");
  EXPECT_EQ(p.Form()->Default({Variant(u"size")}).ToText(), u"L");

  auto first = upload.Get(u"Form", {Variant::Long(1)}).ToObject();
  EXPECT_EQ(first->Get(u"Name").ToText(), u"color");
  EXPECT_EQ(first->Get(u"Value").ToText(), u"red,blue");
  EXPECT_EQ(upload.Get(u"Form", {Variant::Integer(2)}).ToObject()->Get(u"Name").ToText(), u"size");
  EXPECT_EQ(p.Form()->Get(u"Count").ToLong(), 2);

  // Positions run from 1 to 2 here, so 0 and 3 are the nearest ones outside.
  EXPECT_EQ(ErrorOf([&] { upload.Get(u"Form", {Variant::Long(0)}); }), err::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorOf([&] { upload.Get(u"Form", {Variant::Long(3)}); }), err::kSubscriptOutOfRange);
  // A missing name normally gives an empty item, but text that reads as a number gets an error
  // instead.
  EXPECT_EQ(ErrorOf([&] { upload.Get(u"Form", {Variant(u"7")}); }), err::kInvalidArgument);

  EXPECT_EQ(EnumeratedTexts(p.Form(), u"Name"), (std::vector<Text>{u"color", u"size"}));
  EXPECT_EQ(EnumeratedTexts(p.Form(), u"Value"), (std::vector<Text>{u"red,blue", u"L"}));
}

struct JoinCase {
  const char* what;
  std::vector<Part> fields;
  std::vector<std::pair<Text, Text>> entries;  // Name, Value in enumeration order
};

TEST(FormJoining, ARepeatedNameJoinsItsValuesWithAComma) {
  // The comma goes in for each repeat, even beside an empty value: "" then "later" gives ",later".
  // Commas inside values are not escaped, so "x,y" and "z" give "x,y,z". Keys compare as text,
  // which keeps "7" and "07" apart. The accented names are single bytes in the body and come out
  // as U+00C9 and U+00E9; the letter t after \xC9 is no hex digit, so it ends the escape.
  const JoinCase cases[] = {
      {"two values", {Field("color", "red"), Field("color", "blue")}, {{u"color", u"red,blue"}}},
      {"names differing in case keep the first name",
       {Field("Color", "red"), Field("color", "blue"), Field("COLOR", "green")},
       {{u"Color", u"red,blue,green"}}},
      {"accented names differing in case",
       {Field("\xC9t\xE9", "1"), Field("\xE9T\xC9", "2")},
       {{u"\u00C9t\u00E9", u"1,2"}}},
      {"an empty value, then a later one",
       {Field("note", ""), Field("note", "later")},
       {{u"note", u",later"}}},
      {"a value, then an empty one",
       {Field("note", "first"), Field("note", "")},
       {{u"note", u"first,"}}},
      {"an empty value alone", {Field("note", "")}, {{u"note", u""}}},
      {"values holding commas", {Field("tags", "x,y"), Field("tags", "z")}, {{u"tags", u"x,y,z"}}},
      {"first occurrence order with repeats between",
       {Field("a", "1"), Field("b", "2"), Field("A", "3"), Field("c", "4"), Field("b", "5")},
       {{u"a", u"1,3"}, {u"b", u"2,5"}, {u"c", u"4"}}},
      {"names that read as numbers are keys",
       {Field("7", "x"), Field("07", "y"), Field("7", "z")},
       {{u"7", u"x,z"}, {u"07", u"y"}}},
  };
  for (const auto& c : cases) {
    UploadedPage p(c.fields);
    // Stops at a failed upload, whose Form would say nothing about joining.
    ASSERT_EQ(p.status, 1) << c.what;
    std::vector<std::pair<Text, Text>> seen;
    // Walks Form as For Each does, so the order of the entries is compared along with their text.
    for (const auto& item : EnumerateAll(p.Form())) {
      auto o = item.ToObject();
      seen.emplace_back(o->Get(u"Name").ToText(), o->Get(u"Value").ToText());
    }
    EXPECT_EQ(seen, c.entries) << c.what;
    EXPECT_EQ(p.Form()->Get(u"Count").ToLong(), static_cast<std::int32_t>(c.entries.size()))
        << c.what;
  }
}

struct LookupCase {
  const char* what;
  Variant index;
  std::int32_t error;  // the collection's error for a numeric index, else 0
  Text name = {};      // of the item given back; empty for a new empty item
  Text value = {};
};

TEST(FormLookup, AMissingNameGivesAnEmptyItemAndANumericIndexTheCollectionsError) {
  // Numbers are positions whatever their type, so the double 1.0 finds color. True is -1 as a
  // number in Automation, which is outside 1 to 2. Text is never a position: "1" and " 2 " are
  // refused although both positions exist.
  const LookupCase cases[] = {
      {"name as sent", Variant(u"color"), 0, u"color", u"red"},
      {"name in other case", Variant(u"SIZE"), 0, u"size", u"L"},
      {"position", Variant::Long(2), 0, u"size", u"L"},
      {"position as a double", Variant::Double(1.0), 0, u"color", u"red"},
      {"missing name", Variant(u"nosuch"), 0, u"", u""},
      {"empty name", Variant(u""), 0, u"", u""},
      {"null", Variant::Null(), 0, u"", u""},
      {"missing key that reads as a number", Variant(u"7"), err::kInvalidArgument},
      {"key 1 as text is not position 1", Variant(u"1"), err::kInvalidArgument},
      {"number text with blanks", Variant(u" 2 "), err::kInvalidArgument},
      {"position 0", Variant::Long(0), err::kSubscriptOutOfRange},
      {"position past the end", Variant::Long(3), err::kSubscriptOutOfRange},
      {"empty index", Variant(), err::kSubscriptOutOfRange},
      {"true", Variant::Boolean(true), err::kSubscriptOutOfRange},
  };
  for (const auto& c : cases) {
    UploadedPage p({Field("color", "red"), Field("size", "L")});
    ASSERT_EQ(p.status, 1);
    DispatchRef item;
    // The item is assigned inside the call, so it stays empty when the lookup raises; that is why
    // it is read below only for rows that expect no error.
    EXPECT_EQ(ErrorOf([&] { item = p.Form()->Get(u"item", {c.index}).ToObject(); }), c.error)
        << c.what;
    if (c.error == 0) {
      ASSERT_TRUE(item) << c.what;
      EXPECT_EQ(item->Get(u"Name").ToText(), c.name) << c.what;
      EXPECT_EQ(item->Get(u"Value").ToText(), c.value) << c.what;
    }
    // Checked after each row, failing ones too: a lookup must neither add an entry nor reorder
    // them.
    EXPECT_EQ(EnumeratedTexts(p.Form(), u"Name"), (std::vector<Text>{u"color", u"size"})) << c.what;
  }
}

// A shared empty item would carry the "changed" put through a over to b, and an added one would
// make Count 2.
TEST(FormLookup, TheEmptyItemIsNewEachTimeAndNotAdded) {
  UploadedPage p({Field("color", "red")});
  auto a = p.Form()->Get(u"item", {Variant(u"nosuch")}).ToObject();
  a->Put(u"Value", Variant(u"changed"));
  auto b = p.Form()->Get(u"item", {Variant(u"nosuch")}).ToObject();
  EXPECT_NE(a, b);
  EXPECT_EQ(b->Get(u"Value").ToText(), u"");
  EXPECT_EQ(p.Form()->Get(u"Count").ToLong(), 1);
}

struct RemoveCase {
  const char* what;
  Variant index;
  std::vector<Text> left;
};

TEST(FormRemove, RemovesByPositionOrNameAndNeverFails) {
  // A position that does not exist is ignored, though reading it raises an error. Text "2" names
  // no field and must not remove size, which sits at position 2.
  const RemoveCase cases[] = {
      {"missing name", Variant(u"nosuch"), {u"color", u"size", u"shape"}},
      {"empty name", Variant(u""), {u"color", u"size", u"shape"}},
      {"position past the end", Variant::Long(4), {u"color", u"size", u"shape"}},
      {"position 0", Variant::Long(0), {u"color", u"size", u"shape"}},
      {"null", Variant::Null(), {u"color", u"size", u"shape"}},
      {"missing key that reads as a number", Variant(u"2"), {u"color", u"size", u"shape"}},
      {"name in other case", Variant(u"SIZE"), {u"color", u"shape"}},
      {"first position", Variant::Long(1), {u"size", u"shape"}},
      {"last position", Variant::Integer(3), {u"color", u"size"}},
  };
  for (const auto& c : cases) {
    // A new upload for each row, so a removal in one does not shift the positions of the next.
    UploadedPage p({Field("color", "red"), Field("size", "L"), Field("shape", "round")});
    EXPECT_EQ(ErrorOf([&] { p.Form()->Call(u"Remove", {c.index}); }), 0) << c.what;
    EXPECT_EQ(EnumeratedTexts(p.Form(), u"Name"), c.left) << c.what;
  }
}

// Each act may make several calls, and error is that of the first one to raise; entries is what
// Form holds afterwards.
struct AddCase {
  const char* what;
  std::function<void(Dispatch& form)> act;
  std::int32_t error;
  std::vector<std::pair<Text, Text>> entries;
};

TEST(FormAdd, ThroughDispatchJoinsOrLeavesOutAndNeverFails) {
  using testing::NewFormItem;
  const AddCase cases[] = {
      {"a repeated key joins into the stored item",
       [](Dispatch& f) {
         f.Call(u"Add", {Variant(NewFormItem(u"x", u"1")), Variant(u"x")});
         // The key decides where the value joins, not the item's Name: "other" is dropped, and its
         // 2 joins the entry x to give "1,2".
         f.Call(u"Add", {Variant(NewFormItem(u"other", u"2")), Variant(u"X")});
       },
       0,
       {{u"x", u"1,2"}}},
      {"without a key the empty text is the key",
       [](Dispatch& f) {
         // With the key left out, both items share the empty text as key, so the second joins the
         // first.
         f.Call(u"Add", {Variant(NewFormItem(u"", u"1"))});
         f.Call(u"Add", {Variant(NewFormItem(u"", u"2"))});
       },
       0,
       {{u"", u"1,2"}}},
      {"Nothing is left out",
       [](Dispatch& f) {
         // Form passes over Nothing without an error, where the file collection answers the same
         // call with kObjectRequired.
         f.Call(u"Add", {Variant(DispatchRef()), Variant(u"x")});
       },
       0,
       {}},
      {"an item of the other class does not bind",
       [](Dispatch& f) {
         f.Call(u"Add", {Variant(testing::NewFileItem(u"f", u"a.txt", 1)), Variant(u"f")});
       },
       err::kTypeMismatch,
       {}},
  };
  for (const auto& c : cases) {
    DispatchRef form = std::make_shared<results::ClsForm>();
    EXPECT_EQ(ErrorOf([&] { c.act(*form); }), c.error) << c.what;
    std::vector<std::pair<Text, Text>> seen;
    // Read after a raised error as well, to show that the refused item left no entry behind.
    for (const auto& item : EnumerateAll(form)) {
      auto o = item.ToObject();
      seen.emplace_back(o->Get(u"Name").ToText(), o->Get(u"Value").ToText());
    }
    EXPECT_EQ(seen, c.entries) << c.what;
  }
}

TEST(FormAdd, StoresTheCallersObjectItself) {
  DispatchRef form = std::make_shared<results::ClsForm>();
  DispatchRef item = testing::NewFormItem(u"color", u"red");
  form->Call(u"Add", {Variant(item), Variant(u"color")});
  // Compares the object references, so a copy with equal text would fail; the put that follows
  // must then be visible through Form.
  EXPECT_EQ(form->Get(u"item", {Variant::Long(1)}).ToObject(), item);
  item->Put(u"Value", Variant(u"green"));
  EXPECT_EQ(form->Default({Variant(u"color")}).ToText(), u"green");
}

// Large values are handed out without a copy; what a page read stays as it read it.
TEST(FormLargeValue, AReadValueKeepsItsTextWhileTheItemChanges) {
  const Text big(100000, u'v');
  DispatchRef form = std::make_shared<results::ClsForm>();
  DispatchRef item = testing::NewFormItem(u"note", big);
  form->Call(u"Add", {Variant(item), Variant(u"note")});
  // Both reads are taken before any change, one from the item and one by way of Form, and must
  // keep this text to the end of the test.
  const Variant first = item->Get(u"Value");
  const Variant second = form->Default({Variant(u"note")}).ToObject()->Get(u"Value");
  EXPECT_EQ(first.ToText(), big);
  EXPECT_EQ(second.ToText(), big);
  // A repeated name joins into the item a page has read.
  form->Call(u"Add", {Variant(testing::NewFormItem(u"note", u"tail")), Variant(u"note")});
  // The join lengthens the item's text; a read that shared the buffer being extended would show
  // the tail here.
  EXPECT_EQ(first.ToText(), big);
  EXPECT_EQ(item->Get(u"Value").ToText(), big + u",tail");
  // The item joined into itself, and a put of its own value.
  form->Call(u"Add", {Variant(item), Variant(u"note")});
  EXPECT_EQ(item->Get(u"Value").ToText(), big + u",tail," + big + u",tail");
  // The new value is the very text being replaced; releasing the old text before taking the new
  // one would lose it.
  item->Put(u"Value", item->Get(u"Value"));
  EXPECT_EQ(item->Get(u"Value").ToText(), big + u",tail," + big + u",tail");
  // Replacing the large text with a short one must leave the earlier read whole, which the last
  // check confirms.
  item->Put(u"Value", Variant(u"short"));
  EXPECT_EQ(item->Get(u"Value").ToText(), u"short");
  EXPECT_EQ(second.ToText(), big);
}

}  // namespace
}  // namespace kelvo

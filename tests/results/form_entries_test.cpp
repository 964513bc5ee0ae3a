// Form's fields are kept as places in the request body and an item is made when a page
// asks for one: what a page sees must be what a collection of items would show. An item
// the page holds is the one it gets again, a change made through any item stays, the
// body outlives the request for as long as Form does, and an enumerator yields the entries
// as they stood when it was made.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "collection_reads.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::EnumeratedTexts;
using testing::Field;
using testing::Part;

// Checks that a Form read lazily from the request body behaves like a stored collection. The
// helpers build numbered fields f1, f2 and so on with values v1, v2, upload them, and hand back a
// Form whose page has ended, so later reads depend on what Form itself keeps alive. The tests then
// change, hold, remove and enumerate items through dispatch, and compare names and values in
// order. Position n holds field n until something is removed, which is what the expected numbers
// rest on.
std::vector<Part> NumberedFields(int count) {
  std::vector<Part> parts;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    parts.push_back(Field(std::string("f").append(n), std::string("v").append(n)));
  }
  return parts;
}

// Upload over `parts`, the Form it filled, and nothing else kept: the page, its request
// and the body's buffer are gone once this returns, unless Form keeps them.
DispatchRef FormAfterThePageEnds(const std::vector<Part>& parts) {
  testing::MappedDrives drive;
  testing::Page page(Body(parts), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns
  // one.
  EXPECT_EQ(page.Upload(), 1);
  page.upload->Call(u"OnEndPage");
  // The reference is taken before the locals are destroyed; page then goes before drive, in
  // reverse order of declaration.
  return page.Get(u"Form").ToObject();
}

// The item is dropped as soon as its text is read, so nothing here keeps it alive for the next
// lookup.
Text ValueOf(const DispatchRef& form, const Variant& index) {
  return form->Get(u"item", {index}).ToObject()->Get(u"Value").ToText();
}

struct ChangeCase {
  const char* what;
  std::function<void(const DispatchRef& form)> change;  // through an item it then drops
  std::vector<Text> names;
  std::vector<Text> values;
};

TEST(FormEntries, AChangeThroughADroppedItemStays) {
  // In each row the change is made while an item exists, and the check comes after that item is
  // gone. A put of Name alters what the entry shows but not its place, and a join through Add
  // keeps the entry's name: "v3" and "more" become "v3,more" under f3.
  const ChangeCase cases[] = {
      {.what = "Value put through a key",
       .change =
           [](const DispatchRef& f) {
             f->Get(u"item", {Variant(u"F2")}).ToObject()->Put(u"Value", Variant(u"changed"));
           },
       .names = {u"f1", u"f2", u"f3"},
       .values = {u"v1", u"changed", u"v3"}},
      {.what = "Name put through a position",
       .change =
           [](const DispatchRef& f) {
             f->Get(u"item", {Variant::Long(1)}).ToObject()->Put(u"Name", Variant(u"renamed"));
           },
       .names = {u"renamed", u"f2", u"f3"},
       .values = {u"v1", u"v2", u"v3"}},
      {.what = "Value put through For Each",
       .change =
           [](const DispatchRef& f) {
             for (const auto& item : EnumerateAll(f)) {
               item.ToObject()->Put(u"Value",
                                    Variant(item.ToObject()->Get(u"Value").ToText() + u"!"));
             }
           },
       .names = {u"f1", u"f2", u"f3"},
       .values = {u"v1!", u"v2!", u"v3!"}},
      {.what = "a join through Add",
       .change =
           [](const DispatchRef& f) {
             f->Call(u"Add", {Variant(testing::NewFormItem(u"x", u"more")), Variant(u"f3")});
           },
       .names = {u"f1", u"f2", u"f3"},
       .values = {u"v1", u"v2", u"v3,more"}},
  };
  for (const auto& c : cases) {
    DispatchRef form = FormAfterThePageEnds(NumberedFields(3));
    c.change(form);
    // Reads through items obtained afresh, so a change kept only in the dropped item would show
    // the old text from the body.
    EXPECT_EQ(EnumeratedTexts(form, u"Name"), c.names) << c.what;
    EXPECT_EQ(EnumeratedTexts(form, u"Value"), c.values) << c.what;
  }
}

TEST(FormEntries, AnItemThePageHoldsIsTheOneItGetsAgain) {
  DispatchRef form = FormAfterThePageEnds(NumberedFields(3));
  DispatchRef held = form->Get(u"item", {Variant(u"f2")}).ToObject();
  // Key, position and enumeration must lead to the same object while held keeps it alive. The
  // position counts from 1, the vector of enumerated items from 0.
  EXPECT_EQ(form->Get(u"item", {Variant::Long(2)}).ToObject(), held);
  EXPECT_EQ(EnumerateAll(form)[1].ToObject(), held);
  // Removed from Form, the item keeps what it held.
  form->Call(u"Remove", {Variant(u"f2")});
  // The entry has left Form, so the item can no longer rely on its place there for its name and
  // value.
  EXPECT_EQ(held->Get(u"Name").ToText(), u"f2");
  EXPECT_EQ(held->Get(u"Value").ToText(), u"v2");
  EXPECT_EQ(EnumeratedTexts(form, u"Name"), (std::vector<Text>{u"f1", u"f3"}));
}

TEST(FormEntries, HeldAndChangedItemsSurviveTheSqueezeOfManyRemovals) {
  DispatchRef form = FormAfterThePageEnds(NumberedFields(3000));
  // Two kinds of state have to survive: an item still held, and on the next line a change whose
  // item is dropped at once.
  DispatchRef held = form->Get(u"item", {Variant(u"f2500")}).ToObject();
  form->Get(u"item", {Variant(u"f2900")}).ToObject()->Put(u"Value", Variant(u"kept"));
  for (int i = 1; i <= 2000; ++i) {
    // Removing position 1 moves the others down, so 2000 passes take f1 to f2000. What is left is
    // f2001 to f3000, and f2500 moves from position 2500 to 2500 - 2000 = 500.
    form->Call(u"Remove", {Variant::Long(1)});
  }
  EXPECT_EQ(form->Get(u"Count").ToLong(), 1000);
  EXPECT_EQ(form->Get(u"item", {Variant(u"F2500")}).ToObject(), held);
  EXPECT_EQ(form->Get(u"item", {Variant::Long(500)}).ToObject(), held);
  EXPECT_EQ(ValueOf(form, Variant(u"f2900")), u"kept");
  // The first and last positions show that fields never turned into items still find their own
  // text in the body after the removals.
  EXPECT_EQ(ValueOf(form, Variant::Long(1)), u"v2001");
  EXPECT_EQ(ValueOf(form, Variant::Long(1000)), u"v3000");
}

TEST(FormEntries, TheBodiesOfTwoUploadCallsLiveAsLongAsForm) {
  DispatchRef form;
  {
    testing::MappedDrives drive;
    auto upload = std::make_shared<component::Upload>(fs::DefaultFileSystem());
    // One Upload object serves both requests, so its Form gathers fields from two bodies. The
    // request and context are local to the pass, and the first body must outlive them to be joined
    // with the second.
    for (const char* value : {"first", "second"}) {
      auto request = std::make_shared<host::Request>(testing::MakeRecord(
          Body({Field("note", value), Field(std::string("only-") + value, "x")}),
          testing::kContentType));
      auto context = std::make_shared<host::ScriptingContext>(request);
      upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
      upload->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
      EXPECT_EQ(upload->Call(u"Upload").ToInteger(), 1);
      upload->Call(u"OnEndPage");
    }
    // Taken just before the brace, after which the upload and the drive are gone too.
    form = upload->Get(u"Form").ToObject();
  }
  EXPECT_EQ(EnumeratedTexts(form, u"Name"),
            (std::vector<Text>{u"note", u"only-first", u"only-second"}));
  // The note entry draws on both bodies, "first" from one and "second" from the other, while each
  // only- field comes from a single body.
  EXPECT_EQ(EnumeratedTexts(form, u"Value"), (std::vector<Text>{u"first,second", u"x", u"x"}));
}

struct EnumerationCase {
  const char* what;
  std::function<void(const DispatchRef& form)> meanwhile;  // after the first entry
  std::vector<Text> yielded;
  std::vector<Text> after;
};

TEST(FormEntries, AnEnumeratorYieldsTheEntriesAsTheyStoodWhenItWasMade) {
  // Removing f3 does not take it from an enumerator already made, and adding "new" does not put it
  // in. The last column is what a new enumeration gives, so the changes did reach Form.
  const EnumerationCase cases[] = {
      {.what = "nothing changes",
       .meanwhile = [](const DispatchRef&) {},
       .yielded = {u"f1", u"f2", u"f3"},
       .after = {u"f1", u"f2", u"f3"}},
      {.what = "an entry still to come is removed",
       .meanwhile = [](const DispatchRef& f) { f->Call(u"Remove", {Variant(u"f3")}); },
       .yielded = {u"f1", u"f2", u"f3"},
       .after = {u"f1", u"f2"}},
      {.what = "an entry is added",
       .meanwhile =
           [](const DispatchRef& f) {
             f->Call(u"Add", {Variant(testing::NewFormItem(u"new", u"n")), Variant(u"new")});
           },
       .yielded = {u"f1", u"f2", u"f3"},
       .after = {u"f1", u"f2", u"f3", u"new"}},
      {.what = "every entry is removed",
       .meanwhile =
           [](const DispatchRef& f) {
             // Position 1 each time, as the remaining entries move down; counting upwards would
             // miss some.
             for (int i = 0; i < 3; ++i) {
               f->Call(u"Remove", {Variant::Long(1)});
             }
           },
       .yielded = {u"f1", u"f2", u"f3"},
       .after = {}},
  };
  for (const auto& c : cases) {
    DispatchRef form = FormAfterThePageEnds(NumberedFields(3));
    // Asks for the enumerator itself, because EnumerateAll runs to the end in one go and leaves no
    // moment for a change between two entries. The cast gives null for an object of another kind,
    // hence the ASSERT.
    auto e = std::dynamic_pointer_cast<Enumerator>(
        form->Invoke(kDispIdNewEnum, kInvokeMethod | kInvokeGet, {}).ToObject());
    ASSERT_TRUE(e) << c.what;
    std::vector<Text> yielded;
    Variant item;
    // One entry is taken first, so the change falls in the middle of the enumeration and not
    // before it.
    ASSERT_TRUE(e->Next(item)) << c.what;
    yielded.push_back(item.ToObject()->Get(u"Name").ToText());
    c.meanwhile(form);
    // Next returns false once the entries are used up, also when Form itself has become empty
    // meanwhile.
    while (e->Next(item)) {
      yielded.push_back(item.ToObject()->Get(u"Name").ToText());
    }
    EXPECT_EQ(yielded, c.yielded) << c.what;
    EXPECT_EQ(EnumeratedTexts(form, u"Name"), c.after) << c.what;
  }
}

}  // namespace
}  // namespace kelvo

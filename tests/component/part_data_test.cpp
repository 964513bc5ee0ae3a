// A part's data is taken for every part found at a delimiter, before the part is stored,
// kept as a field or passed over. A delimiter one or two characters into the data leaves
// no room for the CR LF before it: the upload fails with the invalid-argument error,
// whatever kind of part it ends. Three characters in (CR LF, then the delimiter), the data
// is empty and valid.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "support/page.h"
#include "support/test_databases.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using testing::Page;

struct Kind {
  const char* what = "";
  std::string headers{};  // the header lines of the part that ends at the delimiter
  Text query{};           // the request's query string
  // The page's settings: an extension list ("" = every extension), and BLOB mode with a
  // first file part already stored (so that BLOB mode passes the part over).
  Text extensions{};
  bool blob_mode_after_a_stored_file = false;
  // What the page sees when the delimiter stands three characters in.
  std::int16_t want_status = component::kSuccess;
  std::int32_t want_listed = 0;
  bool want_empty_field = false;
};

std::string FileHeaders(const std::string& filename) {
  return "Content-Disposition: form-data; name=\"f\"; filename=\"" + filename +
         "\"\r\nContent-Type: application/octet-stream";
}

const Kind kKinds[] = {
    {.what = "a stored file part", .headers = FileHeaders("a.txt"), .want_listed = 1},
    {.what = "a plain field",
     .headers = "Content-Disposition: form-data; name=\"f\"",
     .want_empty_field = true},
    {.what = "a file part refused by the extension filter",
     .headers = FileHeaders("a.txt"),
     .extensions = u"jpg",
     .want_status = component::kExtensionRefused},
    {.what = "a file part refused by a name rule",
     .headers = FileHeaders("a.txt"),
     .query = u"ServerName1=nul.txt",
     .want_status = component::kExtensionRefused},
    {.what = "a file part passed over in BLOB mode",
     .headers = FileHeaders("b.txt"),
     .blob_mode_after_a_stored_file = true,
     .want_listed = 1},
    {.what = "a part with the file marker and an empty client name", .headers = FileHeaders("")},
};

// What stands between the part's header block and the delimiter: p - 1 characters.
std::string Before(int p) { return p == 1 ? "" : p == 2 ? "\n" : "\r\n"; }

class PartData : public ::testing::TestWithParam<std::tuple<Kind, int>> {};

TEST_P(PartData, IsTakenBeforeThePartIsHandled) {
  const auto& [kind, p] = GetParam();
  testing::MappedDrives drive;
  std::string body;
  if (kind.blob_mode_after_a_stored_file) {
    body += "--XyZ\r\n" + FileHeaders("first.txt") + "\r\n\r\nfirst\r\n";
  }
  body += "--XyZ\r\n" + kind.headers + "\r\n\r\n" + Before(p) + "--XyZ--\r\n";

  auto db = testing::MakeDatabase(testing::Provider::kSQLite);
  Page page(body, testing::kContentType, kind.query);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  if (kind.extensions.empty()) {
    page.upload->Call(u"FileExtensionList");
  } else {
    page.upload->Call(u"FileExtensionList", {Variant(kind.extensions)});
  }
  if (kind.blob_mode_after_a_stored_file) {
    db->Exec("CREATE TABLE " + db->table() + " (id " + db->IntegerType() + " PRIMARY KEY, data " +
             db->BinaryType() + ")" + db->TableOptions());
    db->Exec("INSERT INTO " + db->table() + " VALUES (1, NULL)");
    page.Put(u"ConnectionString", Variant(db->ConnectionString()));
    page.Put(u"BLOBSQL",
             Variant(FromUtf8("SELECT id, data FROM " + db->table() + " WHERE id = 1")));
    page.Put(u"BLOBFieldName", Variant(Text(u"data")));
  }

  const std::int16_t status = page.Upload();
  if (p < 3) {
    EXPECT_EQ(status, component::kUploadFailed);
    EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kInvalidArgument);
    EXPECT_EQ(page.Get(u"NumOfUploadedFiles").ToLong(), 0) << "the rollback took them back";
    return;
  }
  EXPECT_EQ(status, kind.want_status);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), 0);
  EXPECT_EQ(page.Get(u"NumOfUploadedFiles").ToLong(), kind.want_listed);
  auto form = page.Get(u"Form").ToObject();
  EXPECT_EQ(form->Get(u"Count").ToLong(), kind.want_empty_field ? 1 : 0);
  if (kind.want_empty_field) {
    EXPECT_EQ(page.upload->Get(u"Form", {Variant(Text(u"f"))}).ToObject()->Get(u"Value").text(),
              u"");
  }
  if (kind.want_listed == 1 && !kind.blob_mode_after_a_stored_file) {
    EXPECT_EQ(page.Get(u"UploadedFileLen").ToLong(), 0);
    EXPECT_TRUE(drive.Exists("up/a.txt"));
    EXPECT_EQ(drive.ReadFile("up/a.txt"), "");
  }
  if (kind.blob_mode_after_a_stored_file) {
    EXPECT_EQ(page.Get(u"UploadedFileName").text(), u"first.txt");
    EXPECT_EQ(db->Value("SELECT data FROM " + db->table() + " WHERE id = 1"), "first");
    EXPECT_FALSE(drive.Exists("up/b.txt"));
  }
}

std::string NameOf(const ::testing::TestParamInfo<std::tuple<Kind, int>>& info) {
  std::string name;
  for (const char* c = std::get<0>(info.param).what; *c; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name + "_at_p" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PartData,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::Values(1, 2, 3)),
                         NameOf);

}  // namespace
}  // namespace kelvo

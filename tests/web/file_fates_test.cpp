// What the result page says became of each file part: the page played with the real
// component over a body, and the host's account of every part read back: stored (under
// which name), refused with the reason in words, passed over, taken back, or cut off.
#include "web/file_fates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "web/upload_run.h"
#include "web/upload_table.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using Fate = component::Outcome;

// The three strings go into the body unescaped, so a quote in field or name would end its
// parameter early. The test also compares field and name with what the page reports back.
struct SentFile {
  std::string field;
  std::string name;
  std::string data;
};

// A body of the browser's shape; `closed` false leaves the last part without its end.
std::string Body(const std::vector<SentFile>& files, bool closed = true) {
  // A part opens with its own boundary line, but the line break before the next boundary belongs
  // to the part ahead of it. An unclosed body therefore stops right after the last file's data:
  // for b.txt with "never ends", those ten characters are the end of the request. With closed true
  // and no files, the closing boundary alone is left.
  std::string b;
  for (const auto& f : files) {
    b += "--XyZ\r\nContent-Disposition: form-data; name=\"" + f.field + "\"; filename=\"" + f.name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.data;
    // The addresses are compared, not the contents, so two files with equal fields would still be
    // told apart. This works because f is a reference into the vector; a copy would never match
    // the last element.
    if (closed || &f != &files.back()) {
      b += "\r\n";
    }
  }
  return closed ? b + "--XyZ--\r\n" : b;
}

// An empty reason_piece is found in any string, so such a case leaves the reason unchecked.
// stored_name is compared exactly, so leaving it empty demands that the page reports no stored
// name for that part.
struct WantFate {
  Fate fate;
  const char* reason_piece = "";  // found in the reason
  const char* stored_name = "";
};

// want stands in the order of files, and entry i is checked against files[i]. A sent input that
// yields no fate can therefore only stand after those that do, as in the case where one empty
// input gives an empty want.
struct FateCase {
  const char* what;
  std::vector<SentFile> files;
  const char* query = "";  // the page's settings and ServerName requests
  bool closed = true;
  std::vector<WantFate> want;
  const char* want_summary;
};

const FateCase kCases[] = {
    {.what = "every file stored",
     .files = {{"file1", "a.txt", "aaa"}, {"file2", "C:\\docs\\b.pdf", "bb"}},
     .want = {{Fate::kStored, "", "a.txt"}, {Fate::kStored, "", "b.pdf"}},
     .want_summary = "All 2 files were stored"},
    {.what = "a refused extension takes the others back",
     .files = {{"file1", "a.txt", "aaa"}, {"file2", "setup.exe", "MZ"}},
     .query = "ext=txt",
     .want = {{Fate::kTakenBack,
               "taken back because the upload as a whole failed: a file's extension"},
              {Fate::kRefusedExtension, "ends in .exe, which is not accepted (accepted: .txt)"}},
     .want_summary = "0 of 2 files stored"},
    {.what = "a refused extension with the others kept",
     .files = {{"file1", "a.txt", "aaa"}, {"file2", "setup.exe", "MZ"}},
     .query = "ext=txt&onerror=keep",
     .want = {{Fate::kStored, "", "a.txt"}, {Fate::kRefusedExtension, "ends in .exe"}},
     .want_summary = "1 of 2 files stored"},
    {.what = "a name without an extension",
     .files = {{"file1", "README", "r"}},
     .want = {{Fate::kRefusedExtension, "has no extension, and files without one are refused"}},
     .want_summary = "The file was not stored"},
    {.what = "a requested name that is refused falls back to the name sent",
     .files = {{"file1", "photo.jpg", "jpg"}},
     .query = "ServerName1=a|b.jpg",
     .want = {{Fate::kRenamed, "the requested name a|b.jpg was refused", "photo.jpg"}},
     .want_summary = "The file was stored"},
    {.what = "a requested name that is used",
     .files = {{"file1", "photo.jpg", "jpg"}},
     .query = "ServerName1=renamed.jpg",
     .want = {{Fate::kStored, "", "renamed.jpg"}},
     .want_summary = "The file was stored"},
    {.what = "a requested device name is unsafe",
     .files = {{"file1", "photo.txt", "x"}},
     .query = "ServerName1=CON.txt",
     .want = {{Fate::kRefusedName, "the name CON.txt is refused as unsafe"}},
     .want_summary = "The file was not stored"},
    {.what = "a requested name whose extension is refused",
     .files = {{"file1", "photo.txt", "x"}},
     .query = "ext=txt&ServerName1=photo.exe",
     .want = {{Fate::kRefusedExtension, "the name ServerName1 asked for (photo.exe) ends in .exe"}},
     .want_summary = "The file was not stored"},
    {.what = "a file over the quota",
     .files = {{"file1", "small.txt", "12345"}, {"file2", "big.txt", std::string(50, 'x')}},
     .query = "quota=20&onerror=keep",
     .want = {{Fate::kStored, "", "small.txt"},
              {Fate::kRefusedQuota, "does not fit in the disk quota"}},
     .want_summary = "1 of 2 files stored"},
    {.what = "a file over the quota takes the others back",
     .files = {{"file1", "small.txt", "12345"}, {"file2", "big.txt", std::string(50, 'x')}},
     .query = "quota=20",
     .want = {{Fate::kTakenBack, "taken back"},
              {Fate::kRefusedQuota, "does not fit in the disk quota"}},
     .want_summary = "0 of 2 files stored"},
    {.what = "the database store keeps one file",
     .files = {{"file1", "a.txt", "a"}, {"file2", "b.txt", "b"}, {"file3", "c.txt", "c"}},
     .query = "store=db",
     .want = {{Fate::kStored, "", "a.txt"},
              {Fate::kPassedOver, "the database store keeps one file per upload"},
              {Fate::kPassedOver, "keeps one file"}},
     .want_summary = "1 of 3 files stored"},
    {.what = "a second file under the same field name",
     .files = {{"files", "a.txt", "a"}, {"files", "b.txt", "b"}},
     .want = {{Fate::kTakenBack, "taken back"},
              {Fate::kRepeatedField, "an earlier file came under the same field name files"}},
     .want_summary = "0 of 2 files stored"},
    {.what = "the parts after a failure were never reached",
     .files = {{"files", "a.txt", "a"}, {"files", "b.txt", "b"}, {"other", "c.txt", "c"}},
     .want = {{Fate::kTakenBack, "taken back"},
              {Fate::kRepeatedField, "same field name files"},
              {Fate::kNotReached, "the upload had already ended at an earlier failure"}},
     .want_summary = "0 of 3 files stored"},
    {.what = "a requested name with a question mark is refused",
     .files = {{"file1", "photo.txt", "x"}, {"file2", "ok.txt", "y"}},
     .query = "ServerName1=a%3Fb.txt&onerror=keep",
     .want = {{Fate::kRefusedName, "the name a?b.txt is refused as unsafe"},
              {Fate::kStored, "", "ok.txt"}},
     .want_summary = "1 of 2 files stored"},
    {.what = "a body cut off in a file's data",
     .files = {{"file1", "a.txt", "a"}, {"file2", "b.txt", "never ends"}},
     .closed = false,
     .want = {{Fate::kTakenBack, "taken back"},
              {Fate::kCutOff, "the request ended before this file's data did"}},
     .want_summary = "0 of 2 files stored"},
    {.what = "an input left empty is no file",
     .files = {{"file1", "", ""}},
     .want = {},
     .want_summary = "No file was sent"},
};

class FileFatesTest : public ::testing::TestWithParam<FateCase> {
 protected:
  // Builds a request by hand and plays the page over it in this process, with no server between.
  // The outcome is returned by value, so it outlives the database and table made here.
  web::PageOutcome Run(const FateCase& c) {
    std::filesystem::create_directories(drive_.Host("up"));
    auto record = std::make_shared<host::RequestRecord>();
    const std::string body = Body(c.files, c.closed);
    // The bytes are copied into a vector the record shares, so the record does not depend on the
    // local string.
    record->body = std::make_shared<const std::vector<std::uint8_t>>(body.begin(), body.end());
    // The boundary must be the one Body writes, XyZ without the two leading dashes.
    record->SetContentType(u"multipart/form-data; boundary=XyZ");
    // The query travels two ways: raw in the record, and parsed into the settings below. The
    // ServerName requests are not among the setting keys, so the raw form has to be there as well.
    record->query_string = codepage::BytesToText(c.query);
    // The length is that of the body as built, even when it is cut off. The missing end then shows
    // in the absent boundary and not in a length that disagrees.
    record->server_variables[u"CONTENT_LENGTH"] = TextFromAscii(std::to_string(body.size()));
    web::PageSettings settings = web::SettingsFromQuery({}, c.query);
    // The table works on this database, so the database is declared first and destroyed last. Its
    // log lines are dropped.
    web::ServerDatabase db((drive_.Root() / "kelvo.db").string(), [](const std::string&) {});
    web::UploadTable table(db);
    return web::RunUploadPage(record, settings, nullptr, {u"C:\\up\\", &table});
  }

  // A member and not a local of Run, because the test looks into the upload directory after Run
  // has returned.
  testing::MappedDrives drive_;
};

TEST_P(FileFatesTest, EachPartSaysWhatBecameOfIt) {
  const FateCase& c = GetParam();
  web::PageOutcome o = Run(c);
  // Asserted, not merely expected: the loop below indexes fates by the size of want and would read
  // past the end if the page reported fewer parts.
  ASSERT_EQ(o.fates.size(), c.want.size());
  for (size_t i = 0; i < c.want.size(); ++i) {
    // Puts the part's number, counted from 1, and the reason actually given into any failure
    // message of this round.
    SCOPED_TRACE("part " + std::to_string(i + 1) + ": " + o.fates[i].reason);
    EXPECT_EQ(o.fates[i].outcome, c.want[i].fate);
    EXPECT_NE(o.fates[i].reason.find(c.want[i].reason_piece), std::string::npos);
    EXPECT_EQ(o.fates[i].stored_name, c.want[i].stored_name);
    EXPECT_EQ(o.fates[i].field_name, c.files[i].field);
    EXPECT_EQ(o.fates[i].sent_name, c.files[i].name);
  }
  EXPECT_EQ(web::FatesSummary(o.fates), c.want_summary);
  // What the page says is stored is what the upload directory holds.
  for (const auto& f : o.fates) {
    // For a part without a stored name this asks about the upload directory itself, so the answer
    // means something only together with IsStored below.
    const bool on_disk = std::filesystem::exists(drive_.Host("up/" + f.stored_name));
    // Under store=db the kept file goes to the database, so no file of that name is expected in
    // the directory.
    if (web::IsStored(f) && std::string(c.query).find("store=db") == std::string::npos) {
      EXPECT_TRUE(on_disk) << f.stored_name;
    }
  }
}

// GoogleTest wants names of letters, digits and underscores, and the what texts are phrases with
// blanks, so they are not returned as they stand.
INSTANTIATE_TEST_SUITE_P(Fates, FileFatesTest, ::testing::ValuesIn(kCases),
                         testing::CaseName<FateCase>);

}  // namespace
}  // namespace kelvo

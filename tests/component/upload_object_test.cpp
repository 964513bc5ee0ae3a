// The Upload object as a page reaches it: initial values, dispatch errors, the page
// binding and the error record.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "component/status.h"
#include "component/upload.h"
#include "platform/automation/failure.h"
#include "platform/filesystem/file_system.h"
#include "support/page.h"
#include "support/run_process.h"

namespace kelvo {
namespace {

using testing::Page;

// The names go to the program as a script of get steps, and the JSON report that comes back is
// compared entry by entry. A new name needs its expected value at the same position in the array
// further down.
TEST(InitialValues, ScriptOfGetsReadsEveryInitialValueByName) {
  const char* names[] = {
      "UserDiskQuota",      "RejectEmptyExtension", "LoadintoBLOBOnly", "UpLoadPath",
      "SaveFileWithPrefix", "SaveFileWithSuffix",   "BLOBSQL",          "ConnectionString",
      "BLOBFieldName",      "GetLastErrNum",        "GetLastErrSource", "GetLastErrDescription",
      "UserDiskSpaceLeft",  "NumOfUploadedFiles",   "UploadedFileName", "UploadedFileLen"};
  nlohmann::json script = nlohmann::json::array();
  for (const char* n : names) script.push_back({{"get", n}});
  std::string path = ::testing::TempDir() + "/initial_values.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the program is started to read the script.
  std::ofstream(path) << script.dump();

  auto report = nlohmann::json::parse(testing::KelvoOutput("upload --script " + path));
  // Pairs with names by position: the first two, UserDiskQuota and RejectEmptyExtension, start at
  // -1, LoadintoBLOBOnly at 0 and UpLoadPath as empty text.
  const nlohmann::json expected[] = {-1, -1, 0, "", "", "", "", "", "", 0, "", "", 0, 0, "", 0};
  // A fatal check, because the loop below indexes steps by the positions of names.
  ASSERT_EQ(report["steps"].size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    // Each value is checked twice: as the result of its own step, then as the report's entry under
    // the member's name.
    EXPECT_EQ(report["steps"][i]["result"], expected[i]) << names[i];
    EXPECT_EQ(report[names[i]], expected[i]) << names[i];
  }
  EXPECT_EQ(report["Form"], nlohmann::json::array());
  EXPECT_EQ(report["UploadedFileInfo"], nlohmann::json::array());
}

TEST(InitialValues, RemoveUploadedFilesOnErrorCanBeSetButNotRead) {
  component::Upload u(fs::DefaultFileSystem());
  u.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
  // The stored value is read from the state directly, since a Get of this property fails.
  EXPECT_EQ(u.state().remove_on_error, 0);
  try {
    u.Get(u"RemoveUploadedFilesOnError");
    // FAIL records the failure and returns from the test, so a Get that succeeds cannot pass
    // unnoticed.
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), err::kNotSupported);
  }
}

TEST(InitialValues, MembersAreFoundWithoutRegardToCase) {
  component::Upload u(fs::DefaultFileSystem());
  u.Put(u"uploadpath", Variant(Text(u"C:\\up")));
  EXPECT_EQ(u.Get(u"UPLOADPATH").text(), u"C:\\up\\");
}

struct DispatchErrorCase {
  const char* what = "";
  std::function<void(component::Upload&)> act{};
  std::int32_t number{};
};

// Each case must throw a Failure with the given number and the runtime's own description for it.
// The two range cases end differently: the text 1e400 is beyond what a double holds (about
// 1.8e308) and gives a type mismatch, while 1e300 is a valid double too large for the quota and
// gives an overflow.
TEST(DispatchErrors, FailAsAScriptWouldSeeThem) {
  const DispatchErrorCase cases[] = {
      {.what = "unknown member",
       .act = [](auto& u) { u.Get(u"NoSuchMember"); },
       .number = err::kNotSupported},
      {.what = "too many arguments",
       .act =
           [](auto& u) {
             u.Call(u"DeleteFile", {Variant(Text(u"a")), Variant(Text(u"b"))});
           },
       .number = err::kWrongArguments},
      {.what = "too few arguments",
       .act = [](auto& u) { u.Call(u"DeleteDir"); },
       .number = err::kWrongArguments},
      {.what = "text that is no amount",
       .act = [](auto& u) { u.Put(u"UserDiskQuota", Variant(Text(u"lots"))); },
       .number = err::kTypeMismatch},
      {.what = "Null for a text",
       .act = [](auto& u) { u.Put(u"UpLoadPath", Variant::Null()); },
       .number = err::kInvalidUseOfNull},
      {.what = "an array for a text",
       .act = [](auto& u) { u.Put(u"BLOBSQL", Variant::Array({})); },
       .number = err::kTypeMismatch},
      {.what = "a Boolean past its range",
       .act = [](auto& u) { u.Put(u"LoadintoBLOBOnly", Variant(Text(u"1e400"))); },
       .number = err::kTypeMismatch},
      {.what = "a quota past the range",
       .act = [](auto& u) { u.Put(u"UserDiskQuota", Variant::Double(1e300)); },
       .number = err::kOverflow},
      {.what = "put of a read-only property",
       .act = [](auto& u) { u.Put(u"GetLastErrNum", Variant::Long(3)); },
       .number = err::kNotSupported},
  };
  for (const auto& c : cases) {
    // A fresh object for each case keeps one case's puts from reaching the next.
    component::Upload u(fs::DefaultFileSystem());
    try {
      c.act(u);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), c.number) << c.what;
      EXPECT_EQ(f.description(), RuntimeDescription(c.number)) << c.what;
    }
  }
}

TEST(Coercion, PutsStoreWhatTheScriptAssignmentGives) {
  component::Upload u(fs::DefaultFileSystem());
  u.Put(u"UserDiskQuota", Variant(Text(u"1000.5")));
  // Currency is held as a whole number of ten-thousandths: 1000.5 * 10000 = 10005000.
  EXPECT_EQ(u.Get(u"UserDiskQuota").currency().raw(), 10005000);
  u.Put(u"RejectEmptyExtension", Variant(Text(u"False")));
  // The property starts at -1, so reading 0 shows that the text False was converted and stored.
  EXPECT_EQ(u.Get(u"RejectEmptyExtension").boolean(), 0);
  u.Put(u"LoadintoBLOBOnly", Variant::Integer(7));
  // True is -1 in Automation, and a nonzero number such as 7 is stored as that, not as 7.
  EXPECT_EQ(u.Get(u"LoadintoBLOBOnly").boolean(), -1);
  u.Put(u"SaveFileWithPrefix", Variant::Long(42));
  EXPECT_EQ(u.Get(u"SaveFileWithPrefix").text(), u"42");
}

// Any object with a Request member offering the four operations will do.
class OtherContext : public Dispatch {
 public:
  explicit OtherContext(DispatchRef request) : request_(std::move(request)) {}
  // The table is static because callers get a reference to it, which must outlive the call.
  const InterfaceInfo& Interface() const override {
    static const InterfaceInfo info{
        u"Other", {}, 1, 0, {}, {{u"request", kInvokeGet, 77, {}, TypeCode::kDispatch}}};
    return info;
  }

 protected:
  // The member can be ignored because the table lists only one, the request getter.
  Variant InvokeMember(const MemberInfo&, std::span<Variant>) override { return Variant(request_); }

 private:
  // A strong reference: the request lives at least as long as this context does.
  DispatchRef request_;
};

// Weak pointers watch both objects without keeping them alive. The first round lets go through
// OnEndPage, the second binds the same Upload again and destroys it while still bound.
TEST(Binding, ReferencesAreReleasedAtOnEndPageAndAtDestruction) {
  auto record = testing::MakeRecord("", testing::kContentType);
  std::weak_ptr<Dispatch> weak_context;
  std::weak_ptr<Dispatch> weak_request;
  auto upload = std::make_shared<component::Upload>(fs::DefaultFileSystem());
  {
    auto request = std::make_shared<host::Request>(record);
    auto context = std::make_shared<OtherContext>(request);
    weak_context = context;
    weak_request = request;
    upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
  }
  // The block's own pointers are gone by now, so whatever is still alive is held through the
  // Upload object.
  EXPECT_FALSE(weak_context.expired());
  EXPECT_FALSE(weak_request.expired());
  EXPECT_EQ(upload->Call(u"Upload").integer(), component::kSuccess);  // an empty body
  upload->Call(u"OnEndPage");
  EXPECT_TRUE(weak_context.expired());
  EXPECT_TRUE(weak_request.expired());
  EXPECT_FALSE(upload->host_request());

  {
    auto request = std::make_shared<host::Request>(record);
    auto context = std::make_shared<host::ScriptingContext>(request);
    weak_context = context;
    weak_request = request;
    upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
  }
  // No OnEndPage comes first here: destruction alone has to release both references.
  upload.reset();
  EXPECT_TRUE(weak_context.expired());
  EXPECT_TRUE(weak_request.expired());
}

// Unlike Upload, which turns a failure into a return code and an error record, OnStartPage throws
// it to the caller.
TEST(Binding, OnStartPageLetsAFailureThrough) {
  component::Upload u(fs::DefaultFileSystem());
  try {
    u.Call(u"OnStartPage", {Variant(Text(u"not a context"))});
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), err::kTypeMismatch);
  }
}

// OnStartPage is never called, so there is no request to read from. The call returns kUploadFailed
// instead of throwing, and the reason is left in GetLastErrNum.
TEST(Binding, UploadWithoutABoundRequestFailsThroughTheErrorPath) {
  component::Upload u(fs::DefaultFileSystem());
  EXPECT_EQ(u.Call(u"Upload").integer(), component::kUploadFailed);
  EXPECT_EQ(u.Get(u"GetLastErrNum").long_value(), err::kObjectRequired);
}

TEST(Binding, AnEmptyBodyReadsTotalBytesOnceAndNothingElse) {
  Page page("", testing::kContentType);
  EXPECT_EQ(page.Upload(), component::kSuccess);
  // The whole call log is compared, so one extra read of the request would fail the test.
  EXPECT_EQ(page.request->calls(), std::vector<Text>{u"TotalBytes"});
}

TEST(Binding, MissingBoundaryStopsAfterTheContentType) {
  Page page("--XyZ\r\n", u"multipart/form-data");
  EXPECT_EQ(page.Upload(), component::kNoBoundary);
  // Order and repeats both count: TotalBytes three times, one BinaryRead, then ServerVariables,
  // after which the request is not touched again.
  EXPECT_EQ(page.request->calls(), (std::vector<Text>{u"TotalBytes", u"TotalBytes", u"TotalBytes",
                                                      u"BinaryRead", u"ServerVariables"}));
  // A missing boundary is reported by the return code alone; the error record stays at its initial
  // 0.
  EXPECT_EQ(page.Get(u"GetLastErrNum").long_value(), 0);
}

TEST(ErrorRecord, KeepsAFailureUntilALaterOneReplacesIt) {
  // BLOB-only mode needs no directory: the boundary error is the first failure.
  Page page("no delimiter here", testing::kContentType);
  page.Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
  EXPECT_EQ(page.Upload(), component::kUploadFailed);
  EXPECT_EQ(page.Get(u"GetLastErrNum").long_value(), -2147221503);
  EXPECT_EQ(page.Get(u"GetLastErrSource").text(), u"Pellvan");
  // The description joins the message, the content type and the body text with bars, and ends with
  // a line break.
  EXPECT_EQ(page.Get(u"GetLastErrDescription").text(),
            u"Seeking boundary failed. |multipart/form-data; boundary=XyZ|no delimiter here|\r\n");

  // A later success leaves the record as it was.
  Page empty("", testing::kContentType);
  auto upload = page.upload;
  // The same Upload object moves from the first page's request to the empty one, so its error
  // record is carried along.
  upload->Call(u"OnEndPage");
  upload->Call(u"OnStartPage", {Variant(DispatchRef(empty.context))});
  EXPECT_EQ(upload->Call(u"Upload").integer(), component::kSuccess);
  EXPECT_EQ(upload->Get(u"GetLastErrSource").text(), u"Pellvan");

  // A later failure replaces it.
  upload->Call(u"OnEndPage");
  // OnEndPage has dropped the binding and no new one follows, so this call fails for want of a
  // request, and number and source are both overwritten.
  EXPECT_EQ(upload->Call(u"Upload").integer(), component::kUploadFailed);
  EXPECT_EQ(upload->Get(u"GetLastErrNum").long_value(), err::kObjectRequired);
  EXPECT_EQ(upload->Get(u"GetLastErrSource").text(), u"Kelvo");
}

}  // namespace
}  // namespace kelvo

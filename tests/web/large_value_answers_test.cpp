// A field value too large to copy into the answer, posted to the upload route and
// answered as HTML and as JSON through both adapters: the answer shows the value whole,
// escaped as any value is, and says its length beforehand.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "http/serve_adapter.h"
#include "platform/codepage/codepage.h"
#include "support/mapped_drives.h"
#include "web/exchange.h"
#include "web/html_text.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;

// Over the size from which the page reads a value without a copy, with characters each
// answer escapes; UTF-8 bytes, as a browser sends them.
std::string LargeValue() {
  std::string v;
  for (int i = 0; v.size() < 300000; ++i) {
    v += i % 7 ? "plain text " : "<b>&amp;\"quoted\" caf\xC3\xA9 \xE2\x82\xAC\r\n";
  }
  return v;
}

std::string Body(const std::string& value) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"small\"\r\n\r\nx\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"big\"\r\n\r\n" +
         value + "\r\n--XyZ--\r\n";
}

class LargeValueAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    web::WebOptions options;
    options.data_dir = (drive_.root() / "var").string();
    options.max_body = 1 << 20;
    options.log_name = "large value test";
    app_ = std::make_unique<web::Application>(options);
    server_ = std::make_unique<http::HttpServerAdapter>(*app_, 2);
    server_->set_logging(false);
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_NE(port_, 0);
    listener_ = std::thread([this] { server_->Listen(); });
  }
  void TearDown() override {
    server_->Stop();
    listener_.join();
  }

  // As the upload page's own script asks (a browser's form post is sent on to a kept
  // result instead).
  Exchange Post(const std::string& accept) const {
    return {.method = "POST",
            .target = "/upload",
            .headers = {{"Content-Type", "multipart/form-data; boundary=XyZ"},
                        {"Accept", accept},
                        {"X-Requested-With", "XMLHttpRequest"}},
            .body = Body(value_)};
  }

  const std::string value_ = LargeValue();
  testing::MappedDrives drive_;
  std::unique_ptr<web::Application> app_;
  std::unique_ptr<http::HttpServerAdapter> server_;
  std::thread listener_;
  int port_ = 0;
};

TEST_F(LargeValueAnswers, TheJsonAnswerHoldsTheValueWhole) {
  for (const Answer& a : {testing::OverHttp(port_, Post("application/json")),
                          testing::OverCgi(*app_, Post("application/json"))}) {
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 500);
    EXPECT_EQ(a.Header("content-length"), std::to_string(a.body.size()));
    auto report = nlohmann::json::parse(a.body);
    ASSERT_EQ(report["Form"].size(), 2U);
    EXPECT_EQ(report["Form"][0]["Value"], "x");
    EXPECT_EQ(report["Form"][1]["Name"], "big");
    // The report shows the component's text: one character per byte, by the code page.
    const std::string text = ToUtf8(codepage::BytesToText(
        {reinterpret_cast<const std::uint8_t*>(value_.data()), value_.size()}));
    EXPECT_TRUE(report["Form"][1]["Value"] == text);
  }
}

TEST_F(LargeValueAnswers, TheHtmlAnswerShowsTheValueWhole) {
  const std::string shown = web::ShownBytesHtml(value_);
  for (const Answer& a :
       {testing::OverHttp(port_, Post("text/html")), testing::OverCgi(*app_, Post("text/html"))}) {
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 500);
    EXPECT_EQ(a.Header("content-length"), std::to_string(a.body.size()));
    EXPECT_NE(a.body.find("<td class=\"value\">" + shown + "</td>"), std::string::npos);
    EXPECT_NE(a.body.find("<td class=\"value\">x</td>"), std::string::npos);
    EXPECT_EQ(a.body.find('\0'), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvo

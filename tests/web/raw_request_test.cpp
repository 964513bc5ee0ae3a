// The raw-request reader as a library: a whole HTTP/1.1 message becomes the request the
// script host holds (body, raw query, server variables), or is refused with a message
// that says what is wrong with it.
#include "web/raw_request.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using web::ParseRawHttpRequest;

// Feeds whole HTTP messages to the parser and compares what comes out with a table row. The
// accepting table parses a row twice, from a view of the text and from a byte vector given away,
// and holds both records to the same body, query, length and named variables. The refusing table
// takes the same two ways and looks for a fragment of the exception's text. A separate test pins
// that a vector given away goes on to hold the body. Row titles become the test names, and members
// a row leaves out keep their empty defaults.
struct ReadCase {
  const char* what = "";
  std::string raw = {};
  std::string want_body = {};
  std::map<Text, Text> want_variables = {};  // a subset of the server variables
  Text want_query = {};
};

// An absent variable reads as "(none)", so a row can demand absence by wanting that text, as the
// row about underscores does for HTTP_X_FORWARDED_FOR. An empty string would not tell an unset
// variable from one set to nothing.
std::string Variable(const host::RequestRecord& r, const Text& name) {
  auto it = r.server_variables.find(name);
  return it == r.server_variables.end() ? "(none)" : ToUtf8(it->second);
}

// Built from pointer and length, so a zero byte inside a body would not cut the text short.
std::string BodyOf(const host::RequestRecord& r) {
  auto bytes = r.Body().bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// gtest takes only letters, digits and underscores in a parameter's name, so "a body by
// Content-Length" becomes "a_body_by_Content_Length". Names must also be unique within the suite:
// two titles that differ only in punctuation would clash.
std::string Named(const char* what) {
  std::string name;
  for (const char* p = what; *p; ++p) {
    // isalnum is undefined for negative values, which a plain char above 0x7F can be; hence the
    // cast.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

class RawRequestRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RawRequestRead, GivesTheRequestTheHostHolds) {
  const ReadCase& c = GetParam();
  // One overload looks at text the caller keeps, the other takes over a vector. Both records stay
  // alive through the loop below, so a difference between the two ways shows up as a failure in
  // one of them.
  host::RequestRecord viewed = ParseRawHttpRequest(std::string_view(c.raw));
  host::RequestRecord moved =
      ParseRawHttpRequest(std::vector<std::uint8_t>(c.raw.begin(), c.raw.end()));
  for (const host::RequestRecord* r : {&viewed, &moved}) {
    EXPECT_EQ(BodyOf(*r), c.want_body);
    // A row without want_query demands an empty query; leaving it out does not skip the check.
    EXPECT_EQ(r->query_string, c.want_query);
    // The length must be that of the body as decoded, not the one the message declared: the row
    // with both framings declares 1, carries a chunk of 4 and must report 4.
    EXPECT_EQ(Variable(*r, u"CONTENT_LENGTH"), std::to_string(c.want_body.size()));
    // Variables the row does not name may hold anything, so a row lists just those its case is
    // about.
    for (const auto& [name, value] : c.want_variables) {
      EXPECT_EQ(Variable(*r, name), ToUtf8(value)) << ToUtf8(name);
    }
  }
}

// Ends after the request line, so a row adds its own headers and the blank line. The %41 must come
// back as written, since the query is kept raw and not decoded to "A".
const std::string kPost = "POST /up/load?a=1&b=%41 HTTP/1.1\r\n";

// In the chunked row the sizes 3 and 2 give "abc" and "de", while the extension ";x=y" and the
// trailer X-Sum stay out of the body. The underscore row puts Content_Type both before and after
// the real Content-Type, because both spellings would map to HTTP_CONTENT_TYPE; neither a
// first-wins nor a last-wins rule would pass it. In the last row byte 0x80 must read as the euro
// sign, which tells the code page from Latin-1, where it is a control character.
INSTANTIATE_TEST_SUITE_P(
    Messages, RawRequestRead,
    ::testing::Values(
        ReadCase{.what = "a body by Content-Length",
                 .raw = kPost + "Host: example\r\nContent-Type: text/plain\r\nContent-Length: "
                                "5\r\n\r\nhello",
                 .want_body = "hello",
                 .want_variables = {{u"REQUEST_METHOD", u"POST"},
                                    {u"URL", u"/up/load"},
                                    {u"PATH_INFO", u"/up/load"},
                                    {u"QUERY_STRING", u"a=1&b=%41"},
                                    {u"SERVER_PROTOCOL", u"HTTP/1.1"},
                                    {u"CONTENT_TYPE", u"text/plain"},
                                    {u"HTTP_CONTENT_TYPE", u"text/plain"},
                                    {u"HTTP_HOST", u"example"}},
                 .want_query = u"a=1&b=%41"},
        ReadCase{.what = "bytes past the length belong to the next request",
                 .raw = kPost + "Content-Length: 2\r\n\r\nhiGET / HTTP/1.1\r\n\r\n",
                 .want_body = "hi",
                 .want_query = u"a=1&b=%41"},
        ReadCase{.what = "a chunked body with an extension and a trailer",
                 .raw = kPost + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n"
                                "X-Sum: none\r\n\r\n",
                 .want_body = "abcde",
                 .want_variables = {{u"HTTP_TRANSFER_ENCODING", u"chunked"}},
                 .want_query = u"a=1&b=%41"},
        ReadCase{.what = "chunked framing over a Content-Length",
                 .raw = kPost + "Content-Length: 1\r\nTransfer-Encoding: Chunked\r\n\r\n4\r\nwxyz"
                                "\r\n0\r\n\r\n",
                 .want_body = "wxyz",
                 .want_query = u"a=1&b=%41"},
        ReadCase{.what = "lines ending in LF alone",
                 .raw = "POST /x HTTP/1.0\nContent-Length: 3\nX-Thing: one\n\nabc",
                 .want_body = "abc",
                 .want_variables = {{u"SERVER_PROTOCOL", u"HTTP/1.0"}, {u"HTTP_X_THING", u"one"}}},
        ReadCase{.what = "a repeated header joined and a folded one continued",
                 .raw = "GET / HTTP/1.1\r\nAccept: a\r\nAccept: b\r\nX-Long: first\r\n  second"
                        "\r\n\r\n",
                 .want_variables = {{u"HTTP_ACCEPT", u"a, b"}, {u"HTTP_X_LONG", u"first second"}}},
        ReadCase{.what = "a proxy's absolute target keeps its path and query",
                 .raw = "GET http://example:8080/p/q?z=9#frag HTTP/1.1\r\n\r\n",
                 .want_variables = {{u"URL", u"/p/q"}, {u"QUERY_STRING", u"z=9"}},
                 .want_query = u"z=9"},
        ReadCase{.what = "blank lines before the request line",
                 .raw = "\r\n\r\nGET /a HTTP/1.1\r\n\r\n",
                 .want_variables = {{u"URL", u"/a"}}},
        ReadCase{.what = "the same length given twice",
                 .raw = "POST / HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc",
                 .want_body = "abc"},
        ReadCase{.what = "no length and no chunking is no body",
                 .raw = "POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\nignored",
                 .want_body = ""},
        ReadCase{.what = "a header name holding an underscore sets no server variable",
                 .raw = "GET / HTTP/1.1\r\nContent_Type: text/plain\r\nContent-Type: "
                        "multipart/form-data; boundary=b\r\nX_Forwarded_For: 10.0.0.1\r\n"
                        "Content_Type: text/html\r\n\r\n",
                 .want_variables = {{u"CONTENT_TYPE", u"multipart/form-data; boundary=b"},
                                    {u"HTTP_CONTENT_TYPE", u"multipart/form-data; boundary=b"},
                                    {u"HTTP_X_FORWARDED_FOR", u"(none)"}}},
        ReadCase{.what = "every byte value in a header as the code page reads it",
                 .raw = "GET / HTTP/1.1\r\nX-Name: r\xe9sum\xe9 \x80\r\n\r\n",
                 .want_variables = {{u"HTTP_X_NAME", u"r\u00e9sum\u00e9 \u20ac"}}}),
    [](const auto& info) { return Named(info.param.what); });

TEST(RawRequestHeldOnce, KeepsTheBodyInTheMessagesOwnBuffer) {
  std::string raw = "POST / HTTP/1.1\r\nContent-Length: 6\r\n\r\nabcdef";
  std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
  // Taken before the move, because afterwards the vector no longer answers for this storage.
  const std::uint8_t* buffer = bytes.data();
  host::RequestRecord r = ParseRawHttpRequest(std::move(bytes));
  // Equal addresses mean the record holds the very allocation passed in, so a large upload is not
  // held twice. The next check is still needed, as an address says nothing about the contents.
  EXPECT_EQ(r.body->data(), buffer);
  EXPECT_EQ(BodyOf(r), "abcdef");
}

// The wanted message is a fragment, not the whole text. An empty one is found in every string, so
// a row that left it out would accept any wording.
struct RefusedCase {
  const char* what = "";
  std::string raw = {};
  const char* want_message = "";
};

class RawRequestRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RawRequestRefused, SaysWhatIsWrong) {
  const RefusedCase& c = GetParam();
  for (bool in_place : {false, true}) {
    // Only HttpRequestError is caught. An exception of another type leaves the test body, and
    // gtest reports it as a failure.
    try {
      if (in_place) {
        ParseRawHttpRequest(std::vector<std::uint8_t>(c.raw.begin(), c.raw.end()));
      } else {
        ParseRawHttpRequest(std::string_view(c.raw));
      }
      // Reached when the parser returned normally. Without this line a message that was wrongly
      // accepted would pass the test in silence.
      ADD_FAILURE() << "accepted";
    } catch (const web::HttpRequestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.want_message), std::string::npos) << e.what();
    }
  }
}

// Stops short of the blank line, so each row adds its framing headers and closes the section
// itself; the row on a missing end leaves that blank line out.
const std::string kHead = "POST /upload HTTP/1.1\r\nContent-Type: text/plain\r\n";

// The chunk size ff announces 255 bytes and 3 follow, so that message is cut short, while sixteen
// hex digits starting with 1 (2 to the 60th) must be refused as a size and not as missing data.
// Lengths 4 and 5 are refused although five bytes do follow, in contrast to "3, 3" in the table
// above, which agrees with itself.
INSTANTIATE_TEST_SUITE_P(
    Messages, RawRequestRefused,
    ::testing::Values(
        RefusedCase{.what = "a body cut short",
                    .raw = kHead + "Content-Length: 50\r\n\r\nabc",
                    .want_message = "the body ends after 3 of its 50 bytes"},
        RefusedCase{.what = "a chunk cut short",
                    .raw = kHead + "Transfer-Encoding: chunked\r\n\r\nff\r\nabc",
                    .want_message = "ends inside a chunk"},
        RefusedCase{.what = "a chunk size that is not hex",
                    .raw = kHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
                    .want_message = "bad chunk size"},
        RefusedCase{.what = "a chunk size too long to be true",
                    .raw = kHead + "Transfer-Encoding: chunked\r\n\r\n1000000000000000\r\n",
                    .want_message = "bad chunk size"},
        RefusedCase{.what = "a chunk without its line end",
                    .raw = kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n",
                    .want_message = "not followed by its line end"},
        RefusedCase{.what = "no end of the header section",
                    .raw = kHead + "Content-Length: 0\r\n",
                    .want_message = "no end"},
        RefusedCase{.what = "a request line of two words",
                    .raw = "POST /upload\r\n\r\n",
                    .want_message = "request line"},
        RefusedCase{.what = "a method that is not a token",
                    .raw = "PO(ST /upload HTTP/1.1\r\n\r\n",
                    .want_message = "is not a token"},
        RefusedCase{.what = "not HTTP",
                    .raw = "POST /upload SPDY/3\r\n\r\n",
                    .want_message = "is not HTTP"},
        RefusedCase{.what = "two different lengths",
                    .raw = kHead + "Content-Length: 4\r\nContent-Length: 5\r\n\r\nabcde",
                    .want_message = "different values"},
        RefusedCase{.what = "a length that is not a number",
                    .raw = kHead + "Content-Length: 12abc\r\n\r\n",
                    .want_message = "is not a length"},
        RefusedCase{.what = "a transfer coding other than chunked",
                    .raw = kHead + "Transfer-Encoding: gzip\r\n\r\n",
                    .want_message = "unsupported transfer coding"},
        RefusedCase{.what = "chunked after another coding",
                    .raw = kHead + "Transfer-Encoding: gzip, chunked\r\n\r\n",
                    .want_message = "unsupported transfer coding"},
        RefusedCase{.what = "a header line without a colon",
                    .raw = kHead + "Nonsense\r\n\r\n",
                    .want_message = "not a header line"},
        RefusedCase{.what = "a header name that is not a token",
                    .raw = kHead + "Bad Name: x\r\n\r\n",
                    .want_message = "is not a token"},
        RefusedCase{.what = "a folded line before any header",
                    .raw = "GET / HTTP/1.1\r\n folded\r\n\r\n",
                    .want_message = "folded line"},
        RefusedCase{.what = "an empty message", .raw = "", .want_message = "no request line"}),
    [](const auto& info) { return Named(info.param.what); });

}  // namespace
}  // namespace kelvo

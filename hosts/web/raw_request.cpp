/*
 * Turns one complete HTTP message held in memory into a RequestRecord. ReadHead splits off the
 * request line and headers and notes where the body starts, FramingOf decides from the headers how
 * the body is delimited, and DecodeChunked or BodyLength then settles its length. The body goes
 * into the record before FillVariables runs, because CONTENT_LENGTH is computed from it. One
 * parser copies the body out of a view; the other shifts it to the front of the caller's vector
 * and moves that vector into the record. Malformed input leaves through Fail as an
 * HttpRequestError.
 */
#include "web/raw_request.h"

#include <cstring>
#include <string>

#include "platform/automation/ascii_text.h"
#include "platform/codepage/codepage.h"

namespace kelvo::web {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A chunk size line holds at most this many hex digits: 15 of them already exceed any body
// a request can carry, and the cap keeps the sum from overflowing.
constexpr size_t kMaxChunkSizeDigits = 15;

[[noreturn]] void Fail(const std::string& what) { throw HttpRequestError(what); }

bool IsTokenChar(char c) {
  if (c >= '0' && c <= '9') {
    return true;
  }
  // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, 'A' (0x41) into
  // 'a' (0x61), so one range test serves both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
    return true;
  }
  // strchr also finds the NUL that ends its string, so a NUL byte has to be ruled out separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// Reads lines ending in LF (a CR before it is dropped) from a position of `data`.
class LineReader {
 public:
  explicit LineReader(std::string_view data) : data_(data) {}
  // The next line, or false when no line end follows.
  bool Next(std::string_view& line) {
    size_t lf = data_.find('\n', pos_);
    if (lf == std::string_view::npos) {
      return false;
    }
    line = data_.substr(pos_, lf - pos_);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    pos_ = lf + 1;
    return true;
  }
  size_t position() const { return pos_; }
  void Skip(size_t n) { pos_ += n; }

 private:
  // A view only: the bytes must outlive the reader and the lines it hands out.
  std::string_view data_;
  size_t pos_ = 0;
};

// Holds copies, not views: the in-place parser overwrites the head's bytes with the body before
// FillVariables reads these strings.
struct Head {
  std::string method, path, query, protocol;
  std::vector<std::pair<std::string, std::string>> headers;
  size_t body_start = 0;
};

void SplitTarget(std::string_view target, Head& head) {
  // The absolute form (a proxy's "http://host/path?q") keeps only its path and query.
  if (size_t scheme = target.find("://");
      scheme != std::string_view::npos && target.front() != '/') {
    size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  // The fragment goes first, so that a "?" inside it is not taken for the start of a query.
  if (size_t hash = target.find('#'); hash != std::string_view::npos) {
    target = target.substr(0, hash);
  }
  size_t q = target.find('?');
  head.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) {
    head.query = std::string(target.substr(q + 1));
  }
}

Head ReadHead(std::string_view raw) {
  Head head;
  LineReader lines(raw);
  std::string_view line;
  // A client may send blank lines before the request line; they are skipped.
  do {
    if (!lines.Next(line)) {
      Fail("no request line: the message has no line end");
    }
  } while (line.empty());
  size_t sp1 = line.find(' ');
  // Without a first space there is no second. A third space is refused as well, so a blank inside
  // the target is an error and does not shift the protocol field.
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    Fail("the request line is not METHOD TARGET HTTP/VERSION: '" + std::string(line) + "'");
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view protocol = line.substr(sp2 + 1);
  for (char c : method) {
    if (!IsTokenChar(c)) {
      Fail("the method '" + std::string(method) + "' is not a token");
    }
  }
  if (method.empty() || target.empty()) {
    Fail("the request line lacks its method or target");
  }
  if (protocol.substr(0, 5) != "HTTP/") {
    Fail("the protocol '" + std::string(protocol) + "' is not HTTP");
  }
  head.method = std::string(method);
  head.protocol = std::string(protocol);
  SplitTarget(target, head);

  for (;;) {
    if (!lines.Next(line)) {
      Fail("the header section has no end (no empty line)");
    }
    if (line.empty()) {
      break;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // An obsolete folded line continues the previous value.
      if (head.headers.empty()) {
        Fail("a folded line comes before any header");
      }
      head.headers.back().second += ' ';
      head.headers.back().second += std::string(TrimAsciiSpace(line));
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      Fail("not a header line: '" + std::string(line) + "'");
    }
    std::string_view name = line.substr(0, colon);
    // A blank is not a token character, so "Host : x" is refused here instead of yielding a name
    // with a trailing space.
    for (char c : name) {
      if (!IsTokenChar(c)) {
        Fail("the header name '" + std::string(name) + "' is not a token");
      }
    }
    head.headers.emplace_back(std::string(name),
                              std::string(TrimAsciiSpace(line.substr(colon + 1))));
  }
  head.body_start = lines.position();
  return head;
}

enum class Framing { kNone, kLength, kChunked };

// Writes `length` only when a Content-Length is read; otherwise the caller's initial value stays.
// A malformed Content-Length is an error even when chunked framing would override it.
Framing FramingOf(const Head& head, size_t& length) {
  bool chunked = false;
  // Kept across the whole header loop, so two separate Content-Length lines are compared just as
  // two numbers within one value are.
  bool has_length = false;
  for (const auto& [name, value] : head.headers) {
    if (EqualsIgnoreAsciiCase(name, "Transfer-Encoding")) {
      // Only chunked framing is understood; it must be the last coding.
      std::string_view v = TrimAsciiSpace(value);
      size_t comma = v.rfind(',');
      std::string_view last =
          TrimAsciiSpace(comma == std::string_view::npos ? v : v.substr(comma + 1));
      if (!EqualsIgnoreAsciiCase(last, "chunked")) {
        Fail("unsupported transfer coding '" + value + "'");
      }
      // "gzip, chunked" passes the test of the last coding but stops here, since nothing in this
      // parser would undo the gzip layer.
      if (comma != std::string_view::npos) {
        Fail("unsupported transfer coding '" + value + "'");
      }
      chunked = true;
    } else if (EqualsIgnoreAsciiCase(name, "Content-Length")) {
      // "5, 5" (a repeated header joined) is one length; different lengths are an error.
      std::string_view rest = value;
      while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view digits = TrimAsciiSpace(rest.substr(0, comma));
        const auto number = IsDecimalNumber(digits) ? DecimalNumber(digits) : std::nullopt;
        if (!number) {
          Fail("Content-Length '" + value + "' is not a length");
        }
        const auto n = static_cast<size_t>(*number);
        if (has_length && n != length) {
          Fail("Content-Length is given twice with different values");
        }
        length = n;
        has_length = true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
  }
  // Transfer-Encoding overrides Content-Length, as the protocol says.
  if (chunked) {
    return Framing::kChunked;
  }
  return has_length ? Framing::kLength : Framing::kNone;
}

// Joins the chunks of `data` from `start` on, in place, to the front of `data`; answers the
// body's length.
size_t DecodeChunked(char* data, size_t size, size_t start) {
  // The view covers the same buffer that is being written. That works because each chunk follows
  // its own size line, so the write position stays behind the read position and unread bytes
  // survive. From start 0, "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n" moves "abc" from offset 3 to 0 and
  // "de" from 11 to 3, and the answer is 5.
  std::string_view all(data, size);
  LineReader lines(all);
  lines.Skip(start);
  size_t out = 0;
  std::string_view line;
  for (;;) {
    if (!lines.Next(line)) {
      Fail("the chunked body ends inside a chunk size line");
    }
    // Anything after a ";" is a chunk extension and is ignored: "1a;x=y" is read as "1a".
    std::string_view digits = TrimAsciiSpace(line.substr(0, line.find(';')));
    if (digits.empty() || digits.size() > kMaxChunkSizeDigits) {
      Fail("bad chunk size '" + std::string(line) + "'");
    }
    size_t n = 0;
    for (char c : digits) {
      const int d = HexDigitValue(c);
      if (d < 0) {
        Fail("bad chunk size '" + std::string(line) + "'");
      }
      // For "1a" the sum goes 1, then 1 * 16 + 10 = 26.
      n = n * 16 + static_cast<size_t>(d);
    }
    if (n == 0) {
      break;
    }
    size_t at = lines.position();
    // Compared by subtraction because `at` never exceeds `size`, whereas at + n could wrap around
    // for a huge chunk size.
    if (size - at < n) {
      Fail("the chunked body ends inside a chunk");
    }
    // Source and target overlap when a chunk is longer than the distance it moves, hence memmove
    // and not memcpy.
    std::memmove(data + out, data + at, n);
    out += n;
    lines.Skip(n);
    // The line read here must be empty; a size smaller than the real chunk leaves data in front of
    // the line end and fails.
    if (!lines.Next(line) || !line.empty()) {
      Fail("a chunk is not followed by its line end");
    }
  }
  // Trailer fields up to the empty line; a capture cut right after "0" is accepted too.
  while (lines.Next(line) && !line.empty()) {
  }
  return out;
}

void FillVariables(host::RequestRecord& record, const Head& head) {
  SetRequestLine(record, head.method, head.path, head.query, head.protocol);
  for (const auto& [name, value] : head.headers) {
    // The length is the body's as delivered; framing headers say how it came.
    if (EqualsIgnoreAsciiCase(name, "Content-Length")) {
      continue;
    }
    AddHeaderVariable(record, name, value);
  }
  SetContentLength(record);
}

// Without a declared length, bytes after the head do not count as a body. With 5 declared, 8
// available bytes give 5 and 3 available bytes are an error.
size_t BodyLength(Framing framing, size_t declared, size_t available) {
  if (framing == Framing::kNone) {
    return 0;
  }
  if (available < declared) {
    Fail("the body ends after " + std::to_string(available) + " of its " +
         std::to_string(declared) + " bytes");
  }
  return declared;
}

}  // namespace

void SetRequestLine(host::RequestRecord& record, std::string_view method, std::string_view path,
                    std::string_view query, std::string_view protocol) {
  // These are plain assignments, so a second call replaces the earlier values, unlike repeated
  // headers, which are joined.
  record.query_string = codepage::BytesToText(query);
  auto& v = record.server_variables;
  v[u"REQUEST_METHOD"] = codepage::BytesToText(method);
  v[u"URL"] = codepage::BytesToText(path);
  v[u"PATH_INFO"] = codepage::BytesToText(path);
  v[u"QUERY_STRING"] = record.query_string;
  v[u"SERVER_PROTOCOL"] = codepage::BytesToText(protocol);
}

void AddHeaderVariable(host::RequestRecord& record, std::string_view name, std::string_view value) {
  // "-" becomes "_" in the variable's name, so "Content_Type" would land on the variable
  // "Content-Type" sets and replace what a proxy in front checked: such a name sets none.
  if (name.find('_') != std::string_view::npos) {
    return;
  }
  Text key = u"HTTP_";
  for (char c : name) {
    // The step through unsigned char keeps a byte of 0x80 or above from being sign-extended into a
    // different 16-bit character where char is signed.
    key += c == '-' ? u'_' : FoldCase(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  Text text = codepage::BytesToText(value);
  // try_emplace leaves an existing value alone, and `text` is passed as an lvalue, so it is still
  // intact for the join below: "a" and then "b" give "a, b".
  auto [it, fresh] = record.server_variables.try_emplace(key, text);
  if (!fresh) {
    it->second += u", " + text;
  }
  // Runs for each occurrence, so the record's content type follows the joined value of the
  // variable.
  if (key == u"HTTP_CONTENT_TYPE") {
    record.SetContentType(it->second);
  }
}

void SetContentLength(host::RequestRecord& record) {
  // The record must already point to a body, even an empty one, because the pointer is
  // dereferenced here.
  record.server_variables[u"CONTENT_LENGTH"] = TextFromAscii(std::to_string(record.body->size()));
}

host::RequestRecord ParseRawHttpRequest(std::string_view raw) {
  Head head = ReadHead(raw);
  size_t declared = 0;
  Framing framing = FramingOf(head, declared);
  host::RequestRecord record;
  if (framing == Framing::kChunked) {
    // Decoding writes into its buffer and `raw` is read-only, so the chunked body is copied first.
    // The copy begins at the body, hence start 0, and the resize only shrinks it because decoding
    // drops the size lines.
    auto rest = raw.substr(head.body_start);
    Bytes body(rest.begin(), rest.end());
    body.resize(DecodeChunked(reinterpret_cast<char*>(body.data()), body.size(), 0));
    record.body = std::make_shared<const Bytes>(std::move(body));
  } else {
    size_t n = BodyLength(framing, declared, raw.size() - head.body_start);
    auto body = raw.substr(head.body_start, n);
    record.body = std::make_shared<const Bytes>(body.begin(), body.end());
  }
  FillVariables(record, head);
  return record;
}

host::RequestRecord ParseRawHttpRequest(std::vector<std::uint8_t>&& raw) {
  char* data = reinterpret_cast<char*>(raw.data());
  // The head has to be read before any bytes move, since the body is about to be written over it.
  Head head = ReadHead({data, raw.size()});
  size_t declared = 0;
  Framing framing = FramingOf(head, declared);
  size_t n = 0;
  if (framing == Framing::kChunked) {
    n = DecodeChunked(data, raw.size(), head.body_start);
  } else {
    n = BodyLength(framing, declared, raw.size() - head.body_start);
    std::memmove(data, data + head.body_start, n);
  }
  // `n` is at most the old size, so this cuts off the leftover tail without reallocating, and the
  // move below hands the same buffer to the record.
  raw.resize(n);
  host::RequestRecord record;
  record.body = std::make_shared<const Bytes>(std::move(raw));
  FillVariables(record, head);
  return record;
}

}  // namespace kelvo::web

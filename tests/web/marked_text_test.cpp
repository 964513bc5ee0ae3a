// Answers with large texts written in while they are sent: whatever the text holds and
// however the answer is read, the bytes are those of the text escaped whole where its
// placeholder stood, and the size said beforehand is the size read.
#include "web/marked_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "page/json_writer.h"
#include "web/html_text.h"

namespace kelvo::web {
namespace {

// Characters that escaping treats apart, in runs long enough to cross its pieces.
std::shared_ptr<const Text> RandomText(unsigned seed, size_t size) {
  std::mt19937 rng(seed);
  const char16_t specials[] = {u'<', u'&', u'"',   u'\'',  u'>',   u'\\',  u'\r', u'\n', 0x01,
                               0x7F, 0xC3, 0xA9,   0xE2,   0x82,   0xAC,   0xF0,  0x9F,  0x98,
                               0x80, 0xBF, 0xD83D, 0xDE00, 0xDC00, 0x20AC, 0x4E2D};
  Text t;
  t.reserve(size);
  while (t.size() < size) {
    const unsigned pick = rng() % 4;
    t.push_back(pick == 0 ? specials[rng() % std::size(specials)]
                          : static_cast<char16_t>(u'a' + rng() % 26));
  }
  return std::make_shared<const Text>(std::move(t));
}

std::string Escaped(const Text& text, TextEscape how) {
  if (how == TextEscape::kShownHtml) {
    return ShownHtml(text);
  }
  std::string out;
  page::AppendJsonText(out, text);
  return out;
}

std::string ReadInSteps(ResponseStream& s, size_t step) {
  std::string out;
  std::vector<char> buf(step);
  while (out.size() < s.size()) {
    const size_t got = s.ReadAt(out.size(), buf.data(), step);
    if (got == 0) {
      break;
    }
    out.append(buf.data(), got);
  }
  return out;
}

struct MarkedCase {
  const char* what;
  TextEscape how;
  size_t size;
  size_t step;
};

TEST(MarkedText, GivesEachTextEscapedWholeWhereItsPlaceholderStands) {
  const MarkedCase cases[] = {
      {.what = "HTML, read in small steps",
       .how = TextEscape::kShownHtml,
       .size = 200000,
       .step = 1000},
      {.what = "HTML, read in large steps",
       .how = TextEscape::kShownHtml,
       .size = 300001,
       .step = 1 << 20},
      {.what = "JSON, read in small steps",
       .how = TextEscape::kJsonString,
       .size = 200000,
       .step = 777},
      {.what = "JSON, read in large steps",
       .how = TextEscape::kJsonString,
       .size = 300001,
       .step = 1 << 20},
      {.what = "short texts", .how = TextEscape::kShownHtml, .size = 3, .step = 2},
  };
  for (const auto& c : cases) {
    LargeTexts texts = {RandomText(1, c.size), RandomText(2, c.size / 3)};
    const std::string marked = "<p>" + TextPlaceholder(1) + "</p>" + std::string(1, '\0') + "x" +
                               TextPlaceholder(0) + "|" + TextPlaceholder(1) + TextPlaceholder(7) +
                               "end";
    const std::string want = "<p>" + Escaped(*texts[1], c.how) + "</p>" + std::string(1, '\0') +
                             "x" + Escaped(*texts[0], c.how) + "|" + Escaped(*texts[1], c.how) +
                             TextPlaceholder(7) + "end";
    EXPECT_EQ(ExpandPlaceholders(marked, texts, c.how), want) << c.what;
    auto stream = MarkedStream(marked, texts, c.how);
    EXPECT_EQ(stream->size(), want.size()) << c.what;
    EXPECT_EQ(ReadInSteps(*stream, c.step), want) << c.what;
    // A read elsewhere than where the last one ended.
    for (std::uint64_t at : {want.size() / 2, std::uint64_t{5}, want.size() - 3}) {
      char buf[64];
      const size_t got = stream->ReadAt(at, buf, sizeof buf);
      EXPECT_EQ(std::string(buf, got), want.substr(at, sizeof buf)) << c.what << " at " << at;
    }
    EXPECT_EQ(stream->ReadAt(want.size(), nullptr, 10), 0U) << c.what;
  }
}

}  // namespace
}  // namespace kelvo::web

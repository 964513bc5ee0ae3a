#include "web/kept_result.h"

#include <memory>
#include <string>

#include "web/marked_text.h"

namespace kelvo::web {

namespace {

// The large texts with each one past kKeptValueChars cut there, followed by a note of its
// whole length.
LargeTexts CutTexts(const LargeTexts& texts) {
  LargeTexts cut;
  cut.reserve(texts.size());
  for (const auto& t : texts) {
    if (!t || t->size() <= kKeptValueChars) {
      cut.push_back(t);
      continue;
    }
    cut.push_back(std::make_shared<const Text>(
        t->substr(0, kKeptValueChars) +
        FromUtf8(" [cut here: the value was " + std::to_string(t->size()) + " characters long]")));
  }
  return cut;
}

std::uint64_t TextsSize(const LargeTexts& texts) {
  std::uint64_t n = 0;
  for (const auto& t : texts) {
    n += t ? t->size() : 0;
  }
  return n;
}

}  // namespace

std::optional<ResultTable::Result> KeptResultOf(const PageOutcome& outcome, const std::string& page,
                                                std::uint64_t max) {
  // Each large text is written twice (page and report), each character at least a byte.
  const std::uint64_t whole =
      page.size() + outcome.report.size() + 2 * TextsSize(outcome.large_texts);
  const LargeTexts texts = whole <= max ? outcome.large_texts : CutTexts(outcome.large_texts);
  ResultTable::Result kept{ExpandPlaceholders(page, texts, TextEscape::kShownHtml),
                           ExpandPlaceholders(outcome.report, texts, TextEscape::kJsonString)};
  if (kept.html.size() + kept.json.size() > max) {
    return std::nullopt;
  }
  return kept;
}

}  // namespace kelvo::web

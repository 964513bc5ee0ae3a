#include "multipart/boundary.h"

#include "platform/automation/failure.h"

namespace kelvo::multipart {

namespace {

TextView TrimSpaces(TextView v) {
  while (!v.empty() && v.front() == u' ') {
    v.remove_prefix(1);
  }
  while (!v.empty() && v.back() == u' ') {
    v.remove_suffix(1);
  }
  return v;
}

TextView CutAt(TextView v, char16_t c) {
  size_t p = v.find(c);
  return p == TextView::npos ? v : TrimSpaces(v.substr(0, p));
}

}  // namespace

Text DelimiterOf(TextView content_type) {
  static constexpr TextView kBoundary = u"boundary=";
  size_t p = content_type.find(kBoundary);
  if (p == TextView::npos) {
    return Text();
  }
  TextView v = content_type.substr(p + kBoundary.size());
  v = CutAt(v, u';');
  v = CutAt(v, u',');
  if (!v.empty() && v.front() == u'"') {
    // First and last character go, whatever the last one is.
    if (v.size() < 2) {
      RaiseRuntime(err::kInvalidArgument);
    }
    v = v.substr(1, v.size() - 2);
  }
  return Text(u"--") + Text(v);
}

std::span<const std::uint8_t> HeaderParam(std::span<const std::uint8_t> header,
                                          std::string_view name) {
  // Header blocks are short and the names fixed: a plain find beats memmem's set-up here,
  // and stays linear since the needle is a few bytes.
  std::string_view block(reinterpret_cast<const char*>(header.data()), header.size());
  std::string needle(name);
  needle += "=\"";
  size_t hit = block.find(needle);
  if (hit == std::string_view::npos) {
    return {};
  }
  size_t start = hit + needle.size();
  size_t quote = block.find('"', start);
  if (quote == std::string_view::npos) {
    RaiseRuntime(err::kInvalidArgument);
  }
  return header.subspan(start, quote - start);
}

}  // namespace kelvo::multipart

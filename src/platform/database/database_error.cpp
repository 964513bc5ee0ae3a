/*
 * Keeps a connection's secrets and replaces them in texts and failures, squeezes database messages
 * into one line, and throws the client's failures.
 */
#include "platform/database/database_error.h"

#include <algorithm>

namespace kelvo::database {

namespace {
constexpr char16_t kMasked[] = u"********";
}  // namespace

void SecretMask::Add(const std::string& secret) {
  // An empty secret would be found at every position, and Mask would never end.
  if (secret.empty()) {
    return;
  }
  Text text = FromUtf8(secret);
  if (std::find(secrets_.begin(), secrets_.end(), text) == secrets_.end()) {
    secrets_.push_back(std::move(text));
  }
  // Longest first, so that a secret containing another is masked whole.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const Text& a, const Text& b) { return a.size() > b.size(); });
}

Text SecretMask::Mask(TextView text) const {
  Text out(text);
  for (const Text& secret : secrets_) {
    for (size_t at = out.find(secret); at != Text::npos; at = out.find(secret, at)) {
      out.replace(at, secret.size(), kMasked);
      // Goes on after the eight asterisks: a secret of "*" would otherwise be found in its own
      // mask again and again.
      at += std::size(kMasked) - 1;
    }
  }
  return out;
}

Failure SecretMask::Mask(const Failure& failure) const {
  if (secrets_.empty()) {
    return failure;
  }
  return Failure(failure.number(), Mask(failure.source()), Mask(failure.description()));
}

Text OneLine(std::string_view message) {
  std::string line;
  line.reserve(message.size());
  bool blank = false;
  for (char c : message) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      // A blank is only noted here and written before the next other character, so " a \n b "
      // gives "a b" with no blank at either end.
      blank = !line.empty();
      continue;
    }
    if (blank) {
      line.push_back(' ');
    }
    blank = false;
    line.push_back(c);
  }
  return FromUtf8(line);
}

void Raise(std::int32_t number, TextView source, TextView description) {
  throw Failure(number, Text(source), Text(description));
}

}  // namespace kelvo::database

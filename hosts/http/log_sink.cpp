#include "http/log_sink.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace kelvo::http {

std::string EscapedForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

void WriteLogLine(std::string_view line) {
  static std::mutex mutex;
  std::string whole = EscapedForLog(line);
  whole += '\n';
  std::lock_guard lock(mutex);
  // One write of the whole line: a line is never interleaved with another process's
  // writes to the same file either.
  for (size_t done = 0; done < whole.size();) {
    const ssize_t n = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace kelvo::http

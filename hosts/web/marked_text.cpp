#include "web/marked_text.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "page/json_writer.h"
#include "platform/codepage/codepage.h"
#include "web/html_text.h"

namespace kelvo::web {

namespace {

// Characters escaped at a time.
constexpr size_t kPiece = 1 << 16;

// The end of the piece of `text` from `from`: never inside a JSON surrogate pair, nor
// (for HTML, where the text's bytes are read as UTF-8) before a continuation byte of a
// sequence that began within the piece.
size_t PieceEnd(TextView text, size_t from, TextEscape how) {
  if (how == TextEscape::kJsonString) {
    return page::JsonPieceEnd(text, from, kPiece);
  }
  size_t end = std::min(text.size(), from + kPiece);
  for (int back = 0; back < 3 && end < text.size() && end > from + 1 &&
                     (codepage::ByteOfChar(text[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  return end;
}

// Appends the escaped form of text[from, end).
void AppendEscaped(std::string& out, TextView text, size_t from, size_t end, TextEscape how) {
  if (how == TextEscape::kJsonString) {
    page::AppendJsonChars(out, text.substr(from, end - from));
  } else {
    out += ShownHtml(text.substr(from, end - from));
  }
}

// The pieces of a marked answer: its own text between placeholders, and the texts.
struct Piece {
  std::string_view own;  // into the marked text
  std::optional<size_t> text;
};

std::vector<Piece> Split(std::string_view marked, size_t texts) {
  std::vector<Piece> pieces;
  size_t at = 0;
  for (;;) {
    const size_t open = marked.find('\0', at);
    const size_t close = open == std::string_view::npos ? open : marked.find('\0', open + 1);
    if (close == std::string_view::npos) {
      pieces.push_back({marked.substr(at), std::nullopt});
      return pieces;
    }
    size_t index = 0;
    bool number = close > open + 1 && close - open <= 12;
    for (size_t i = open + 1; i < close && number; ++i) {
      number = marked[i] >= '0' && marked[i] <= '9';
      index = index * 10 + static_cast<size_t>(marked[i] - '0');
    }
    if (!number || index >= texts) {
      // Not a placeholder of ours: the bytes stand as they are.
      pieces.push_back({marked.substr(at, close - at), std::nullopt});
      at = close;
      continue;
    }
    pieces.push_back({marked.substr(at, open - at), std::nullopt});
    pieces.push_back({{}, index});
    at = close + 1;
  }
}

// Calls `take` with the answer's bytes in order, a piece at a time.
template <typename Take>
void Produce(const std::vector<Piece>& pieces, const LargeTexts& texts, TextEscape how, Take take) {
  std::string buffer;
  for (const Piece& p : pieces) {
    if (!p.text) {
      take(p.own);
      continue;
    }
    const Text& text = *texts[*p.text];
    if (how == TextEscape::kJsonString) {
      take("\"");
    }
    for (size_t at = 0; at < text.size();) {
      const size_t end = PieceEnd(text, at, how);
      buffer.clear();
      AppendEscaped(buffer, text, at, end, how);
      take(buffer);
      at = end;
    }
    if (how == TextEscape::kJsonString) {
      take("\"");
    }
  }
}

class MarkedBody : public ResponseStream {
 public:
  MarkedBody(std::string marked, LargeTexts texts, TextEscape how)
      : marked_(std::move(marked)), texts_(std::move(texts)), how_(how) {
    pieces_ = Split(marked_, texts_.size());
    Produce(pieces_, texts_, how_, [&](std::string_view bytes) { size_ += bytes.size(); });
  }

  std::uint64_t size() const override { return size_; }

  size_t ReadAt(std::uint64_t offset, char* out, size_t n) override {
    std::lock_guard lock(mutex_);
    if (offset >= size_) {
      return 0;
    }
    if (offset < done_) {
      Restart();
    }
    size_t given = 0;
    while (given < n && Fill()) {
      // The pending bytes cover [done_, done_ + rest); skip to `offset`, then copy.
      const size_t rest = pending_.size() - used_;
      if (offset + given > done_) {
        const size_t skip =
            static_cast<size_t>(std::min<std::uint64_t>(rest, offset + given - done_));
        used_ += skip;
        done_ += skip;
        continue;
      }
      const size_t k = std::min(rest, n - given);
      std::memcpy(out + given, pending_.data() + used_, k);
      used_ += k;
      done_ += k;
      given += k;
    }
    return given;
  }

 private:
  void Restart() {
    piece_ = 0;
    at_ = 0;
    pending_.clear();
    used_ = 0;
    done_ = 0;
    quote_open_ = false;
  }

  // Makes pending bytes ready when none are left; false at the end.
  bool Fill() {
    if (used_ < pending_.size()) {
      return true;
    }
    pending_.clear();
    used_ = 0;
    while (pending_.empty() && piece_ < pieces_.size()) {
      const Piece& p = pieces_[piece_];
      if (!p.text) {
        pending_.assign(p.own);
        ++piece_;
        continue;
      }
      const Text& text = *texts_[*p.text];
      const bool json = how_ == TextEscape::kJsonString;
      if (json && !quote_open_) {
        pending_.push_back('"');
        quote_open_ = true;
      }
      if (at_ < text.size()) {
        const size_t end = PieceEnd(text, at_, how_);
        AppendEscaped(pending_, text, at_, end, how_);
        at_ = end;
      }
      if (at_ >= text.size()) {
        if (json) {
          pending_.push_back('"');
        }
        quote_open_ = false;
        at_ = 0;
        ++piece_;
      }
    }
    return !pending_.empty();
  }

  std::string marked_;
  LargeTexts texts_;
  TextEscape how_;
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;

  std::mutex mutex_;  // one reader at a time: the body has one position
  size_t piece_ = 0;  // the piece being written
  size_t at_ = 0;     // within a text piece: the next character to escape
  bool quote_open_ = false;
  std::string pending_;     // escaped, not yet read
  size_t used_ = 0;         // of pending_
  std::uint64_t done_ = 0;  // bytes of the answer before pending_[used_]
};

}  // namespace

std::string TextPlaceholder(size_t index) {
  std::string p(1, '\0');
  p += std::to_string(index);
  p.push_back('\0');
  return p;
}

std::string ExpandPlaceholders(std::string_view marked, const LargeTexts& texts, TextEscape how) {
  std::string out;
  Produce(Split(marked, texts.size()), texts, how, [&](std::string_view bytes) { out += bytes; });
  return out;
}

std::shared_ptr<ResponseStream> MarkedStream(std::string marked, LargeTexts texts, TextEscape how) {
  return std::make_shared<MarkedBody>(std::move(marked), std::move(texts), how);
}

}  // namespace kelvo::web

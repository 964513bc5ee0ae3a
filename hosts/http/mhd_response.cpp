#include "http/mhd_response.h"

#include <microhttpd.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kelvo::http {

namespace {

// A page smaller than a block gets a buffer of its own size, but not less than this.
constexpr std::size_t kSmallestBlock = 4096;

struct Outgoing {
  std::shared_ptr<web::ResponseStream> stream;  // a streamed body, or
  std::string text;                             // a page
  std::function<void(std::uint64_t)> took_block;
};

ssize_t ReadBlock(Outgoing& out, std::uint64_t pos, char* buf, size_t max) {
  if (out.stream) {
    const size_t got = out.stream->ReadAt(pos, buf, max);
    return got > 0 ? static_cast<ssize_t>(got) : MHD_CONTENT_READER_END_WITH_ERROR;
  }
  if (pos >= out.text.size()) {
    return MHD_CONTENT_READER_END_OF_STREAM;
  }
  const size_t n = std::min<std::uint64_t>(max, out.text.size() - pos);
  std::copy_n(out.text.data() + pos, n, buf);
  return static_cast<ssize_t>(n);
}

ssize_t ReadOutgoing(void* cls, std::uint64_t pos, char* buf, size_t max) {
  auto& out = *static_cast<Outgoing*>(cls);
  const ssize_t n = ReadBlock(out, pos, buf, max);
  if (out.took_block) {
    out.took_block(pos + static_cast<std::uint64_t>(std::max<ssize_t>(n, 0)));
  }
  return n;
}

void FreeOutgoing(void* cls) { delete static_cast<Outgoing*>(cls); }

}  // namespace

MHD_Response* MakeMhdResponse(web::WebResponse& r,
                              std::function<void(std::uint64_t handed)> took_block) {
  auto* out = new Outgoing{r.stream, std::move(r.body), std::move(took_block)};
  const std::uint64_t size = out->stream ? out->stream->size() : out->text.size();
  const size_t block = out->stream ? kSendBlock
                                   : std::clamp<std::size_t>(static_cast<std::size_t>(size),
                                                             kSmallestBlock, kSendBlock);
  MHD_Response* response =
      MHD_create_response_from_callback(size, block, &ReadOutgoing, out, &FreeOutgoing);
  if (!response) {
    delete out;
    return nullptr;
  }
  if (!r.content_type.empty()) {
    MHD_add_response_header(response, "Content-Type", r.content_type.c_str());
  }
  for (const auto& [k, v] : r.headers) {
    MHD_add_response_header(response, k.c_str(), v.c_str());
  }
  // One request per connection: a refused body is left unread, and nothing after it on the
  // connection could be trusted to be a request of its own.
  MHD_add_response_header(response, "Connection", "close");
  return response;
}

std::uint64_t HeldBytes(const web::WebResponse& r) { return r.stream ? kSendBlock : r.body.size(); }

void SendBusyAnswer(int fd) {
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Retry-After: 1\r\n"
      "Connection: close\r\n"
      "Content-Length: 43\r\n"
      "\r\n"
      "The server is busy; try again in a moment.\n";
  // A fresh socket's send buffer takes these few bytes at once; what does not fit is not
  // waited for.
  (void)::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
}

}  // namespace kelvo::http

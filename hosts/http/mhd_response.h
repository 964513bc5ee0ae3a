// The web application's answers as libmicrohttpd sends them: every body goes out in
// blocks through a reader callback, so that the server sees each block the client takes
// (a client that stops reading is found by its send deadline); a page is moved in, not
// copied. Also the answer a busy connection gets before its request is read.
#pragma once

#include <cstdint>
#include <functional>

#include "web/web_response.h"

struct MHD_Response;

namespace kelvo::http {

// A stored file is sent in blocks of this size.
inline constexpr std::size_t kSendBlock = std::size_t{256} * 1024;

// `r` as the library's response (its body moved out), with "Connection: close";
// `took_block` is called each time the library has taken the next block, that is once the
// client has taken the one before, with the bytes of the body handed over so far. nullptr
// when the library cannot make one.
MHD_Response* MakeMhdResponse(web::WebResponse& r,
                              std::function<void(std::uint64_t handed)> took_block);

// The memory `r` holds until it is sent: its page, or one block of a stream.
std::uint64_t HeldBytes(const web::WebResponse& r);

// Writes a short 503 straight to socket `fd` and ends the server's side of the stream,
// without waiting for a request that may still be trickling in.
void SendBusyAnswer(int fd);

}  // namespace kelvo::http

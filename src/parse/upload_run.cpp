#include "parse/upload_run.h"

#include <new>

#include "component/status.h"
#include "parse/boundary.h"
#include "platform/codepage/codepage.h"
#include "storage/directory.h"
#include "storage/rollback.h"

namespace kelvo::parse {

namespace {

Text CodePageText(std::span<const std::uint8_t> bytes) { return codepage::BytesToText(bytes); }

// The bytes a delimiter stands for in the body, or nullopt when a character of it has no
// byte in the code page (then no body can contain it).
std::optional<std::string> DelimiterBytes(const Text& delimiter) {
  for (char16_t c : delimiter) {
    if (!codepage::HasByte(c)) {
      return std::nullopt;
    }
  }
  return codepage::TextToBytes(delimiter);
}

bool Contains(std::span<const std::uint8_t> block, std::string_view needle) {
  std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
  return text.find(needle) != std::string_view::npos;
}

}  // namespace

UploadRun::UploadRun(UploadState& state, DispatchRef request)
    : s_(state), request_(std::move(request)) {}

std::int16_t UploadRun::Run() {
  try {
    return RunOrRaise();
  } catch (const Failure& f) {
    return ErrorPath(f);
  } catch (const std::bad_alloc&) {
    return ErrorPath(RuntimeFailure(err::kOutOfMemory));
  }
}

void UploadRun::ReadBody() {
  Dispatch& request = *request_;
  request.Get(u"TotalBytes");  // sizes the receive buffer
  Variant count = Variant::Long(request.Get(u"TotalBytes").ToLong());
  Variant bytes = request.Call(u"BinaryRead", {Variant::Ref(&count)});
  if (bytes.type() == VarType::kByteArray) {
    body_ = bytes.byte_array();
  } else if (bytes.type() == VarType::kArray) {
    // Another host may hand out an array of numbers; that costs one copy.
    std::vector<std::uint8_t> copy;
    copy.reserve(bytes.array().size());
    for (const auto& v : bytes.array()) {
      copy.push_back(static_cast<std::uint8_t>(v.ToInteger()));
    }
    body_ = ByteArray::Copy(copy);
  } else {
    RaiseRuntime(err::kTypeMismatch);
  }
}

std::int16_t UploadRun::RunOrRaise() {
  if (!request_) {
    RaiseRuntime(err::kObjectRequired);
  }
  if (request_->Get(u"TotalBytes").ToLong() == 0) {
    return component::kSuccess;
  }
  ReadBody();

  Text delimiter = DelimiterOf(request_->Get(u"ServerVariables", {Text(u"CONTENT_TYPE")}).ToText());
  if (delimiter.empty()) {
    return component::kNoBoundary;
  }
  if (s_.BlobOnly()) {
    s_.quota.SwitchOff();
  } else {
    if (!s_.fs) {
      RaiseRuntime(err::kPathNotFound);
    }
    s_.upload_path = storage::EnsureDirectory(*s_.fs, s_.upload_path);
    if (s_.upload_path.empty()) {
      return component::kDirectoryUnusable;
    }
  }
  if (s_.quota.InForce() && !s_.quota.CheckQuotaAtStart(*s_.fs, s_.upload_path)) {
    return component::kQuotaExceeded;
  }

  Walk(delimiter);
  EndOfMethod();
  return result_;
}

void UploadRun::RaiseBoundaryError(size_t remaining_start) {
  Text content_type = request_->Get(u"ServerVariables", {Text(u"CONTENT_TYPE")}).ToText();
  auto rest = body_.bytes().subspan(remaining_start);
  Text description = u"Seeking boundary failed. |" + content_type + u"|" +
                     CodePageText(rest.first(std::min<size_t>(rest.size(), 150))) + u"|\r\n";
  throw Failure(kBoundaryError, kBoundarySource, std::move(description));
}

std::span<const std::uint8_t> UploadRun::DataBefore(size_t delimiter_at) const {
  // The data stops before the CR LF in front of the delimiter; a delimiter fewer than
  // three characters in leaves no room for it.
  size_t offset = delimiter_at - remaining_;
  if (offset < 2) {
    RaiseRuntime(err::kInvalidArgument);
  }
  return body_.bytes().subspan(remaining_, offset - 2);
}

void UploadRun::Walk(const Text& delimiter_text) {
  const auto body = body_.bytes();
  const size_t n = body.size();
  BodySearch search(body);
  std::optional<std::string> delimiter = DelimiterBytes(delimiter_text);
  std::optional<size_t> delimiter_in_body;
  remaining_ = 0;

  for (;;) {
    // Locate the delimiter line, or fall back to the first "----" line.
    size_t d = delimiter ? search.FindDelimiter({*delimiter, delimiter_in_body}, remaining_)
                         : BodySearch::npos;
    if (d == BodySearch::npos) {
      size_t q = search.Find("----", remaining_);
      size_t crlf = q == BodySearch::npos ? BodySearch::npos : search.Find("\r\n", q);
      if (crlf == BodySearch::npos) {
        RaiseBoundaryError(remaining_);
      }
      delimiter = std::string(reinterpret_cast<const char*>(body.data() + q), crlf - q);
      delimiter_in_body = q;
      search.NoteFallback();
      d = q;
    } else if (!delimiter_in_body) {
      delimiter_in_body = d;
    }
    const size_t len = delimiter->size();

    // Closing delimiter.
    if (n - remaining_ > len + 2 && d + len + 1 < n && body[d + len] == '-' &&
        body[d + len + 1] == '-') {
      if (result_ == component::kUploadFailed) {
        result_ = component::kSuccess;
      }
      return;
    }

    // Header block: after the delimiter and the two characters taken to be CR LF.
    size_t header_start = d + len + 2;
    size_t header_end =
        header_start >= n ? BodySearch::npos : search.Find("\r\n\r\n", header_start);
    if (header_end == BodySearch::npos) {
      return;
    }
    auto header = body.subspan(header_start, header_end + 4 - header_start);
    remaining_ = header_end + 4;

    // Classify the part.
    const bool marker = Contains(header, "filename=");
    if (marker) {
      if (file_part_number_ == INT16_MAX) {
        RaiseRuntime(err::kOverflow);
      }
      ++file_part_number_;
    }
    client_name_ = CodePageText(HeaderParam(header, "filename"));
    field_name_ = CodePageText(HeaderParam(header, "name"));
    store_ = false;
    std::shared_ptr<results::ClsFormItem> form_item;
    if (!client_name_.empty()) {
      StageOne();
    } else if (!marker) {
      form_item = std::make_shared<results::ClsFormItem>();
      form_item->name = field_name_;
    }

    // Data: up to the next delimiter, or dropped when there is none.
    size_t p = search.FindDelimiter({*delimiter, delimiter_in_body}, remaining_);
    if (p != BodySearch::npos) {
      if (store_) {
        StageTwo(DataBefore(p));
      } else if (form_item) {
        form_item->value = CodePageText(DataBefore(p));
        s_.Form().Add(form_item, field_name_);
      }
      remaining_ = p;
    }
    if (remaining_ >= n) {
      return;
    }
  }
}

void UploadRun::EndOfMethod() {
  if (result_ != component::kSuccess && s_.remove_on_error == -1 && s_.load_into_blob_only == 0) {
    storage::RemoveUploadedFiles(*s_.fs, s_.Files(), s_.upload_path, s_.quota);
  }
}

std::int16_t UploadRun::ErrorPath(const Failure& failure) {
  s_.error.Record(failure);
  result_ = component::kUploadFailed;
  if (file_open_) {
    try {
      if (open_file_) {
        open_file_->Close();
      }
    } catch (const Failure&) {
      // The error path goes on whatever closing says.
    }
    open_file_.reset();
    file_open_ = false;
    if (failure.number() != err::kPathFileAccess && s_.fs) {
      try {
        if (s_.fs->StatFile(stored_.path)) {
          s_.fs->RemoveFile(stored_.path);
        }
      } catch (const Failure&) {
        // A partial file that cannot be deleted stays; the failure already recorded wins.
      }
    }
  }
  if (failure.number() == err::kPathFileAccess) {
    result_ = component::kAccessDenied;
  }
  if (s_.remove_on_error == -1 && s_.load_into_blob_only == 0 && s_.fs) {
    storage::RemoveUploadedFiles(*s_.fs, s_.Files(), s_.upload_path, s_.quota);
  }
  return result_;
}

}  // namespace kelvo::parse

// Request: the script host's request object over a RequestRecord, as a dispatch object
// with TotalBytes, BinaryRead(count), ServerVariables(key) and QueryString([key]).
// Every call is noted in `calls()` so that tests can check the order a caller used.
#pragma once

#include <memory>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/host/request_record.h"

namespace kelvo::host {

class Request : public Dispatch {
 public:
  explicit Request(std::shared_ptr<const RequestRecord> record);
  const InterfaceInfo& Interface() const override;
  const std::vector<Text>& calls() const { return calls_; }

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  std::shared_ptr<const RequestRecord> record_;
  std::vector<Text> calls_;
};

// ScriptingContext: the page's context, handed to OnStartPage; its Request property gives
// the request object.
class ScriptingContext : public Dispatch {
 public:
  explicit ScriptingContext(DispatchRef request) : request_(std::move(request)) {}
  const InterfaceInfo& Interface() const override;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  DispatchRef request_;
};

}  // namespace kelvo::host

// ADODB.Connection: one open database connection, chosen and opened by its connection
// string (see connection_string.h). Releasing the object closes the connection.
// Thread rules: one object serves one caller at a time.
#pragma once

#include <memory>

#include "platform/automation/dispatch.h"
#include "platform/database/provider.h"

namespace kelvo::database {

class Connection : public Dispatch {
 public:
  Connection() = default;
  ~Connection() override = default;

  const InterfaceInfo& Interface() const override;

  // The open session, or nullptr while the connection is closed.
  const std::shared_ptr<Session>& session() const { return session_; }
  // Opens the connection; raises with the provider's error, masked.
  void Open(TextView connection_string, const std::string& user = {},
            const std::string& password = {});

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  Session& OpenSession() const;

  Text connection_string_;
  std::shared_ptr<Session> session_;
};

}  // namespace kelvo::database

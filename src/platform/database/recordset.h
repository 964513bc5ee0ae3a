// ADODB.Recordset: the result of one query on an open connection, standing on its first
// record. The fields of that record take new values (AppendChunk), and Update writes them
// back to the record's row, refusing when the row has changed since it was read. The
// query text runs as the caller gives it; values always travel as bound parameters.
// Releasing the object closes it (a write not yet made is dropped).
// Thread rules: one object serves one caller at a time.
#pragma once

#include <memory>

#include "platform/automation/dispatch.h"
#include "platform/database/connection.h"
#include "platform/database/open_record.h"

namespace kelvo::database {

// Cursor and lock types as the caller names them.
inline constexpr std::int32_t kLockReadOnly = 1;

class Recordset : public Dispatch {
 public:
  Recordset() = default;
  ~Recordset() override;

  const InterfaceInfo& Interface() const override;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  void Open();
  void Update();
  void Close();
  void SetConnection(const Variant& value);
  [[noreturn]] void FailOpen() const;
  OpenRecord& Record() const;
  const Text& SourceName() const;

  std::shared_ptr<Connection> connection_;
  std::int32_t cursor_type_ = 0;
  std::int32_t lock_type_ = kLockReadOnly;
  Text source_;
  std::shared_ptr<OpenRecord> record_;
};

}  // namespace kelvo::database

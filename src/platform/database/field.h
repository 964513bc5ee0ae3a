// The fields of an open record set's current record: Fields (the record set's default
// member, indexed by name or position) and Field (Name, Type, AppendChunk). A field
// object stays usable only while its record set is open.
#pragma once

#include <memory>

#include "platform/automation/dispatch.h"
#include "platform/database/open_record.h"

namespace kelvo::database {

class Field : public Dispatch {
 public:
  Field(std::shared_ptr<OpenRecord> record, size_t index)
      : record_(std::move(record)), index_(index) {}
  const InterfaceInfo& Interface() const override;

  // Appends `data` to the field's new value: text or bytes. The first chunk since the
  // record was read replaces the whole value. A binary field takes text as the code
  // page's bytes; any other field takes text as text (UTF-8 in the database) and bytes
  // as bytes. Bytes shared with the caller's buffer are not copied.
  void AppendChunk(const Variant& data);

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  const FieldInfo& Info() const;

  std::shared_ptr<OpenRecord> record_;
  size_t index_;
};

class Fields : public Dispatch {
 public:
  explicit Fields(std::shared_ptr<OpenRecord> record) : record_(std::move(record)) {}
  const InterfaceInfo& Interface() const override;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  std::shared_ptr<OpenRecord> record_;
};

}  // namespace kelvo::database

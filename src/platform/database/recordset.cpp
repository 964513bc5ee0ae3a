/*
 * Runs one query over a connection and offers its first record to an automation caller through
 * InvokeMember, which dispatches on the ids that Interface() publishes. A null record_ is the
 * closed state: Open fills it, Close empties it, and Record() and FailOpen() turn away calls made
 * in the wrong state. A usable connection must be in place, from the property or from Open's
 * arguments, before the query runs. Changed values gather in the shared OpenRecord until Update
 * passes them to the provider's Rows.
 */
#include "platform/database/recordset.h"

#include "platform/database/field.h"

namespace kelvo::database {

namespace {

enum : DispId {
  kFields = 0,
  kActiveConnection = 1,
  kCursorType,
  kLockType,
  kSource,
  kOpen,
  kBOF,
  kEOF,
  kUpdate,
  kClose,
  kState,
};

constexpr char16_t kClosedText[] = u"Operation is not allowed when the object is closed.";
constexpr char16_t kOpenText[] = u"Operation is not allowed when the object is open.";

MemberInfo GetMember(std::u16string_view name, DispId id, TypeCode type) {
  return {name, kInvokeGet, id, {}, type};
}
// `kind` is a parameter so that ActiveConnection can be listed as a plain put and as a put by
// reference under one id; both reach the same case in InvokeMember.
MemberInfo PutMember(std::u16string_view name, DispId id, TypeCode type,
                     unsigned kind = kInvokePut) {
  return {name, kind, id, {{u"value", type, Passing::kIn}}, TypeCode::kVoid};
}

}  // namespace

Recordset::~Recordset() { Close(); }

const InterfaceInfo& Recordset::Interface() const {
  // Built on the first call and shared by all instances. The parameter order of Open is the order
  // in which InvokeMember reads args[0] to args[3], so the two must change together.
  static const InterfaceInfo info{
      u"_Recordset",
      {},
      1,
      0,
      {},
      {
          GetMember(u"Fields", kFields, TypeCode::kDispatch),
          GetMember(u"ActiveConnection", kActiveConnection, TypeCode::kVariant),
          PutMember(u"ActiveConnection", kActiveConnection, TypeCode::kVariant),
          PutMember(u"ActiveConnection", kActiveConnection, TypeCode::kDispatch, kInvokePutRef),
          GetMember(u"CursorType", kCursorType, TypeCode::kLong),
          PutMember(u"CursorType", kCursorType, TypeCode::kLong),
          GetMember(u"LockType", kLockType, TypeCode::kLong),
          PutMember(u"LockType", kLockType, TypeCode::kLong),
          GetMember(u"Source", kSource, TypeCode::kText),
          PutMember(u"Source", kSource, TypeCode::kText),
          {u"Open",
           kInvokeMethod,
           kOpen,
           {{u"Source", TypeCode::kVariant, Passing::kIn, true},
            {u"ActiveConnection", TypeCode::kVariant, Passing::kIn, true},
            {u"CursorType", TypeCode::kVariant, Passing::kIn, true},
            {u"LockType", TypeCode::kVariant, Passing::kIn, true},
            {u"Options", TypeCode::kVariant, Passing::kIn, true}},
           TypeCode::kVoid},
          GetMember(u"BOF", kBOF, TypeCode::kBoolean),
          GetMember(u"EOF", kEOF, TypeCode::kBoolean),
          {u"Update", kInvokeMethod, kUpdate, {}, TypeCode::kVoid},
          {u"Close", kInvokeMethod, kClose, {}, TypeCode::kVoid},
          GetMember(u"State", kState, TypeCode::kLong),
      }};
  return info;
}

// While a record is open this refers to text inside it, so the reference holds only as long as
// that record lives.
const Text& Recordset::SourceName() const {
  static const Text kOwn = kRecordsetSource;
  return record_ ? record_->provider : kOwn;
}

void Recordset::FailOpen() const { Raise(dberr::kObjectOpen, SourceName(), kOpenText); }

// The gate for members that need an open record. Some callers use it for the check alone and
// ignore the result.
OpenRecord& Recordset::Record() const {
  if (!record_) {
    Raise(dberr::kObjectClosed, kRecordsetSource, kClosedText);
  }
  return *record_;
}

void Recordset::SetConnection(const Variant& value) {
  if (record_) {
    FailOpen();
  }
  if (value.IsObject()) {
    // The cast gives null for an object of any other class, which is refused before connection_
    // changes.
    auto connection = std::dynamic_pointer_cast<Connection>(value.object());
    if (!connection) {
      Raise(dberr::kBadArguments, kRecordsetSource,
            u"Arguments are of the wrong type, are out of acceptable range, or are in conflict "
            u"with one another. "
            u"(ActiveConnection takes a connection object)");
    }
    connection_ = std::move(connection);
    return;
  }
  if (value.IsEmpty() || value.IsNull()) {
    connection_.reset();
    return;
  }
  // A connection string: the record set opens a connection of its own.
  auto connection = std::make_shared<Connection>();
  // connection_ is replaced only after this returns, so a string that fails to open leaves the
  // previous connection in place.
  connection->Open(value.ToText());
  connection_ = std::move(connection);
}

void Recordset::Open() {
  if (record_) {
    FailOpen();
  }
  if (!connection_ || !connection_->session()) {
    Raise(dberr::kConnectionUnusable, kRecordsetSource,
          u"The connection cannot be used to perform this operation. It is either closed or "
          u"invalid in this context.");
  }
  Session& session = *connection_->session();
  // Filled through a local: when Query raises, record_ is still null and the object stays closed.
  auto record = std::make_shared<OpenRecord>();
  record->provider = session.provider();
  record->rows = session.Query(ToUtf8(source_));
  record_ = std::move(record);
}

void Recordset::Update() {
  OpenRecord& record = Record();
  // Update needs a lock type above 1 chosen before opening: the default 1 is refused here, 3
  // passes. A closed object has already failed in Record().
  if (lock_type_ <= kLockReadOnly) {
    Raise(dberr::kCannotUpdate, record.provider,
          u"Current Recordset does not support updating. This may be a limitation of the provider, "
          u"or of the "
          u"selected locktype.");
  }
  Rows& rows = record.Current();
  // Each entry points at a value inside record.changed, so that container must not be touched
  // until rows.Update returns.
  std::vector<FieldChange> changes;
  for (const auto& [index, value] : record.changed) {
    changes.push_back({index, &value});
  }
  rows.Update(changes);
  // Reached only when the provider accepted the write; after a failure the changes stay pending.
  record.changed.clear();
}

// Does nothing when already closed, which lets the destructor call it in either state.
void Recordset::Close() {
  if (!record_) {
    return;
  }
  // Fields handed out see the record closed from now on.
  record_->changed.clear();
  // record_ is handed to Fields objects that may outlive this call, so the rows are released in
  // the shared record itself, not just by dropping this pointer.
  record_->rows.reset();
  record_.reset();
}

Variant Recordset::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  const bool put = member.kind == kInvokePut || member.kind == kInvokePutRef;
  switch (member.id) {
    case kFields:
      Record();
      return Variant(DispatchRef(std::make_shared<Fields>(record_)));
    case kActiveConnection:
      if (put) {
        SetConnection(args[0]);
        return {};
      }
      return connection_ ? Variant(DispatchRef(connection_)) : Variant::Null();
    case kCursorType:
    case kLockType: {
      // Both properties share one path through this reference: reading works in either state,
      // writing only while closed.
      std::int32_t& slot = member.id == kCursorType ? cursor_type_ : lock_type_;
      if (!put) {
        return Variant::Long(slot);
      }
      if (record_) {
        FailOpen();
      }
      slot = args[0].long_value();
      return {};
    }
    case kSource:
      if (!put) {
        return Variant(source_);
      }
      if (record_) {
        FailOpen();
      }
      source_ = args[0].text();
      return {};
    case kOpen:
      if (record_) {
        FailOpen();
      }
      // A missing argument leaves the property as it was set earlier, so Open with just a source
      // uses the connection already assigned.
      if (!args[0].IsMissing()) {
        source_ = args[0].ToText();
      }
      if (!args[1].IsMissing()) {
        SetConnection(args[1]);
      }
      if (!args[2].IsMissing()) {
        cursor_type_ = args[2].ToLong();
      }
      if (!args[3].IsMissing()) {
        lock_type_ = args[3].ToLong();
      }
      Open();
      return {};
    case kBOF:
    case kEOF:
      // The set never moves off its first record, so both ends give the same answer: true when the
      // query returned no row, false when it returned one.
      return Variant::Boolean(!Record().rows->has_record());
    case kUpdate:
      Update();
      return {};
    case kClose:
      // Unlike the private Close, the automation member raises when the object is already closed.
      Record();
      Close();
      return {};
    case kState:
      return Variant::Long(record_ ? 1 : 0);
    default:
      RaiseRuntime(err::kNotSupported);
  }
}

}  // namespace kelvo::database

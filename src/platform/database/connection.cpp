/*
 * Implements a database connection object that is open exactly while session_ is set. Interface
 * publishes the members, and InvokeMember carries a call out by its id, checking the state where
 * it matters. Open parses the connection string, picks the provider and creates the session that
 * Execute runs on; Close destroys it, after which the object can be opened again.
 */
#include "platform/database/connection.h"

namespace kelvo::database {

namespace {

enum : DispId { kConnectionString = 0, kOpen = 1, kClose, kExecute, kState, kProvider };

std::string OptionalUtf8(const Variant& v) {
  return v.IsMissing() || v.IsEmpty() ? std::string() : ToUtf8(v.ToText());
}

}  // namespace

const InterfaceInfo& Connection::Interface() const {
  // ConnectionString appears twice under one id, so InvokeMember has to look at the member's kind
  // to tell reading from assigning.
  static const InterfaceInfo info{
      u"_Connection",
      {},
      1,
      0,
      {},
      {
          {u"ConnectionString", kInvokeGet, kConnectionString, {}, TypeCode::kText},
          {u"ConnectionString",
           kInvokePut,
           kConnectionString,
           {{u"pbstr", TypeCode::kText, Passing::kIn}},
           TypeCode::kVoid},
          {u"Open",
           kInvokeMethod,
           kOpen,
           {{u"ConnectionString", TypeCode::kVariant, Passing::kIn, true},
            {u"UserID", TypeCode::kVariant, Passing::kIn, true},
            {u"Password", TypeCode::kVariant, Passing::kIn, true},
            {u"Options", TypeCode::kVariant, Passing::kIn, true}},
           TypeCode::kVoid},
          {u"Close", kInvokeMethod, kClose, {}, TypeCode::kVoid},
          {u"Execute",
           kInvokeMethod,
           kExecute,
           {{u"CommandText", TypeCode::kText, Passing::kIn}},
           TypeCode::kVoid},
          {u"State", kInvokeGet, kState, {}, TypeCode::kLong},
          {u"Provider", kInvokeGet, kProvider, {}, TypeCode::kText},
      }};
  return info;
}

void Connection::Open(TextView connection_string, const std::string& user,
                      const std::string& password) {
  if (session_) {
    Raise(dberr::kObjectOpen, kConnectionSource,
          u"Operation is not allowed when the object is open.");
  }
  ConnectionSettings settings = ParseConnectionString(connection_string);
  settings.user = user;
  settings.password = password;
  // Has to come before the session is opened, so that the masking in the catch below covers this
  // password.
  settings.secrets.Add(password);
  // Stored only after parsing: if the parser raises, the old string stays, while a failed
  // connection attempt keeps the new one.
  connection_string_ = Text(connection_string);
  try {
    // Assigned only when the opener returns, so a failure leaves the object closed. Any provider
    // but PostgreSQL goes to SQLite.
    session_ = settings.provider == ProviderKind::kPostgreSQL ? OpenPostgreSQLSession(settings)
                                                              : OpenSQLiteSession(settings);
  } catch (const Failure& f) {
    throw settings.secrets.Mask(f);
  }
}

Session& Connection::OpenSession() const {
  if (!session_) {
    Raise(dberr::kObjectClosed, kConnectionSource,
          u"Operation is not allowed when the object is closed.");
  }
  return *session_;
}

Variant Connection::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  switch (member.id) {
    case kConnectionString:
      if (member.kind == kInvokeGet) {
        // Readers get the masked form; the stored string stays whole, since a later Open without a
        // string connects with it.
        return Variant(MaskConnectionString(connection_string_));
      }
      if (session_) {
        Raise(dberr::kObjectOpen, kConnectionSource,
              u"Operation is not allowed when the object is open.");
      }
      connection_string_ = args[0].text();
      return {};
    case kOpen: {
      // Only a missing argument falls back to the stored string; an Empty one is converted to text
      // and used as it is.
      Text text = args[0].IsMissing() ? connection_string_ : args[0].ToText();
      Open(text, OptionalUtf8(args[1]), OptionalUtf8(args[2]));
      return {};
    }
    case kClose:
      // Called for its check alone: closing a closed connection raises.
      OpenSession();
      session_.reset();
      return {};
    case kExecute:
      OpenSession().Execute(ToUtf8(args[0].text()));
      return {};
    case kState:
      return Variant::Long(session_ ? 1 : 0);
    case kProvider:
      return Variant(session_ ? session_->provider() : Text());
    default:
      RaiseRuntime(err::kNotSupported);
  }
}

}  // namespace kelvo::database

// StoreInBlob drives the database client late-bound, by member name, exactly as a page
// would: a connection opened with the page's connection string, a record set over the
// page's query with a static cursor and optimistic locking, the named field of the first
// record filled in one chunk, and the record written back. Both objects are released on
// every path, which closes them.
#include "storage/blob_store.h"

#include "platform/automation/create_object.h"
#include "platform/codepage/codepage.h"

namespace kelvo::storage {

namespace {

constexpr std::int32_t kStaticCursor = 3;
constexpr std::int32_t kOptimisticLock = 3;
constexpr std::int32_t kLongTextType = 201;

// The data goes to the field in one chunk: as text for a long text field, as the body's
// own bytes (shared, not copied) for any other.
void AppendData(Dispatch& field, std::span<const std::uint8_t> data,
                const std::shared_ptr<const void>& owner) {
  if (field.Get(u"Type").ToLong() == kLongTextType) {
    Variant text(codepage::BytesToText(data));
    field.Call(u"AppendChunk", {Variant::Ref(&text)});
    return;
  }
  Variant bytes = Variant::Bytes(ByteArray{owner, data.data(), data.size()});
  field.Call(u"AppendChunk", {Variant::Ref(&bytes)});
}

std::int32_t Store(const BlobSettings& settings, std::span<const std::uint8_t> data,
                   const std::shared_ptr<const void>& owner, DispatchRef& connection,
                   DispatchRef& recordset) {
  connection = CreateObject(u"ADODB.Connection");
  connection->Call(u"Open", {Variant(settings.connection_string)});
  recordset = CreateObject(u"ADODB.Recordset");
  recordset->PutRef(u"ActiveConnection", Variant(connection));
  recordset->Put(u"CursorType", Variant::Long(kStaticCursor));
  recordset->Put(u"LockType", Variant::Long(kOptimisticLock));
  recordset->Put(u"Source", Variant(settings.blob_sql));
  recordset->Call(u"Open");
  if (recordset->Get(u"BOF").ToBoolean() != 0 || recordset->Get(u"EOF").ToBoolean() != 0) {
    return kNoRecordSelected;
  }
  {
    DispatchRef field = recordset->Default({Variant(settings.blob_field_name)}).ToObject();
    AppendData(*field, data, owner);
  }
  recordset->Call(u"Update");
  return kBlobStored;
}

}  // namespace

std::int32_t StoreInBlob(const BlobSettings& settings, std::span<const std::uint8_t> data,
                         const std::shared_ptr<const void>& owner,
                         std::optional<Failure>& failure) {
  DispatchRef connection;
  DispatchRef recordset;
  std::int32_t status = kBlobFailed;
  try {
    status = Store(settings, data, owner, connection, recordset);
  } catch (const Failure& f) {
    failure = f;
  } catch (const std::bad_alloc&) {
    failure = RuntimeFailure(err::kOutOfMemory);
  }
  // The record set goes first: it holds the connection.
  recordset.reset();
  connection.reset();
  return status;
}

}  // namespace kelvo::storage

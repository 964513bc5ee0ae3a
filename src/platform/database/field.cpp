/*
 * Exposes the columns of a record set as automation objects and collects new column data. Fields
 * finds a column by ordinal or name and makes a Field for it; Field reports the column's name and
 * type and takes data in chunks. Both reach the rows through OpenRows or OpenRecord::Current,
 * which raise when the record set is closed or has no current record. AppendChunk writes nothing
 * to the database: it gathers the data in the record's `changed` map under the column's index.
 */
#include "platform/database/field.h"

#include "platform/codepage/codepage.h"

namespace kelvo::database {

namespace {

enum : DispId { kItem = 0, kCount = 1 };
enum : DispId { kName = 1, kType, kAppendChunk };

Rows& OpenRows(const OpenRecord& record) {
  if (!record.open()) {
    Raise(dberr::kObjectClosed, kRecordsetSource,
          u"Operation is not allowed when the object is closed.");
  }
  return *record.rows;
}

// UTF-8 of a text, sized before it is written: a field's text may be as large as the
// upload, and growing the string would copy it over and over. Unpaired surrogates become
// U+FFFD, as everywhere else.
std::string Utf8Of(TextView text) {
  // Advances `i` past the low half of a surrogate pair; D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600. Both passes use it, so the size counted and the bytes written agree.
  auto code_point = [&](size_t& i) -> char32_t {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    return (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
  };
  auto length = [](char32_t cp) -> size_t {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  };
  size_t size = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size += length(code_point(i));
  }
  std::string out(size, '\0');
  char* p = out.data();
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = code_point(i);
    const size_t n = length(cp);
    if (n == 1) {
      *p++ = static_cast<char>(cp);
      continue;
    }
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Fills the trailing bytes from last to first, six bits each: U+20AC has n = 3 and becomes E2
    // 82 AC, the lead byte taking the bits that are left.
    for (size_t k = n - 1; k > 0; --k) {
      p[k] = static_cast<char>(0x80 | ((cp >> (6 * (n - 1 - k))) & 0x3F));
    }
    p[0] = static_cast<char>(kLead[n] | (cp >> (6 * (n - 1))));
    p += n;
  }
  return out;
}

// Bytes are taken as they are, whatever the column's type; text, and other single values by way of
// their text, go through TextToBytes for a binary column and become UTF-8 for the rest.
FieldValue ChunkOf(const Variant& data, std::int32_t type, TextView source) {
  FieldValue chunk;
  switch (data.type()) {
    case VarType::kByteArray:
      chunk.bytes = data.byte_array();
      return chunk;
    case VarType::kArray: {
      std::vector<std::uint8_t> bytes;
      bytes.reserve(data.array().size());
      for (const auto& v : data.array()) {
        // Only the low eight bits of each element are kept: 256 is stored as 0.
        bytes.push_back(static_cast<std::uint8_t>(v.ToInteger()));
      }
      chunk.bytes = ByteArray::Copy(bytes);
      return chunk;
    }
    case VarType::kEmpty:
    case VarType::kNull:
    case VarType::kError:
    case VarType::kObject:
      Raise(dberr::kBadArguments, source,
            u"Arguments are of the wrong type, are out of acceptable range, or are in conflict "
            u"with one another. "
            u"(AppendChunk takes text or bytes)");
    default:
      break;
  }
  Text converted;
  const Text& text = data.IsText() ? data.text() : (converted = data.ToText());
  if (fieldtype::IsBinary(type)) {
    const std::string bytes = codepage::TextToBytes(text);
    chunk.bytes =
        ByteArray::Copy({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  } else {
    chunk.is_text = true;
    chunk.text = Utf8Of(text);
  }
  return chunk;
}

void Append(FieldValue& value, const FieldValue& chunk) {
  if (value.is_text && chunk.is_text) {
    value.text += chunk.text;
    return;
  }
  // Bytes after text, or text after bytes, join as bytes.
  std::vector<std::uint8_t> joined(value.data().begin(), value.data().end());
  joined.insert(joined.end(), chunk.data().begin(), chunk.data().end());
  // Starts from a fresh value that is not marked as text, so later text chunks also join as bytes.
  value = FieldValue{};
  value.bytes = ByteArray::Copy(joined);
}

}  // namespace

// A closed record set is reported before a missing record, so a caller can tell the two apart by
// number.
Rows& OpenRecord::Current() const {
  Rows& rows = OpenRows(*this);
  if (!rows.has_record()) {
    Raise(dberr::kNoCurrentRecord, provider,
          u"Either BOF or EOF is True, or the current record has been deleted. Requested operation "
          u"requires a "
          u"current record.");
  }
  return rows;
}

const InterfaceInfo& Field::Interface() const {
  static const InterfaceInfo info{
      u"Field",
      {},
      1,
      0,
      {},
      {
          {u"Name", kInvokeGet, kName, {}, TypeCode::kText},
          {u"Type", kInvokeGet, kType, {}, TypeCode::kLong},
          // By reference, so that a large text reaches the field without a copy.
          {u"AppendChunk",
           kInvokeMethod,
           kAppendChunk,
           {{u"Data", TypeCode::kVariant, Passing::kInOut}},
           TypeCode::kVoid},
      }};
  return info;
}

// Needs no current record, so the name and type can be read from an open but empty record set too.
const FieldInfo& Field::Info() const { return OpenRows(*record_).fields()[index_]; }

void Field::AppendChunk(const Variant& data) {
  // The type, the current record and the chunk are settled before `changed` is touched, so a call
  // that raises in these steps leaves earlier chunks as they were.
  const std::int32_t type = Info().type;
  record_->Current();
  FieldValue chunk = ChunkOf(data, type, record_->provider);
  auto it = record_->changed.find(index_);
  // The first chunk starts a new value and does not continue the one stored in the row; later
  // chunks are joined to it.
  if (it == record_->changed.end()) {
    record_->changed.emplace(index_, std::move(chunk));
  } else {
    Append(it->second, chunk);
  }
}

Variant Field::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  switch (member.id) {
    case kName:
      return Variant(Info().name);
    case kType:
      return Variant::Long(Info().type);
    case kAppendChunk:
      AppendChunk(args[0]);
      return {};
    default:
      RaiseRuntime(err::kNotSupported);
  }
}

const InterfaceInfo& Fields::Interface() const {
  static const InterfaceInfo info{u"Fields",
                                  {},
                                  1,
                                  0,
                                  {},
                                  {
                                      {u"Item",
                                       kInvokeGet,
                                       kItem,
                                       {{u"Index", TypeCode::kVariant, Passing::kIn}},
                                       TypeCode::kDispatch},
                                      {u"Count", kInvokeGet, kCount, {}, TypeCode::kLong},
                                  }};
  return info;
}

Variant Fields::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  const auto& fields = OpenRows(*record_).fields();
  if (member.id == kCount) {
    return Variant::Long(static_cast<std::int32_t>(fields.size()));
  }
  const Variant& index = args[0];
  // Numbers are ordinals from 0, so with 3 fields 2 is the last and 3 raises; the text "2" is
  // looked up as a name. If two fields share a name, the first one is returned.
  if (!index.IsText() && index.IsNumeric()) {
    const std::int32_t i = index.ToLong();
    if (i >= 0 && static_cast<size_t>(i) < fields.size()) {
      return Variant(DispatchRef(std::make_shared<Field>(record_, static_cast<size_t>(i))));
    }
  } else {
    const Text name = index.ToText();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (EqualsIgnoreCase(fields[i].name, name)) {
        return Variant(DispatchRef(std::make_shared<Field>(record_, i)));
      }
    }
  }
  Raise(dberr::kItemNotFound, record_->provider,
        u"Item cannot be found in the collection corresponding to the requested name or ordinal. "
        u"(field \"" +
            index.ToText() + u"\")");
}

}  // namespace kelvo::database

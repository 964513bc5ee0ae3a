// The database client classes driven late-bound, as the BLOB store drives them, on SQLite
// and on PostgreSQL: a row changed or deleted between read and write, type codes, chunks,
// lock types, queries whose rows cannot be written back, and the connection strings.
#include <gtest/gtest.h>

#include <functional>

#include "platform/automation/create_object.h"
#include "platform/automation/failure.h"
#include "platform/database/connection_string.h"
#include "support/test_databases.h"

namespace kelvo {
namespace {

using testing::Provider;

constexpr std::int32_t kRowChanged = -2147217864;
constexpr std::int32_t kErrorsInCommand = -2147217900;
constexpr std::int32_t kCannotUpdate = -2146825037;
constexpr std::int32_t kProviderFailure = -2147467259;
constexpr std::int32_t kProviderNotFound = -2146824582;

class RecordsetTest : public ::testing::TestWithParam<Provider> {
 protected:
  void SetUp() override {
    if (GetParam() == Provider::kPostgreSQL) {
      if (auto why = testing::PostgreSQLSkipReason()) GTEST_SKIP() << *why;
    }
    db_ = testing::MakeDatabase(GetParam());
    t_ = db_->table();
    db_->Exec("CREATE TABLE " + t_ + " (id " + db_->IntegerType() + " PRIMARY KEY, body_text " +
              db_->TextType() + ", body_bin " + db_->BinaryType() + ")" + db_->TableOptions());
    for (int id = 1; id <= 2; ++id) {
      const std::string n = std::to_string(id);
      db_->Exec("INSERT INTO " + t_ + " VALUES (" + n + ", 'old " + n + "', " +
                db_->BinaryLiteral("old " + n) + ")");
    }
  }

  // A record set over `sql` as the BLOB store opens it.
  DispatchRef Open(const std::string& sql, std::int32_t lock_type = 3) {
    connection_ = CreateObject(u"ADODB.Connection");
    connection_->Call(u"Open", {Variant(db_->ConnectionString())});
    DispatchRef rs = CreateObject(u"ADODB.Recordset");
    rs->PutRef(u"ActiveConnection", Variant(connection_));
    rs->Put(u"CursorType", Variant::Long(3));
    rs->Put(u"LockType", Variant::Long(lock_type));
    rs->Put(u"Source", FromUtf8(sql));
    rs->Call(u"Open");
    return rs;
  }
  static void Append(const DispatchRef& rs, const char16_t* field, const std::string& bytes) {
    rs->Default({Variant(Text(field))})
        .ToObject()
        ->Call(u"AppendChunk",
               {Variant::Bytes(ByteArray::Copy(
                   {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))});
  }
  std::optional<std::string> Bin(int id) {
    return db_->Value("SELECT body_bin FROM " + t_ + " WHERE id = " + std::to_string(id));
  }
  // The failure that `f` raises; fails the test when it raises none.
  static Failure Raised(const std::function<void()>& f) {
    try {
      f();
    } catch (const Failure& failure) {
      return failure;
    }
    ADD_FAILURE() << "no failure raised";
    return Failure(0, u"", u"");
  }

  std::unique_ptr<testing::TestDatabase> db_;
  std::string t_;
  DispatchRef connection_;
};

TEST_P(RecordsetTest, StandsOnTheFirstRecordAndWritesItBack) {
  DispatchRef rs = Open("SELECT * FROM " + t_ + " ORDER BY id");
  EXPECT_EQ(rs->Get(u"BOF").ToBoolean(), 0);
  EXPECT_EQ(rs->Get(u"EOF").ToBoolean(), 0);
  Append(rs, u"body_bin", "new");
  rs->Call(u"Update");
  EXPECT_EQ(Bin(1), "new");
  EXPECT_EQ(Bin(2), "old 2");
  // The record is written back once; a later change needs the query run again.
  Append(rs, u"body_bin", "newer");
  EXPECT_EQ(Raised([&] { rs->Call(u"Update"); }).number(), kCannotUpdate);
  EXPECT_EQ(Bin(1), "new");
}

TEST_P(RecordsetTest, NoRecordGivesBofAndEof) {
  DispatchRef rs = Open("SELECT * FROM " + t_ + " WHERE id = 42");
  EXPECT_EQ(rs->Get(u"BOF").ToBoolean(), -1);
  EXPECT_EQ(rs->Get(u"EOF").ToBoolean(), -1);
}

struct Interference {
  const char* what;
  const char* sql;  // run by another connection between read and write; "{t}" is the table
  bool refused;
};

TEST_P(RecordsetTest, RowChangedBetweenReadAndWrite) {
  const Interference cases[] = {
      {"the field changed", "UPDATE {t} SET body_text = 'other' WHERE id = 1", true},
      {"the row deleted", "DELETE FROM {t} WHERE id = 1", true},
      {"another row changed", "UPDATE {t} SET body_text = 'other' WHERE id = 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db_->Exec("UPDATE " + t_ + " SET body_text = 'old', body_bin = " + db_->BinaryLiteral("old") +
              " WHERE id = 1");
    db_->Exec("INSERT INTO " + t_ +
              " (id, body_text) SELECT 1, 'old' WHERE NOT EXISTS (SELECT 1 FROM " + t_ +
              " WHERE id = 1)");
    DispatchRef rs = Open("SELECT id, body_text, body_bin FROM " + t_ + " WHERE id = 1");
    std::string sql = c.sql;
    sql.replace(sql.find("{t}"), 3, t_);
    db_->Exec(sql);
    Append(rs, u"body_bin", "mine");
    if (c.refused) {
      Failure f = Raised([&] { rs->Call(u"Update"); });
      EXPECT_EQ(f.number(), kRowChanged) << ToUtf8(f.description());
      EXPECT_EQ(f.source(), FromUtf8(testing::ProviderName(GetParam())));
      EXPECT_NE(Bin(1), "mine");
    } else {
      rs->Call(u"Update");
      EXPECT_EQ(Bin(1), "mine");
    }
  }
}

TEST_P(RecordsetTest, TypeCodes) {
  DispatchRef rs = Open("SELECT id, body_text, body_bin FROM " + t_);
  EXPECT_EQ(rs->Default({Variant(u"body_text")}).ToObject()->Get(u"Type").ToLong(), 201);
  EXPECT_EQ(rs->Default({Variant(u"body_bin")}).ToObject()->Get(u"Type").ToLong(), 205);
  // SQLite's integers are 64-bit; PostgreSQL's integer is 32-bit.
  EXPECT_EQ(rs->Default({Variant(u"id")}).ToObject()->Get(u"Type").ToLong(),
            GetParam() == Provider::kSQLite ? 20 : 3);
}

TEST_P(RecordsetTest, FirstChunkReplacesLaterChunksAppend) {
  DispatchRef rs = Open("SELECT * FROM " + t_ + " WHERE id = 2");
  Append(rs, u"body_bin", "ab");
  Append(rs, u"body_bin", "cd");
  DispatchRef text = rs->Default({Variant(u"body_text")}).ToObject();
  Variant chunk(Text(u"x\u00e9\U0001F600"));
  text->Call(u"AppendChunk", {chunk});
  text->Call(u"AppendChunk", {chunk});
  rs->Call(u"Update");
  EXPECT_EQ(Bin(2), "abcd");
  EXPECT_EQ(db_->Value("SELECT body_text FROM " + t_ + " WHERE id = 2"),
            "x\xC3\xA9\xF0\x9F\x98\x80x\xC3\xA9\xF0\x9F\x98\x80");
}

TEST_P(RecordsetTest, ReadOnlyLockRefusesUpdate) {
  DispatchRef rs = Open("SELECT * FROM " + t_ + " WHERE id = 1", 1);
  Append(rs, u"body_bin", "new");
  EXPECT_EQ(Raised([&] { rs->Call(u"Update"); }).number(), kCannotUpdate);
  EXPECT_EQ(Bin(1), "old 1");
}

TEST_P(RecordsetTest, ReleasedWithoutUpdateWritesNothing) {
  {
    DispatchRef rs = Open("SELECT * FROM " + t_ + " WHERE id = 1");
    Append(rs, u"body_bin", "new");
  }
  connection_.reset();
  EXPECT_EQ(Bin(1), "old 1");
  // Nothing is left holding the row.
  db_->Exec("UPDATE " + t_ + " SET body_text = 'free' WHERE id = 1");
}

// PostgreSQL writes to the row its cursor stands on; SQLite needs the row's key among the
// selected columns and says so when it is missing.
TEST_P(RecordsetTest, QueryWithoutTheKey) {
  DispatchRef rs = Open("SELECT body_bin FROM " + t_ + " WHERE id = 2");
  Append(rs, u"body_bin", "new");
  if (GetParam() == Provider::kPostgreSQL) {
    rs->Call(u"Update");
    EXPECT_EQ(Bin(2), "new");
    return;
  }
  Failure f = Raised([&] { rs->Call(u"Update"); });
  EXPECT_EQ(f.number(), kProviderFailure);
  EXPECT_NE(ToUtf8(f.description()).find("does not select a key"), std::string::npos)
      << ToUtf8(f.description());
  EXPECT_EQ(Bin(2), "old 2");
}

TEST_P(RecordsetTest, ExpressionFieldCannotBeUpdated) {
  DispatchRef rs = Open("SELECT id, body_bin || body_bin AS twice FROM " + t_ + " WHERE id = 1");
  Append(rs, u"twice", "new");
  EXPECT_EQ(Raised([&] { rs->Call(u"Update"); }).number(), kCannotUpdate);
}

TEST_P(RecordsetTest, QueryTextWithTwoStatementsIsRefused) {
  for (const std::string& second : {"DELETE FROM " + t_, "DELETE FROM " + t_ + "_missing"}) {
    Failure f = Raised([&] { Open("SELECT * FROM " + t_ + "; " + second); });
    EXPECT_EQ(f.number(), kErrorsInCommand) << ToUtf8(f.description());
  }
  EXPECT_EQ(db_->Value("SELECT count(*) || '' FROM " + t_), "2");
}

TEST_P(RecordsetTest, TrailingSemicolonIsOneStatement) {
  DispatchRef rs = Open("SELECT * FROM " + t_ + " WHERE id = 1;");
  EXPECT_EQ(rs->Get(u"EOF").ToBoolean(), 0);
}

INSTANTIATE_TEST_SUITE_P(Providers, RecordsetTest,
                         ::testing::Values(Provider::kSQLite, Provider::kPostgreSQL),
                         [](const auto& info) {
                           return std::string(testing::ProviderName(info.param));
                         });

// A table without a declared key: its rowid, when selected, finds the row.
TEST(SQLiteRecordsetTest, RowidServesAsKey) {
  testing::SQLiteDatabase db;
  db.Exec("CREATE TABLE plain (name TEXT, data BLOB)");
  db.Exec("INSERT INTO plain VALUES ('a', NULL), ('a', NULL)");
  DispatchRef connection = CreateObject(u"ADODB.Connection");
  connection->Call(u"Open", {Variant(db.ConnectionString())});
  DispatchRef rs = CreateObject(u"ADODB.Recordset");
  rs->Put(u"LockType", Variant::Long(3));
  rs->Call(u"Open",
           {Variant(u"SELECT rowid, data FROM plain ORDER BY rowid DESC"), Variant(connection)});
  Variant bytes =
      Variant::Bytes(ByteArray::Copy({reinterpret_cast<const std::uint8_t*>("new"), 3}));
  rs->Default({Variant(u"data")}).ToObject()->Call(u"AppendChunk", {bytes});
  rs->Call(u"Update");
  EXPECT_EQ(db.Value("SELECT data FROM plain WHERE rowid = 2"), "new");
  EXPECT_EQ(db.Value("SELECT data FROM plain WHERE rowid = 1"), std::nullopt);
}

TEST(ConnectionStringTest, PasswordsAreMasked) {
  struct Case {
    const char* text = "";
    const char* secret = "";
  } cases[] = {
      {"Provider=PostgreSQL;host=/tmp dbname=k user=u password=s3cr3t-A", "s3cr3t-A"},
      {"Provider=PostgreSQL;host=/tmp password = 'with space\\'s' dbname=k", "with space"},
      {"Provider=PostgreSQL;postgresql://u:p%40ss-B@localhost/k", "p%40ss-B"},
      {"Provider=PostgreSQL;postgresql://u:p%40ss-B@localhost/k", "p@ss-B"},
      {"Provider=SQLite;Data Source=/x.db;Password=\"q;uo\"\"ted\"", "q;uo\"ted"},
      {"Provider=SQLite;Data Source=/x.db;Pwd=plain-C", "plain-C"},
  };
  for (const auto& c : cases) {
    Text masked = database::MaskConnectionString(FromUtf8(c.text));
    EXPECT_EQ(ToUtf8(masked).find(c.secret), std::string::npos) << ToUtf8(masked);
    EXPECT_NE(ToUtf8(masked).find("********"), std::string::npos) << ToUtf8(masked);
  }
}

TEST(ConnectionStringTest, BadStringsFailWithoutTheirPassword) {
  struct Case {
    const char* text;
    std::int32_t number;
    const char* source;
  } cases[] = {
      {"Provider=Oracle;Password=pw-Secret", kProviderNotFound, "ADODB.Connection"},
      {"Provider=SQLite;Password=pw-Secret", -2146825287, "ADODB.Connection"},
      {"Provider=PostgreSQL;host=/tmp password=pw-Secret bogus", kProviderFailure, "PostgreSQL"},
      {"Provider=PostgreSQL;host=/tmp pass word=pw-Secret", kProviderFailure, "PostgreSQL"},
  };
  for (const auto& c : cases) {
    DispatchRef connection = CreateObject(u"ADODB.Connection");
    Failure f(0, u"", u"");
    try {
      connection->Call(u"Open", {Variant(FromUtf8(c.text))});
      ADD_FAILURE() << c.text << " opened";
    } catch (const Failure& raised) {
      f = raised;
    }
    EXPECT_EQ(f.number(), c.number) << c.text << ": " << ToUtf8(f.description());
    EXPECT_EQ(ToUtf8(f.source()), c.source) << c.text;
    EXPECT_EQ(ToUtf8(f.description()).find("pw-Secret"), std::string::npos)
        << ToUtf8(f.description());
  }
}

}  // namespace
}  // namespace kelvo

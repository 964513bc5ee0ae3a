// The keyed collection: order, positions and keys, letter case across the code page, the
// errors that leave it unchanged, removal and enumeration, checked against a plain model
// over long mixed runs.
#include "platform/automation/collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"

namespace kelvo {
namespace {

std::int32_t ErrorOf(const std::function<void()>& act) {
  try {
    act();
  } catch (const Failure& f) {
    return f.number();
  }
  return 0;
}

// The items in enumeration order, as numbers.
std::vector<std::int32_t> Listed(const Collection& c) {
  std::vector<std::int32_t> out;
  auto e = c.NewEnum();
  Variant v;
  while (e->Next(v)) out.push_back(v.long_value());
  return out;
}

// A collection of the items 10, 20, 30 under the keys Alpha, Beta, Gamma.
void Fill(Collection& c) {
  c.Add(Variant::Long(10), Text(u"Alpha"));
  c.Add(Variant::Long(20), Text(u"Beta"));
  c.Add(Variant::Long(30), Text(u"Gamma"));
}

struct LookupCase {
  const char* what = "";
  Variant index{};
  std::int32_t item{};   // when found
  std::int32_t error{};  // 0 when found
};

TEST(CollectionLookup, ANumberIsAPositionAndTextIsAKey) {
  const LookupCase cases[] = {
      {.what = "first position", .index = Variant::Long(1), .item = 10, .error = 0},
      {.what = "16-bit position", .index = Variant::Integer(2), .item = 20, .error = 0},
      {.what = "double position", .index = Variant::Double(3.0), .item = 30, .error = 0},
      {.what = "currency position",
       .index = Variant::Money(Currency::FromUnits(1)),
       .item = 10,
       .error = 0},
      {.what = "key as added", .index = Variant(u"Beta"), .item = 20, .error = 0},
      {.what = "key in other case", .index = Variant(u"gAMMA"), .item = 30, .error = 0},
      {.what = "position 0",
       .index = Variant::Long(0),
       .item = 0,
       .error = err::kSubscriptOutOfRange},
      {.what = "position past the end",
       .index = Variant::Long(4),
       .item = 0,
       .error = err::kSubscriptOutOfRange},
      {.what = "negative position",
       .index = Variant::Long(-1),
       .item = 0,
       .error = err::kSubscriptOutOfRange},
      {.what = "true is -1",
       .index = Variant::Boolean(true),
       .item = 0,
       .error = err::kSubscriptOutOfRange},
      {.what = "empty reads as 0",
       .index = Variant(),
       .item = 0,
       .error = err::kSubscriptOutOfRange},
      {.what = "text reading as a number is a key",
       .index = Variant(u"2"),
       .item = 0,
       .error = err::kInvalidArgument},
      {.what = "missing key",
       .index = Variant(u"Delta"),
       .item = 0,
       .error = err::kInvalidArgument},
      {.what = "empty key not added",
       .index = Variant(u""),
       .item = 0,
       .error = err::kInvalidArgument},
      {.what = "key with a trailing blank",
       .index = Variant(u"Beta "),
       .item = 0,
       .error = err::kInvalidArgument},
      {.what = "null", .index = Variant::Null(), .item = 0, .error = err::kInvalidUseOfNull},
  };
  for (const auto& c : cases) {
    Collection col;
    Fill(col);
    Variant found;
    EXPECT_EQ(ErrorOf([&] { found = col.Item(c.index); }), c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(found.long_value(), c.item) << c.what;
    }
    // Removing by the same index fails the same way, and a failure changes nothing.
    Collection other;
    Fill(other);
    EXPECT_EQ(ErrorOf([&] { other.Remove(c.index); }), c.error) << c.what;
    if (c.error != 0) {
      EXPECT_EQ(Listed(other), (std::vector<std::int32_t>{10, 20, 30})) << c.what;
    }
    EXPECT_EQ(Listed(col), (std::vector<std::int32_t>{10, 20, 30})) << c.what;
  }
}

TEST(CollectionKeys, ARepeatedKeyIsRefusedWith457AndChangesNothing) {
  const char16_t* repeats[] = {u"Alpha", u"ALPHA", u"alpha", u"bEtA"};
  for (const char16_t* key : repeats) {
    Collection c;
    Fill(c);
    EXPECT_EQ(ErrorOf([&] { c.Add(Variant::Long(99), Text(key)); }), err::kKeyExists)
        << ToUtf8(key);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(Listed(c), (std::vector<std::int32_t>{10, 20, 30}));
  }
}

TEST(CollectionKeys, EveryCasePairOfTheCodePageIsOneKey) {
  // Upper and lower case letters of windows-1252, as bytes.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs = {
      {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};
  for (int upper = 0xC0; upper <= 0xDE; ++upper) {
    if (upper != 0xD7) pairs.emplace_back(upper, upper + 0x20);
  }
  for (int upper = 'A'; upper <= 'Z'; ++upper) pairs.emplace_back(upper, upper + 0x20);
  for (auto [upper, lower] : pairs) {
    const std::uint8_t up[] = {'k', upper}, low[] = {'K', lower};
    const Text upper_key = codepage::BytesToText(up);
    const Text lower_key = codepage::BytesToText(low);
    Collection c;
    c.Add(Variant::Long(1), upper_key);
    EXPECT_EQ(ErrorOf([&] { c.Add(Variant::Long(2), lower_key); }), err::kKeyExists)
        << std::hex << int{upper};
    EXPECT_EQ(ErrorOf([&] { c.Item(Variant(lower_key)); }), 0) << std::hex << int{lower};
  }
}

TEST(CollectionKeys, CharactersWithoutACaseStayDistinct) {
  // Multiplication and division signs, sharp s and "SS", the ordinal indicators, y and
  // y with diaeresis: each pair is two keys.
  const std::pair<const char16_t*, const char16_t*> pairs[] = {
      {u"\u00D7", u"\u00F7"}, {u"\u00DF", u"SS"}, {u"\u00AA", u"A"},
      {u"y", u"\u00FF"},      {u"I", u"\u0131"},  {u"\u00B5", u"M"},
  };
  for (auto [a, b] : pairs) {
    Collection c;
    c.Add(Variant::Long(1), Text(a));
    EXPECT_EQ(ErrorOf([&] { c.Add(Variant::Long(2), Text(b)); }), 0) << ToUtf8(a);
    EXPECT_EQ(c.Count(), 2);
  }
}

TEST(CollectionRemove, LaterEntriesMoveUpAndAKeyCanComeBack) {
  Collection c;
  Fill(c);
  c.Remove(Variant::Long(1));
  EXPECT_EQ(c.Item(Variant::Long(1)).long_value(), 20);
  c.Remove(Variant(u"GAMMA"));
  EXPECT_EQ(Listed(c), (std::vector<std::int32_t>{20}));
  c.Add(Variant::Long(11), Text(u"alpha"));
  EXPECT_EQ(Listed(c), (std::vector<std::int32_t>{20, 11}));
  EXPECT_EQ(c.Item(Variant(u"Alpha")).long_value(), 11);
  EXPECT_EQ(ErrorOf([&] { c.Item(Variant(u"Gamma")); }), err::kInvalidArgument);
}

TEST(CollectionEnumeration, AnEnumeratorKeepsTheEntriesItStartedWith) {
  Collection c;
  Fill(c);
  auto e = c.NewEnum();
  c.Remove(Variant::Long(2));
  c.Add(Variant::Long(40), Text(u"Delta"));
  std::vector<std::int32_t> seen;
  Variant v;
  while (e->Next(v)) seen.push_back(v.long_value());
  EXPECT_EQ(seen, (std::vector<std::int32_t>{10, 20, 30}));
  EXPECT_EQ(Listed(c), (std::vector<std::int32_t>{10, 30, 40}));
}

class Counted : public Dispatch {
 public:
  const InterfaceInfo& Interface() const override {
    static const InterfaceInfo info{u"_Counted", {}, 1, 0, {}, {}};
    return info;
  }

 protected:
  Variant InvokeMember(const MemberInfo&, std::span<Variant>) override { return {}; }
};

TEST(CollectionRemove, LetsGoOfTheItemAtOnce) {
  Collection c;
  auto first = std::make_shared<Counted>();
  auto second = std::make_shared<Counted>();
  std::weak_ptr<Counted> watch_first = first, watch_second = second;
  c.Add(Variant(DispatchRef(first)), Text(u"a"));
  c.Add(Variant(DispatchRef(second)), std::nullopt);
  first.reset();
  second.reset();
  c.Remove(Variant(u"a"));
  EXPECT_TRUE(watch_first.expired());
  EXPECT_FALSE(watch_second.expired());
  c.Remove(Variant::Long(1));
  EXPECT_TRUE(watch_second.expired());
  EXPECT_EQ(c.Count(), 0);
}

TEST(CollectionKeys, EntriesWithoutAKeyAreReachedByPosition) {
  Collection c;
  c.Add(Variant::Long(1), std::nullopt);
  c.Add(Variant::Long(2), std::nullopt);
  c.Add(Variant::Long(3), Text());
  EXPECT_EQ(c.Item(Variant(u"")).long_value(), 3);
  EXPECT_EQ(ErrorOf([&] { c.Add(Variant::Long(4), Text()); }), err::kKeyExists);
  EXPECT_EQ(c.Item(Variant::Long(2)).long_value(), 2);
  c.Remove(Variant::Long(1));
  EXPECT_EQ(Listed(c), (std::vector<std::int32_t>{2, 3}));
}

// A plain model: a vector of (key, item), scanned. Long runs of mixed operations must
// leave the collection and the model alike; removals at the front, the back and the
// middle, by key and by position, exercise the squeeze of dead slots.
struct Model {
  std::vector<std::pair<std::string, std::int32_t>> entries;

  std::ptrdiff_t Find(const std::string& key) const {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
      return std::equal(e.first.begin(), e.first.end(), key.begin(), key.end(),
                        [](char a, char b) { return std::toupper(a) == std::toupper(b); });
    });
    return it == entries.end() ? -1 : it - entries.begin();
  }
};

struct RunCase {
  const char* what = "";
  unsigned seed{};
  int steps{};
  int key_space{};   // keys are drawn from this many names, so repeats and misses occur
  int add_weight{};  // of 10: the rest are removals and lookups
};

TEST(CollectionModel, LongMixedRunsMatchAPlainModel) {
  const RunCase cases[] = {
      {.what = "mostly adds", .seed = 1, .steps = 20000, .key_space = 5000, .add_weight = 7},
      {.what = "balanced", .seed = 2, .steps = 20000, .key_space = 500, .add_weight = 5},
      {.what = "mostly removals", .seed = 3, .steps = 20000, .key_space = 3000, .add_weight = 3},
      {.what = "small key space", .seed = 4, .steps = 20000, .key_space = 40, .add_weight = 5},
  };
  for (const auto& rc : cases) {
    std::mt19937 rng(rc.seed);
    Collection c;
    Model m;
    for (int step = 0; step < rc.steps; ++step) {
      std::string key = "Key" + std::to_string(rng() % rc.key_space);
      if (rng() % 2) std::transform(key.begin(), key.end(), key.begin(), ::toupper);
      const Text tkey = TextFromAscii(key);
      const int op = static_cast<int>(rng() % 10);
      const auto n = static_cast<std::int32_t>(m.entries.size());
      if (op < rc.add_weight) {
        const std::int32_t expected = m.Find(key) >= 0 ? err::kKeyExists : 0;
        ASSERT_EQ(ErrorOf([&] { c.Add(Variant::Long(step), tkey); }), expected) << rc.what;
        if (expected == 0) m.entries.emplace_back(key, step);
      } else if (op < rc.add_weight + 2) {
        // By position: the front, the back or anywhere, sometimes one past the end.
        const std::int32_t where[] = {1, n, static_cast<std::int32_t>(rng() % (n + 2))};
        const std::int32_t pos = where[rng() % 3];
        const bool ok = pos >= 1 && pos <= n;
        ASSERT_EQ(ErrorOf([&] { c.Remove(Variant::Long(pos)); }),
                  ok ? 0 : err::kSubscriptOutOfRange)
            << rc.what;
        if (ok) m.entries.erase(m.entries.begin() + (pos - 1));
      } else if (op < rc.add_weight + 3) {
        const auto at = m.Find(key);
        ASSERT_EQ(ErrorOf([&] { c.Remove(Variant(tkey)); }), at >= 0 ? 0 : err::kInvalidArgument)
            << rc.what;
        if (at >= 0) m.entries.erase(m.entries.begin() + at);
      } else if (n > 0) {
        const std::int32_t pos = 1 + static_cast<std::int32_t>(rng() % n);
        ASSERT_EQ(c.Item(Variant::Long(pos)).long_value(), m.entries[pos - 1].second) << rc.what;
        const auto at = m.Find(key);
        if (at >= 0) {
          ASSERT_EQ(c.Item(Variant(tkey)).long_value(), m.entries[at].second);
        }
      }
      ASSERT_EQ(c.Count(), static_cast<std::int32_t>(m.entries.size())) << rc.what;
      if (step % 997 == 0) {
        std::vector<std::int32_t> expected;
        for (const auto& e : m.entries) expected.push_back(e.second);
        ASSERT_EQ(Listed(c), expected) << rc.what << " at step " << step;
      }
    }
    // Emptied from the back, as a rollback does, then refilled.
    while (c.Count() > 0) c.Remove(Variant::Long(c.Count()));
    c.Add(Variant::Long(7), Text(u"again"));
    EXPECT_EQ(Listed(c), (std::vector<std::int32_t>{7})) << rc.what;
  }
}

}  // namespace
}  // namespace kelvo

/*
 * Builds the reserved names and recognises them again. The makers append one or two 64-bit words
 * as hexadecimal digits after the prefix and close with an ending that tells the kind; Matches
 * reverses that, and the exact tests and ParseKept rest on it. StartsReserved is the looser test:
 * it looks at the prefix alone and ignores ASCII case, so "~KELVO-x" is reserved yet matches no
 * exact pattern. The templates let one implementation serve both UTF-16 text and the bytes on
 * disk.
 */
#include "names/reserved_names.h"

#include <random>

namespace kelvo::names {

namespace {

constexpr char16_t kHex[] = u"0123456789abcdef";
constexpr std::u16string_view kWorkingEnd = u".tmp";
constexpr std::u16string_view kUndoEnd = u".undo";
constexpr std::u16string_view kDropEnd = u".drop";
constexpr std::u16string_view kResumableEnd = u".part";
// Each count must be 16 times the number of AppendHex calls in the matching maker, or the names
// made would no longer be recognised.
constexpr size_t kWorkingDigits = 16;
constexpr size_t kKeptDigits = 32;
constexpr size_t kResumableDigits = 32;

char16_t FoldedAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

// Goes through the unsigned type so that a byte above 127 is not sign-extended where char is
// signed: 0xE9 gives 0x00E9, not 0xFFE9.
template <typename Name>
char16_t At(const Name& name, size_t i) {
  return static_cast<char16_t>(
      static_cast<std::make_unsigned_t<typename Name::value_type>>(name[i]));
}

template <typename Name>
bool StartsReserved(const Name& name) {
  if (name.size() < kReservedPrefix.size()) {
    return false;
  }
  for (size_t i = 0; i < kReservedPrefix.size(); ++i) {
    // Only the name needs folding, because the prefix is already lower case.
    if (FoldedAscii(At(name, i)) != kReservedPrefix[i]) {
      return false;
    }
  }
  return true;
}

// The value of a lowercase hexadecimal digit, or -1.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') {
    return c - u'0';
  }
  return (c >= u'a' && c <= u'f') ? c - u'a' + 10 : -1;
}

void AppendHex(Text& out, std::uint64_t bits) {
  // Highest digit first and leading zeros kept, so 0x1F becomes "000000000000001f"; the fixed
  // width lets Matches split the digits by position.
  for (int shift = 60; shift >= 0; shift -= 4) {
    out.push_back(kHex[(bits >> shift) & 0xF]);
  }
}

// True when `name` is exactly the prefix (as written, lowercase), `digits` lowercase
// hexadecimal digits and `end`; their value is left in *high and *low (the last 16 in low).
template <typename Name>
bool Matches(const Name& name, size_t digits, std::u16string_view end, std::uint64_t* high,
             std::uint64_t* low) {
  // The exact length, checked first, keeps every index below inside the name.
  if (name.size() != kReservedPrefix.size() + digits + end.size()) {
    return false;
  }
  for (size_t i = 0; i < kReservedPrefix.size(); ++i) {
    if (At(name, i) != kReservedPrefix[i]) {
      return false;
    }
  }
  std::uint64_t h = 0;
  std::uint64_t l = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int v = HexValue(At(name, kReservedPrefix.size() + i));
    if (v < 0) {
      return false;
    }
    // With 32 digits, i = 0..15 fill h and i = 16..31 fill l; with 16 digits all go to l and h
    // stays 0.
    std::uint64_t& word = (digits - i > 16) ? h : l;
    word = (word << 4) | static_cast<std::uint64_t>(v);
  }
  for (size_t i = 0; i < end.size(); ++i) {
    if (At(name, kReservedPrefix.size() + digits + i) != end[i]) {
      return false;
    }
  }
  *high = h;
  *low = l;
  return true;
}

template <typename Name>
std::optional<KeptCopyName> ParseKept(const Name& name) {
  KeptCopyName kept;
  // A failed Matches leaves its outputs untouched, so the second attempt starts from a clean
  // `kept`.
  if (Matches(name, kKeptDigits, kUndoEnd, &kept.device, &kept.file)) {
    kept.undo = true;
    return kept;
  }
  if (Matches(name, kKeptDigits, kDropEnd, &kept.device, &kept.file)) {
    return kept;
  }
  return std::nullopt;
}

// One generator per thread, seeded from the system's entropy: names must not repeat
// between the threads and processes that share an upload directory.
std::uint64_t RandomBits() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  return generator();
}

}  // namespace

bool IsReservedName(TextView name) { return StartsReserved(name); }

bool IsReservedName(std::string_view name) { return StartsReserved(name); }

Text NewReservedName() {
  Text name(kReservedPrefix);
  AppendHex(name, RandomBits());
  return name + Text(kWorkingEnd);
}

Text NewResumableName() {
  Text name(kReservedPrefix);
  AppendHex(name, RandomBits());
  AppendHex(name, RandomBits());
  return name + Text(kResumableEnd);
}

bool IsResumableFileName(std::string_view name) {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  return Matches(name, kResumableDigits, kResumableEnd, &high, &low);
}

bool IsWorkingFileName(std::string_view name) {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  return Matches(name, kWorkingDigits, kWorkingEnd, &high, &low);
}

Text KeptCopyNameOf(std::uint64_t device, std::uint64_t file, bool undo) {
  Text name(kReservedPrefix);
  AppendHex(name, device);
  AppendHex(name, file);
  return name + Text(undo ? kUndoEnd : kDropEnd);
}

std::optional<KeptCopyName> ParseKeptCopyName(std::string_view name) { return ParseKept(name); }

std::optional<KeptCopyName> ParseKeptCopyName(TextView name) { return ParseKept(name); }

}  // namespace kelvo::names

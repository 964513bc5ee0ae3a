/*
 * Splits a connection string into settings for SQLite or PostgreSQL and gathers the passwords in
 * it, so that they can be masked. Both entry points walk the string with NextPair, starting each
 * step at the end of the pair before. ParseConnectionString stops walking at Provider=PostgreSQL
 * and leaves the rest to libpq, while MaskConnectionString walks every pair whatever the provider.
 * For libpq text the secrets come from a loose scan and, when settings are parsed, from libpq's
 * own parser as well.
 */
#include "platform/database/connection_string.h"

#include <libpq-fe.h>

#include <cctype>
#include <optional>
#include <string_view>

#include "platform/automation/ascii_text.h"

namespace kelvo::database {

namespace {

// `key` points into the string given to NextPair, which must outlive the pair; `value` is a copy,
// because doubled quotes in it are collapsed.
struct Pair {
  std::string_view key;
  std::string value;
  size_t end = 0;  // just past the ";" that ends the pair (or the end of the string)
};

// Reads the pair that starts at `at`; nullopt at the end of the string.
std::optional<Pair> NextPair(std::string_view s, size_t at) {
  while (at < s.size() && (s[at] == ';' || std::isspace(static_cast<unsigned char>(s[at])))) {
    ++at;
  }
  if (at >= s.size()) {
    return std::nullopt;
  }
  Pair pair;
  size_t eq = s.find('=', at);
  size_t semi = s.find(';', at);
  // In "Foo;Data Source=a.db" the ";" at 3 comes before the "=" at 15, so "Foo" is a pair of its
  // own and the next one starts at 4.
  if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
    // A pair without "=": a key with an empty value.
    size_t end = semi == std::string_view::npos ? s.size() : semi;
    pair.key = TrimAsciiSpace(s.substr(at, end - at));
    pair.end = semi == std::string_view::npos ? s.size() : semi + 1;
    return pair;
  }
  pair.key = TrimAsciiSpace(s.substr(at, eq - at));
  size_t v = eq + 1;
  while (v < s.size() && std::isspace(static_cast<unsigned char>(s[v]))) {
    ++v;
  }
  // Inside quotes ";" and "=" are plain characters: 'a''b;c' gives a'b;c. A quote left open runs
  // to the end of the string.
  if (v < s.size() && (s[v] == '"' || s[v] == '\'')) {
    const char quote = s[v++];
    for (; v < s.size(); ++v) {
      if (s[v] != quote) {
        pair.value.push_back(s[v]);
      } else if (v + 1 < s.size() && s[v + 1] == quote) {
        pair.value.push_back(quote);
        ++v;
      } else {
        ++v;
        break;
      }
    }
    // Anything between the closing quote and the next ";" is dropped.
    size_t end = s.find(';', v);
    pair.end = end == std::string_view::npos ? s.size() : end + 1;
    return pair;
  }
  size_t end = s.find(';', v);
  if (end == std::string_view::npos) {
    end = s.size();
  }
  pair.value = std::string(TrimAsciiSpace(s.substr(v, end - v)));
  pair.end = end < s.size() ? end + 1 : end;
  return pair;
}

// Finds every plausible password in a libpq string by reading it loosely, so that a string
// that libpq itself cannot parse (and whose error quotes a piece of it) is masked as well.
void ScanLibpqSecrets(std::string_view s, SecretMask& mask) {
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    size_t at = s.find(scheme);
    if (at == std::string_view::npos) {
      continue;
    }
    std::string_view rest = s.substr(at + scheme.size());
    size_t atsign = rest.find('@');
    if (atsign == std::string_view::npos) {
      continue;
    }
    std::string_view userinfo = rest.substr(0, atsign);
    size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    // For the user info "ann:p%40x" both "p%40x" and "p@x" are added, since a message may quote
    // either form.
    std::string_view raw = userinfo.substr(colon + 1);
    mask.Add(std::string(raw));
    mask.Add(PercentDecode(raw));
  }
  // Tries every position, so the word is also found inside a longer key such as "sslpassword".
  for (size_t i = 0; i + 8 <= s.size(); ++i) {
    if (!EqualsIgnoreAsciiCase(s.substr(i, 8), "password")) {
      continue;
    }
    size_t v = i + 8;
    while (v < s.size() && std::isspace(static_cast<unsigned char>(s[v]))) {
      ++v;
    }
    if (v >= s.size() || s[v] != '=') {
      continue;
    }
    ++v;
    while (v < s.size() && std::isspace(static_cast<unsigned char>(s[v]))) {
      ++v;
    }
    std::string value;
    if (v < s.size() && s[v] == '\'') {
      // For 'a\'b' both the written a\'b and the value a'b are added.
      const size_t start = ++v;
      for (; v < s.size() && s[v] != '\''; ++v) {
        if (s[v] == '\\' && v + 1 < s.size()) {
          ++v;
        }
        value.push_back(s[v]);
      }
      mask.Add(std::string(s.substr(start, v - start)));  // as written, escapes and all
    } else {
      while (v < s.size() && !std::isspace(static_cast<unsigned char>(s[v]))) {
        value.push_back(s[v++]);
      }
    }
    mask.Add(value);
  }
  // The URI form may carry it as a query parameter too.
  size_t q = s.find("password=");
  // The loop above reads up to the next blank and so takes "&sslmode=require" along with the
  // password; cut at "&", the password is masked on its own too.
  if (q != std::string_view::npos && q > 0 && (s[q - 1] == '?' || s[q - 1] == '&')) {
    std::string_view raw = s.substr(q + 9);
    raw = raw.substr(0, raw.find('&'));
    mask.Add(std::string(raw));
    mask.Add(PercentDecode(raw));
  }
}

void AddLibpqSecrets(const std::string& conninfo, SecretMask& mask) {
  ScanLibpqSecrets(conninfo, mask);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) {
    PQfreemem(error);
  }
  // Null means libpq could not parse the string; the loose scan has already added what it found.
  if (!options) {
    return;
  }
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (o->val && std::string_view(o->keyword) == "password") {
      mask.Add(o->val);
    }
  }
  PQconninfoFree(options);
}

bool IsSecretKey(std::string_view key) {
  return EqualsIgnoreAsciiCase(key, "Password") || EqualsIgnoreAsciiCase(key, "Pwd");
}

}  // namespace

ConnectionSettings ParseConnectionString(TextView text) {
  const std::string s = ToUtf8(text);
  ConnectionSettings settings;
  std::optional<std::string> provider;
  size_t at = 0;
  while (auto pair = NextPair(s, at)) {
    // Moved on before the break below, so that for "Provider=PostgreSQL;host=db" `at` is 20 and
    // conninfo becomes "host=db".
    at = pair->end;
    if (IsSecretKey(pair->key)) {
      settings.secrets.Add(pair->value);
    }
    if (EqualsIgnoreAsciiCase(pair->key, "Provider")) {
      provider = pair->value;
      if (EqualsIgnoreAsciiCase(pair->value, "PostgreSQL")) {
        break;  // the rest belongs to libpq
      }
    } else if (EqualsIgnoreAsciiCase(pair->key, "Data Source")) {
      settings.data_source = pair->value;
    }
  }
  if (provider && EqualsIgnoreAsciiCase(*provider, "PostgreSQL")) {
    settings.provider = ProviderKind::kPostgreSQL;
    settings.conninfo = std::string(TrimAsciiSpace(std::string_view(s).substr(at)));
    AddLibpqSecrets(settings.conninfo, settings.secrets);
    return settings;
  }
  // The walk has reached the end of the string here, so the value of a Password pair after the
  // Provider pair is masked in this message too.
  if (provider && !EqualsIgnoreAsciiCase(*provider, "SQLite")) {
    Raise(dberr::kProviderNotFound, kConnectionSource,
          settings.secrets.Mask(
              u"Provider cannot be found. It may not be properly installed. (Provider=" +
              FromUtf8(*provider) + u"; the providers are SQLite and PostgreSQL)"));
  }
  // Also reached by "Data Source=" with nothing after it.
  if (settings.data_source.empty()) {
    Raise(dberr::kBadArguments, kConnectionSource,
          u"The connection string names no database: SQLite needs \"Data Source=PATH\"");
  }
  return settings;
}

Text MaskConnectionString(TextView text) {
  const std::string s = ToUtf8(text);
  SecretMask mask;
  size_t at = 0;
  while (auto pair = NextPair(s, at)) {
    at = pair->end;
    if (IsSecretKey(pair->key)) {
      mask.Add(pair->value);
    }
  }
  ScanLibpqSecrets(s, mask);
  return mask.Mask(text);
}

}  // namespace kelvo::database

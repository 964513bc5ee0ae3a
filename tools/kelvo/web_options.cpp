/*
 * Turns command-line words into the fields of a WebOptions, one flag at each call. TakeWebOption
 * answers true for a flag it took and false for a word it does not know, which leaves the caller
 * free to try its own; a value it refuses throws std::invalid_argument. Numbers pass through
 * NumberOption with a ceiling for each flag, and a flag that must not be zero adds its own test.
 * Files such as the script are read at once, while the options are parsed. The help text repeats
 * limits and defaults by hand, so it has to change with them.
 */
#include "kelvo/web_options.h"

#include <chrono>
#include <optional>
#include <stdexcept>

#include "kelvo/host_options.h"
#include "storage/conflict_policy.h"

namespace kelvo::tool {

// Only plain digits pass, which also keeps out a minus sign that stoull would accept and wrap
// around. Nineteen digits make at most 9999999999999999999, below the 64-bit limit of
// 18446744073709551615, so stoull cannot overflow; a longer number is refused even when the extra
// digits are leading zeros. `max` itself is allowed.
std::uint64_t NumberOption(const std::string& flag, const std::string& v, std::uint64_t max) {
  if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) {
    throw std::invalid_argument(flag + " takes a number, not '" + v + "'");
  }
  std::uint64_t n = std::stoull(v);
  if (n > max) {
    throw std::invalid_argument(flag + " is at most " + std::to_string(max));
  }
  return n;
}

// `i` stands at the flag on entry and is the caller's own index, handed on to FlagValue with the
// arguments. The fields assigned here take the last value when a flag is repeated.
bool TakeWebOption(web::WebOptions& o, const std::vector<std::string>& args, size_t& i) {
  const std::string& a = args[i];
  auto value = [&]() -> const std::string& { return FlagValue(args, i); };
  if (a == "--data") {
    o.data_dir = value();
  } else if (a == "--database") {
    o.database = value();
    if (o.database.empty()) {
      throw std::invalid_argument("--database takes a connection string or a SQLite file");
    }
  } else if (a == "--stale-after") {
    // The ceiling is 315360000 seconds, ten years of 365 days. NumberOption has no lower bound, so
    // zero needs the separate test below.
    o.stale_after = std::chrono::seconds(NumberOption(a, value(), 10ull * 365 * 24 * 3600));
    if (o.stale_after.count() < 1) {
      throw std::invalid_argument("--stale-after takes at least 1 second");
    }
  } else if (a == "--lock-settings") {
    o.open_settings = false;  // the default; kept so that existing units keep working
  } else if (a == "--open-settings") {
    // Shares its field with --lock-settings: the later of the two flags decides.
    o.open_settings = true;
  } else if (a == "--script") {
    auto text = ReadWholeFile(value());
    // The parsed steps are stored, not the path, so a later change to the file does not reach
    // these options.
    o.script = page::ParsePageScript(std::string(text.begin(), text.end()));
  } else if (a == "--admin-password-file") {
    auto text = ReadWholeFile(value());
    std::string password(text.begin(), text.end());
    // A closing line end is not part of the password: "secret\r\n" becomes "secret". Trailing
    // spaces stay. A file of line ends alone is refused as empty, so this flag never sets an empty
    // password.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
      password.pop_back();
    }
    if (password.empty()) {
      throw std::invalid_argument("--admin-password-file names an empty file");
    }
    o.admin_password = std::move(password);
  } else if (a == "--max-body") {
    o.max_body = NumberOption(a, value(), web::kLargestBody);
  } else if (a == "--on-conflict") {
    const std::string& word = value();
    std::optional<storage::ConflictPolicy> policy = storage::ConflictPolicyNamed(word);
    if (!policy) {
      throw std::invalid_argument("--on-conflict takes rename, replace or refuse, not '" + word +
                                  "'");
    }
    o.on_conflict = *policy;
  } else if (a == "--no-sync") {
    o.durability = fs::Durability::kUnsynced;
  } else if (a == "--max-kept-result") {
    o.kept_result_max = NumberOption(a, value(), web::kLargestBody);
  } else if (a == "--max-kept-results") {
    // The ceiling of 2^40 bytes, 1099511627776, differs from the one for a single result because
    // this figure covers the kept results together. Zero passes.
    o.kept_results_max = NumberOption(a, value(), std::uint64_t{1} << 40);
  } else if (a == "--listing-refresh") {
    // Zero passes here, unlike for --stale-after, and asks for a fresh reading at each listing;
    // the ceiling is 86400 seconds, one day.
    o.listing_refresh = std::chrono::seconds(NumberOption(a, value(), 24ull * 3600));
  } else if (a == "--max-files") {
    o.max_files = NumberOption(a, value(), 32767);
  } else if (a == "--resumable-max-size") {
    o.resumable.max_size = NumberOption(a, value(), web::kLargestBody);
  } else if (a == "--resumable-per-address") {
    o.resumable.per_address = NumberOption(a, value(), 1000000);
  } else if (a == "--resumable-total") {
    o.resumable.total = NumberOption(a, value(), 1000000);
  } else if (a == "--resumable-expiry") {
    o.resumable.expiry = std::chrono::seconds(NumberOption(a, value(), 365ull * 24 * 3600));
    if (o.resumable.expiry.count() < 1) {
      throw std::invalid_argument("--resumable-expiry takes at least 1 second");
    }
  } else if (a == "--resumable-threshold") {
    o.resumable.threshold = NumberOption(a, value(), web::kLargestBody);
  } else if (web::IsSettingFlag(a)) {
    // Tried after the flags named above, so one of those wins should IsSettingFlag also accept it.
    // The value is passed on as text, with no check here.
    web::ApplySettingFlag(o.settings, a, value());
  } else {
    // Neither `o` nor `i` has been changed at this point, so the caller can test the same word
    // against flags of its own.
    return false;
  }
  return true;
}

std::string WebOptionsHelp() {
  // The std::string around the literal lets the shared kNoSyncHelp be appended with +. Inside the
  // literal, a closing parenthesis directly followed by a double quote would end it early.
  return std::string(R"(Data:
  --data DIR            the data directory (default ./var): DIR/uploads holds the
                        uploaded files, DIR/kelvo.db (SQLite) the database store
  --database CONNECTION the server's database (its upload table and the database
                        store) instead of DIR/kelvo.db: a SQLite file, or a connection
                        string, such as 'Provider=PostgreSQL;host=db dbname=site' (several
                        servers may share one PostgreSQL database). Keep a password out
                        of it: libpq's password file (passfile=FILE, PGPASSFILE) is read
  --stale-after SECONDS an upload unfinished for longer (its server was killed) has its
                        pending database rows taken away, at start and every hour, and
                        its working files and kept copies in the upload directory (the
                        files it replaced put back when its rollback was on); kelvo
                        serve takes all of these at start however young (default 3600)
  --open-settings       let a request change the page settings below (the settings
                        form at /settings), for a demonstration; off by default, when
                        a setting a request names is ignored and logged
  --lock-settings       the default: only the operator's settings count
  --script FILE         a page script (JSON steps, as for `kelvo upload`) run after the
                        settings; Upload is called after it unless the script calls it
  --admin-password-file FILE
                        lets the operator delete stored files from /files, signed in
                        with HTTP Basic and the password in FILE (its first line); off
                        by default. Basic sends the password in the clear: use it only
                        over TLS from the web server in front
  --max-body BYTES      largest request body taken (default 104857600, at most
                        2147483647); a larger one is refused with 413 before it is read
  --max-files N         most file parts in one request (default 1000, at most 32767);
                        more are refused with 413 before the component runs
  --on-conflict rename|replace|refuse
                        a file sent under the name of a stored one: stored under the
                        next free name, "notes (1).txt" (rename, the default); stored
                        over it (replace); or refused, the stored one left (refuse)
  --listing-refresh SECONDS
                        the list of stored files reads the upload directory again when
                        it has changed, and at least this often (default 30: a file
                        rewritten in place changes no directory); 0: every listing
                        reads it
  --max-kept-result BYTES
                        largest result (page and report) kept whole for a browser's form
                        post (default 262144); a larger one is kept with its field values
                        cut to 1 KiB, or, still larger, is the answer itself
  --max-kept-results BYTES
                        all kept results together, a day's worth (default 67108864);
                        past it a result is the answer itself, not kept; 0 keeps none

Resumable uploads (/api/resumable/, tus 1.0; the page sends large files this way):
  --resumable-max-size BYTES
                        largest file sent resumably (default 2147483647, the most the
                        component lists); a larger one is refused at its creation
  --resumable-per-address N
                        unfinished resumable uploads one client address may hold
                        (default 16); behind a proxy the address is the proxy's
  --resumable-total N   unfinished resumable uploads in all (default 256)
  --resumable-expiry SECONDS
                        an unfinished resumable upload is taken away, its working file
                        and its share of the quota with it, this long after its last
                        piece arrived (default 86400)
  --resumable-threshold BYTES
                        the page sends files larger than this resumably (default
                        8388608); 0: never
)") + kNoSyncHelp;
}

}  // namespace kelvo::tool

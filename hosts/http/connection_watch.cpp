/*
 * A background thread and the server's calls share one set of entries under a single mutex. The
 * calls move an entry from phase to phase and stamp its times; the thread compares those stamps
 * with the limits on each pass. Only the count of received bytes bypasses the lock, being atomic.
 * Cutting a connection marks its entry and shuts the socket down, but the entry stays in the set
 * until it is reported closed, which is also what a stopping server waits for.
 */
#include "http/connection_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>
#include <unordered_map>

namespace kelvo::http {

namespace {

// How often the deadlines are checked: a small share of the shortest one a test uses.
constexpr auto kTick = std::chrono::milliseconds(100);

double Seconds(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

ConnectionWatch::ConnectionWatch(const ServeLimits& limits, Log log, const Clock& clock)
    : limits_(limits), log_(std::move(log)), clock_(clock) {
  // Started in the body, once the mutex, set and flag it uses are built. The wait releases the
  // lock between passes; an early wake-up merely brings an extra check.
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!closing_) {
      changed_.wait_for(lock, kTick);
      Check();
    }
  });
}

ConnectionWatch::~ConnectionWatch() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // Joined before the entries are freed, because the thread walks them in Check.
  thread_.join();
  for (Entry* e : open_) {
    if (e->fd_ >= 0) {
      ::close(e->fd_);
    }
    delete e;
  }
}

ConnectionWatch::Entry* ConnectionWatch::Opened(int fd, const std::string& address) {
  auto* e = new Entry;
  // A socket of our own on the connection: the server may close its descriptor (and the
  // number be reused) before it reports the close, and a cut must never reach another
  // connection.
  e->fd_ = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  e->address_ = address;
  e->opened_ = e->since_ = clock_.Now();
  std::lock_guard lock(mutex_);
  // The newcomer is not in open_ yet, so with a share of 4 the fifth connection is the first one
  // refused.
  if (SlotsHeldFrom(address) >= limits_.connections_per_address) {
    e->over_limit_ = true;
  } else {
    std::size_t held = 0;
    for (const Entry* other : open_) {
      held += HoldsSlot(*other) ? 1 : 0;
    }
    if (held >= limits_.connections) {
      if (Entry* slowest = Slowest(address, e->opened_)) {
        // Cut takes the slot from its victim at once, so inserting the newcomer below leaves the
        // number held unchanged.
        Cut(*slowest, "cut to make room for a new one (the slowest still sending its request)");
      } else {
        e->over_limit_ = true;
      }
    }
  }
  // A busy entry goes in as well: Check has to find it to close it after its linger.
  open_.insert(e);
  return e;
}

void ConnectionWatch::Closed(Entry* entry) {
  {
    std::lock_guard lock(mutex_);
    open_.erase(entry);
  }
  // Once the entry is out of the set, neither Check nor Cut can reach this descriptor, so it can
  // be closed without the lock.
  if (entry->fd_ >= 0) {
    ::close(entry->fd_);
  }
  delete entry;
  changed_.notify_all();
}

// The header deadline applies only in kHeader, so leaving that phase is enough to end it.
void ConnectionWatch::HeaderDone(Entry* entry) { Resting(entry); }

void ConnectionWatch::BodyExpected(Entry* entry, std::uint64_t bytes) {
  // With no minimum rate body_allowed_ stays at its maximum, and the division below is never by
  // zero.
  if (limits_.min_body_rate == 0) {
    return;
  }
  std::lock_guard lock(mutex_);
  // For example, 10000 bytes at 1000 a second with a 5 s window may take 15 s.
  const auto seconds = static_cast<double>(bytes) / static_cast<double>(limits_.min_body_rate);
  entry->body_allowed_ =
      std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)) +
      limits_.rate_window;
}

void ConnectionWatch::BodyReading(Entry* entry) {
  std::lock_guard lock(mutex_);
  entry->phase_ = Entry::Phase::kBody;
  // Restarts the rate window and the reading stretch, but leaves body_used_ alone so that pauses
  // do not reset the total.
  entry->since_ = entry->body_since_ = clock_.Now();
  entry->window_start_bytes_ = entry->received_.load(std::memory_order_relaxed);
}

void ConnectionWatch::Resting(Entry* entry) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.Now();
  // A second call in a row adds nothing, since the phase is no longer kBody.
  if (entry->phase_ == Entry::Phase::kBody) {
    entry->body_used_ += now - entry->body_since_;
  }
  entry->phase_ = Entry::Phase::kResting;
  entry->since_ = now;
}

void ConnectionWatch::Sending(Entry* entry) {
  std::lock_guard lock(mutex_);
  entry->phase_ = Entry::Phase::kSending;
  entry->since_ = clock_.Now();
}

void ConnectionWatch::CutThoseWithoutRequest() {
  std::lock_guard lock(mutex_);
  for (Entry* e : open_) {
    if (!e->cut_ && e->phase_ == Entry::Phase::kHeader) {
      Cut(*e, "the server is stopping");
    }
  }
}

void ConnectionWatch::WaitUntilNoneOpen() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return open_.empty(); });
}

std::size_t ConnectionWatch::open_count() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

void ConnectionWatch::CheckNow() {
  std::lock_guard lock(mutex_);
  Check();
}

// Called with the lock held: Closed cannot free an entry while it is looked at here.
void ConnectionWatch::Check() {
  const auto now = clock_.Now();
  const auto window_bytes = static_cast<std::uint64_t>(static_cast<double>(limits_.min_body_rate) *
                                                       Seconds(limits_.rate_window));
  for (Entry* e : open_) {
    // A cut entry remains here until Closed; skipping it avoids a second shutdown and log line.
    if (e->cut_) {
      continue;
    }
    using Phase = Entry::Phase;
    if (e->over_limit_ && now - e->opened_ >= kBusyLinger) {
      Cut(*e, "the server was busy (answered 503)");
    } else if (e->phase_ == Phase::kHeader && now - e->since_ > limits_.header_timeout) {
      // Tested before the rate window: every BodyReading restarts that window, so only the total
      // bounds a body that pauses often.
      Cut(*e, "the header section did not arrive in time");
    } else if (e->phase_ == Phase::kBody && BodyTime(*e, now) > e->body_allowed_) {
      Cut(*e, "the body did not arrive within the time its length allows");
    } else if (e->phase_ == Phase::kBody && now - e->since_ >= limits_.rate_window) {
      const std::uint64_t got = e->received_.load(std::memory_order_relaxed);
      if (got - e->window_start_bytes_ < window_bytes) {
        Cut(*e, "the body arrived too slowly");
      } else {
        e->since_ = now;
        e->window_start_bytes_ = got;
      }
    } else if (e->phase_ == Phase::kSending && now - e->since_ > limits_.send_timeout) {
      Cut(*e, "the client did not read the answer");
    }
  }
}

std::size_t ConnectionWatch::SlotsHeldFrom(const std::string& address) const {
  std::size_t n = 0;
  for (const Entry* e : open_) {
    n += HoldsSlot(*e) && e->address_ == address ? 1 : 0;
  }
  return n;
}

Clock::Duration ConnectionWatch::BodyTime(const Entry& e, Clock::TimePoint now) {
  // With 3 s used earlier and 2 s into the current stretch this gives 5 s; while resting it gives
  // 3 s.
  return e.body_used_ + (e.phase_ == Entry::Phase::kBody ? now - e.body_since_ : Clock::Duration{});
}

double ConnectionWatch::BodyRate(const Entry& e, Clock::TimePoint now) {
  // The floor of a millisecond keeps a body that has only just begun from dividing by zero.
  const double seconds = std::max(Seconds(BodyTime(e, now)), 0.001);
  return static_cast<double>(e.received_.load(std::memory_order_relaxed)) / seconds;
}

ConnectionWatch::Entry* ConnectionWatch::Slowest(const std::string& newcomer,
                                                 Clock::TimePoint now) const {
  // The keys are views into the entries' addresses and `newcomer`; they stay valid because the
  // caller's lock keeps entries from being freed.
  std::unordered_map<std::string_view, std::size_t> held;
  for (const Entry* e : open_) {
    held[e->address_] += HoldsSlot(*e) ? 1 : 0;
  }
  const std::size_t newcomers = held[newcomer];
  const double droppable =
      static_cast<double>(kDroppableRateFactor * std::max<std::uint64_t>(limits_.min_body_rate, 1));
  // The best so far: the most slots held by its address, then a header section before a
  // body, the oldest header section, the slowest body.
  Entry* best = nullptr;
  std::size_t best_held = 0;
  double best_rate = 0;
  for (Entry* e : open_) {
    const std::size_t its = held[e->address_];
    // Strictly more is needed: a newcomer whose address holds 3 slots can displace only one from
    // an address holding 4 or more.
    if (!HoldsSlot(*e) || its <= newcomers) {
      continue;
    }
    const bool header = e->phase_ == Entry::Phase::kHeader;
    const bool young = now - e->opened_ < kYoungest;
    double rate = 0;
    if (header) {
      if (young && its <= kProtectedShare) {
        continue;
      }
    } else if (e->phase_ == Entry::Phase::kBody && BodyTime(*e, now) >= kYoungest) {
      rate = BodyRate(*e, now);
      if (rate >= droppable) {
        continue;
      }
    } else {
      continue;
    }
    const bool best_header = best && best->phase_ == Entry::Phase::kHeader;
    const bool better = !best || its > best_held ||
                        (its == best_held && (header != best_header ? header
                                              : header              ? e->opened_ < best->opened_
                                                                    : rate < best_rate));
    if (better) {
      best = e;
      best_held = its;
      best_rate = rate;
    }
  }
  return best;
}

// Needs the lock held. The log runs under it too, so a log function must not call back into this
// watch, or it would deadlock.
void ConnectionWatch::Cut(Entry& e, const std::string& why) {
  e.cut_ = true;
  if (e.fd_ >= 0) {
    ::shutdown(e.fd_, SHUT_RDWR);
  }
  if (log_) {
    log_("connection from " + e.address_ + " closed: " + why);
  }
}

}  // namespace kelvo::http

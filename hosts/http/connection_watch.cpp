#include "http/connection_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvo::http {

namespace {

// How often the deadlines are checked: a small share of the shortest one a test uses.
constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

ConnectionWatch::ConnectionWatch(const ServeLimits& limits, Log log, const Clock& clock)
    : limits_(limits), log_(std::move(log)), clock_(clock) {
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
  thread_.join();
  for (Entry* e : open_) {
    if (e->fd_ >= 0) {
      ::close(e->fd_);
    }
    delete e;
  }
}

ConnectionWatch::Entry* ConnectionWatch::Opened(int fd) {
  auto* e = new Entry;
  // A socket of our own on the connection: the server may close its descriptor (and the
  // number be reused) before it reports the close, and a cut must never reach another
  // connection.
  e->fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  e->since_ = clock_.Now();
  std::lock_guard lock(mutex_);
  e->over_limit_ = open_.size() >= limits_.connections;
  open_.insert(e);
  return e;
}

void ConnectionWatch::Closed(Entry* entry) {
  {
    std::lock_guard lock(mutex_);
    open_.erase(entry);
  }
  if (entry->fd_ >= 0) {
    ::close(entry->fd_);
  }
  delete entry;
  changed_.notify_all();
}

void ConnectionWatch::HeaderDone(Entry* entry) { Resting(entry); }

void ConnectionWatch::BodyReading(Entry* entry) {
  std::lock_guard lock(mutex_);
  entry->phase_ = Entry::Phase::kBody;
  entry->since_ = clock_.Now();
  entry->window_start_bytes_ = entry->received_.load(std::memory_order_relaxed);
}

void ConnectionWatch::Resting(Entry* entry) {
  std::lock_guard lock(mutex_);
  entry->phase_ = Entry::Phase::kResting;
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
  const auto window_bytes =
      static_cast<std::uint64_t>(static_cast<double>(limits_.min_body_rate) *
                                 std::chrono::duration<double>(limits_.rate_window).count());
  for (Entry* e : open_) {
    if (e->cut_) {
      continue;
    }
    if (e->phase_ == Entry::Phase::kHeader && now - e->since_ > limits_.header_timeout) {
      Cut(*e, "the header section did not arrive in time");
    } else if (e->phase_ == Entry::Phase::kBody && now - e->since_ >= limits_.rate_window) {
      const std::uint64_t got = e->received_.load(std::memory_order_relaxed);
      if (got - e->window_start_bytes_ < window_bytes) {
        Cut(*e, "the body arrived too slowly");
      } else {
        e->since_ = now;
        e->window_start_bytes_ = got;
      }
    }
  }
}

void ConnectionWatch::Cut(Entry& e, const char* why) {
  e.cut_ = true;
  if (e.fd_ >= 0) {
    ::shutdown(e.fd_, SHUT_RDWR);
  }
  if (log_) {
    log_(std::string("connection closed: ") + why);
  }
}

}  // namespace kelvo::http

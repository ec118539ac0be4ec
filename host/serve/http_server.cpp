#include "http_server.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace zq::serve {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is stopping.
constexpr std::chrono::milliseconds kStopCheck{50};

// A thread for each connection, up to `most` at once; the threads stay for the next
// connections. cpp-httplib's own pool has a few threads, which as many idle clients fill.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(int most) : most_(std::max(1, most)) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(fn));
    if (idle_ == 0 && static_cast<int>(threads_.size()) < most_)
      threads_.emplace_back([this] { work(); });
    else
      ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto &t : threads_) t.join();  // no connection is taken any more: threads_ stays as it is
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;
      auto fn = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  const int most_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stopping_ = false;
};

std::string numericName(const sockaddr_storage &addr, socklen_t len, int &port) {
  char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr *>(&addr), len, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  port = std::atoi(service);
  return host;
}

// A connection's bytes, read through a buffer. Each request gets a deadline from its
// first byte and a cap on its bytes; a read past either fails, and cpp-httplib drops the
// connection then. Every wait ends when the server stops.
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(socket_t sock, const ConnectionLimits &limits, const std::atomic<socket_t> &listening,
                std::chrono::seconds writeTimeout)
      : sock_(sock), limits_(limits), listening_(listening), writeTimeout_(writeTimeout) {}

  // Waits, up to the idle time, for the next request's first byte; then starts its clock.
  bool nextRequest() {
    if (closeAfterReply_ || cut_ || !waitFor(POLLIN, Clock::now() + limits_.idle)) return false;
    deadline_ = Clock::now() + limits_.request;
    bytes_ = 0;
    return true;
  }
  void closeAfterReply() { closeAfterReply_ = true; }
  // A request was not read to its end: its time or its bytes ran out, or its handler
  // stopped reading.
  bool leftUnread() const { return closeAfterReply_ || cut_; }

  // Before the connection is closed with bytes of the client's still coming: the reply
  // is sent, and what follows is read and dropped for a moment, so that the closing does
  // not reset the connection and take the reply with it before the client reads it.
  void linger() {
    shutdown(sock_, SHUT_WR);
    const auto until = Clock::now() + std::chrono::seconds(1);
    std::size_t dropped = 0;
    while (dropped < limits_.requestBytes * 4 && waitFor(POLLIN, until)) {
      const ssize_t got = recv(sock_, buffer_, sizeof buffer_, 0);
      if (got <= 0) break;
      dropped += static_cast<std::size_t>(got);
    }
  }

  bool is_readable() const override { return begin_ < end_ || waitFor(POLLIN, deadline_); }
  bool is_writable() const override { return waitFor(POLLOUT, Clock::now() + writeTimeout_); }

  ssize_t read(char *ptr, size_t size) override {
    if (begin_ == end_) {
      if (bytes_ >= limits_.requestBytes || !waitFor(POLLIN, deadline_)) {
        cut_ = true;
        return -1;
      }
      const ssize_t got = recv(sock_, buffer_, sizeof buffer_, 0);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
      bytes_ += end_;
    }
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char *ptr, size_t size) override {
    if (!is_writable()) return -1;
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string &ip, int &port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(sock_, reinterpret_cast<sockaddr *>(&addr), &len) == 0) ip = numericName(addr, len, port);
  }
  void get_local_ip_and_port(std::string &ip, int &port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock_, reinterpret_cast<sockaddr *>(&addr), &len) == 0) ip = numericName(addr, len, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Buffered bytes count as ready to read. A read ends when the server stops; a reply
  // being written goes on (it may be the one that tells the client the server stopped).
  bool waitFor(short events, Clock::time_point until) const {
    if (events == POLLIN && begin_ < end_) return true;
    for (;;) {
      if (events == POLLIN && listening_ == INVALID_SOCKET) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{sock_, events, 0};
      const int ready = poll(&p, 1, static_cast<int>(std::min(left, kStopCheck).count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  socket_t sock_;
  const ConnectionLimits &limits_;
  const std::atomic<socket_t> &listening_;
  std::chrono::seconds writeTimeout_;
  Clock::time_point deadline_ = Clock::now();
  std::size_t bytes_ = 0;
  char buffer_[4096];
  std::size_t begin_ = 0, end_ = 0;
  bool closeAfterReply_ = false;
  bool cut_ = false;
};

thread_local BoundedStream *currentStream = nullptr;

void refuseBusy(socket_t sock) {
  static const std::string body = R"({"error":"too many connections from this address: close some and try again"})";
  const std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  pollfd p{sock, POLLOUT, 0};
  if (poll(&p, 1, 1000) > 0) (void)send(sock, reply.data(), reply.size(), MSG_NOSIGNAL);  // gone: nothing to tell
}

}  // namespace

void closeConnectionAfterReply() {
  if (currentStream) currentStream->closeAfterReply();
}

BoundedServer::BoundedServer(ConnectionLimits limits) : limits_(limits) {
  // cpp-httplib takes the queue it is given and deletes it when it stops listening.
  new_task_queue = [this] { return new ConnectionThreads(limits_.total); };
}

void BoundedServer::widenBacklog() {
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, 128);
}

std::string BoundedServer::admit(socket_t sock) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int port = 0;
  std::string client = getpeername(sock, reinterpret_cast<sockaddr *>(&addr), &len) == 0 ? numericName(addr, len, port)
                                                                                         : std::string("?");
  std::lock_guard lock(mutex_);
  int &open = open_[client];
  if (open >= limits_.perClient) return {};
  ++open;
  return client;
}

void BoundedServer::release(const std::string &client) {
  std::lock_guard lock(mutex_);
  if (--open_[client] <= 0) open_.erase(client);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (const std::string client = admit(sock); client.empty()) {
    refuseBusy(sock);
  } else {
    BoundedStream stream(sock, limits_, svr_sock_, std::chrono::seconds(write_timeout_sec_));
    currentStream = &stream;
    for (std::size_t left = keep_alive_max_count_; left > 0 && stream.nextRequest(); --left) {
      bool closed = false;
      served = process_request(stream, left == 1, closed, nullptr);
      if (!served || closed) break;
    }
    if (stream.leftUnread()) stream.linger();
    currentStream = nullptr;
    release(client);
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return served;
}

}  // namespace zq::serve

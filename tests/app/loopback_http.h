// A tiny HTTP server on 127.0.0.1 (a free port) for the update check's tests: it answers every request
// with one status and body, or reads the request and never answers.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

// Serves requests one at a time on a single background thread: it accepts a connection, reads the
// request head, then sends the prepared reply and closes, or keeps the socket open in silence.
// Tests change the reply from their own thread through answer() and stayQuiet(). The mutex guards
// the reply and the last request line, while the stop flag and the request count are atomic. The
// destructor joins the thread before it closes the listener or the silent sockets, because serve()
// still uses them until then.
class LoopbackHttp {
public:
  LoopbackHttp() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // On failure port_ stays 0 and no thread starts. On success the socket already listens when
    // the thread starts, so an early client waits in the queue.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttp() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : quietConnections_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/velmora_version.txt") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void answer(int status, const std::string& body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = body;
    quiet_ = false;
  }
  // Takes the request and keeps the connection open without a word: the client's time-out must end it.
  void stayQuiet() {
    std::lock_guard lock(mutex_);
    quiet_ = true;
  }
  int requests() const { return requests_; }
  std::string lastRequestLine() const {
    std::lock_guard lock(mutex_);
    return lastRequestLine_;
  }

private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 20 ms limit brings the loop back to stop_, so the destructor's join does not wait for
      // another client.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      const std::string request = readHead(fd);
      std::string reply;
      {
        std::lock_guard lock(mutex_);
        lastRequestLine_ = request.substr(0, request.find("\r\n"));
        if (quiet_) {
          quietConnections_.push_back(fd);
          ++requests_;
          continue;
        }
        // Status and body are read under one lock, so they come from the same answer() call.
        // Sending happens after the unlock.
        reply = "HTTP/1.1 " + std::to_string(status_) +
                " Status\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body_.size()) +
                "\r\nConnection: close\r\n\r\n" + body_;
      }
      ++requests_;
      // send() may take only part of the reply. MSG_NOSIGNAL turns a client that hung up into an
      // error return instead of a SIGPIPE.
      for (size_t sent = 0; sent < reply.size();) {
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }
  std::string readHead(int fd) {
    std::string head;
    char buf[1024];
    // The blank line may arrive split over two reads, so the whole head is searched each time.
    while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, size_t(n));
    }
    return head;
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  bool quiet_ = false;
  std::string lastRequestLine_;
  std::vector<int> quietConnections_;  // the serving thread's own; closed after it has stopped
  std::thread thread_;
};

}  // namespace apptest

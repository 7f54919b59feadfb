#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vobisk::test {

// ser2net (Debian's package) serving a terminal of the test's on 127.0.0.1, at a free TCP port:
// with the RFC 2217 accepter the client sets the line, with a raw TCP accepter ser2net's own
// configuration does (57600 8N1). Started for the test and stopped with it.
class Ser2net {
 public:
  enum class Accepter { kRfc2217, kRawTcp };

  explicit Ser2net(const std::string& terminal, Accepter accepter = Accepter::kRfc2217);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Whether it listens.
  bool listening() const { return listening_; }
  // What a user types: rfc2217://127.0.0.1:PORT or socket://127.0.0.1:PORT.
  const std::string& port_text() const { return port_text_; }
  int tcp_port() const { return tcp_port_; }
  // Ends it at once: its connections drop.
  void Kill();
  std::string Log() const;

 private:
  TempDir dir_;
  int tcp_port_ = 0;
  std::string port_text_;
  std::unique_ptr<ChildProgram> program_;
  bool listening_ = false;
};

// A free TCP port on 127.0.0.1, for a moment.
int FreeTcpPort();
// Whether something listens on 127.0.0.1 at the TCP port (read from /proc/net/tcp, without
// connecting).
bool ListensAt(int tcp_port);

}  // namespace vobisk::test

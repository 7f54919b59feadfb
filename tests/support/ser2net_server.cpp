/*
 * Starts ser2net as a child on a free loopback port with a generated configuration, then waits
 * until its socket listens, checked in the socket table rather than by connecting. Kill and the
 * destructor end it with SIGKILL.
 */
#include "tests/support/ser2net_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace vobisk::test {

using namespace std::chrono_literals;

int FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // Port 0 asks the kernel for a free port, and 0 is returned when binding fails; the socket is
  // then closed, so nothing keeps the port reserved.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

bool ListensAt(int tcp_port) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", tcp_port);
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // Only a row in the listening state counts, not a connection that happens to use that local
    // port.
    if (fields >> slot >> local >> remote >> state && local == wanted && state == "0A") return true;
  }
  return false;
}

Ser2net::Ser2net(const std::string& terminal, Accepter accepter) {
  tcp_port_ = FreeTcpPort();
  const bool rfc2217 = accepter == Accepter::kRfc2217;
  port_text_ = std::string(rfc2217 ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(tcp_port_);
  // No modem-line options for a pseudo-terminal: ser2net's open fails with them.
  const std::filesystem::path config = dir_.Write(
      "ser2net.yaml",
      "%YAML 1.1\n---\nconnection: &port\n    accepter: " + std::string(rfc2217 ? "telnet(rfc2217),tcp" : "tcp") +
          ",127.0.0.1," + std::to_string(tcp_port_) +
          "\n    enable: on\n    options:\n      kickolduser: true\n      chardelay: false\n    connector: serialdev," +
          terminal + ",57600n81,local,nobreak\n");
  program_ = std::make_unique<ChildProgram>(
      std::vector<std::string>{VOBISK_SER2NET_PROGRAM, "-n", "-u", "-c", config.string()},
      ChildProgram::Options{.stdout_file = dir_ / "ser2net.log", .stderr_file = dir_ / "ser2net.err"});
  // Up to 500 checks 10 ms apart, about 5 s in all, stopping early if ser2net has exited.
  for (int i = 0; i < 500 && !listening_ && program_->running(); ++i) {
    listening_ = ListensAt(tcp_port_);
    if (!listening_) std::this_thread::sleep_for(10ms);
  }
}

Ser2net::~Ser2net() { Kill(); }

void Ser2net::Kill() {
  // Stop sends the signal and then waits; the reset leaves program_ empty, so a second Kill does
  // nothing.
  if (program_) program_->Stop(SIGKILL);
  program_.reset();
  listening_ = false;
}

std::string Ser2net::Log() const {
  std::ifstream err(dir_ / "ser2net.err");
  return {std::istreambuf_iterator<char>(err), {}};
}

}  // namespace vobisk::test

// station_rig: a station's bench for the page's browser test. Under umockdev-wrapper it runs
// vobisk-flash (the arguments after "--") against USB serial adapters that umockdev's testbed
// plugs and pulls, each with a simulated board behind it. Commands on standard input, one a line:
//
//   start                      starts the program; says "url URL" once its page is served
//   stop                       SIGTERM; says "stopped EXIT_CODE"
//   plug N SERIAL MODE         plugs adapter N (ttyUSBN) with the USB serial SERIAL (the rest of the
//                              line but MODE) and a board that is good, rejecting or silent
//   pull N                     pulls adapter N
//
// and the program's JSON events on its standard output, "event JSON" a line, as they come.
#include <signal.h>
#include <umockdev.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/device.h"
#include "tests/support/child_process.h"

namespace {

using namespace std::chrono_literals;

std::mutex said_mutex;
void Say(const std::string& line) {
  const std::lock_guard lock(said_mutex);
  std::cout << line << std::endl;
}

std::string TtyPath(int n) {
  return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(n + 2) + "/1-" + std::to_string(n + 2) +
         ":1.0/ttyUSB" + std::to_string(n) + "/tty/ttyUSB" + std::to_string(n);
}

// An FTDI adapter in socket N+2 of the first USB bus, as umockdev-record would describe it.
std::string Adapter(int n, const std::string& serial) {
  const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(n + 2);
  const std::string interface = usb + "/1-" + std::to_string(n + 2) + ":1.0";
  const std::string tty = "ttyUSB" + std::to_string(n);
  return "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" +
         "A: idVendor=0403\nA: idProduct=6001\nA: serial=" + serial +
         "\nA: manufacturer=FTDI\nA: product=FT232R USB UART\n\n" + "P: " + interface +
         "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n" + "P: " + interface + "/" + tty + "/tty/" + tty +
         "\nN: " + tty + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + tty +
         "\nE: ID_BUS=usb\nE: ID_VENDOR_ID=0403\nE: ID_MODEL_ID=6001\nE: ID_VENDOR=FTDI\nE: "
         "ID_MODEL=FT232R_USB_UART\n" +
         "E: ID_SERIAL_SHORT=" + serial + "\nE: ID_PATH=pci-0000:00:14.0-usb-0:" + std::to_string(n + 2) +
         ":1.0\nA: dev=188:" + std::to_string(n) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> program;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) != "--") program.emplace_back(argv[i]);
  UMockdevTestbed* testbed = umockdev_testbed_new();
  if (!umockdev_in_mock_environment() || program.empty()) {
    std::cerr << "station_rig: run under umockdev-wrapper, with the program after --\n";
    return 2;
  }
  std::unique_ptr<vobisk::test::ChildProgram> station;
  std::thread relay;
  std::map<int, std::unique_ptr<vobisk::sim::SimDevice>> boards;

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "start") {
      if (relay.joinable()) relay.join();
      station = std::make_unique<vobisk::test::ChildProgram>(
          program, vobisk::test::ChildProgram::Options{.environment = {"VOBISK_COM_DIR="}});
      relay = std::thread([&station] {
        for (std::string event = station->ReadLine(600s); !event.empty(); event = station->ReadLine(600s)) {
          if (event.find("\"event\":\"page\"") != std::string::npos) {
            const std::size_t at = event.find("http://");
            Say("url " + event.substr(at, event.find('"', at) - at));
          }
          Say("event " + event);
        }
      });
    } else if (command == "stop") {
      station->Signal(SIGTERM);
      const int code = station->Wait(10s);
      if (relay.joinable()) relay.join();
      Say("stopped " + std::to_string(code));
    } else if (command == "plug") {
      int n = 0;
      words >> n;
      std::string rest;
      std::getline(words, rest);
      const std::size_t last_space = rest.rfind(' ');
      const std::string mode = rest.substr(last_space + 1);
      const std::string serial = rest.substr(1, last_space - 1);
      GError* error = nullptr;
      if (!umockdev_testbed_add_from_string(testbed, Adapter(n, serial).c_str(), &error)) {
        Say(std::string("error ") + (error ? error->message : "cannot add the adapter"));
        continue;
      }
      vobisk::sim::SimOptions options;
      options.start_in_bootloader = true;
      options.reject_all = mode == "rejecting";
      if (mode == "silent") options.silent_after = 0;
      auto board = std::make_unique<vobisk::sim::SimDevice>(options);
      const std::string dev = "/dev/ttyUSB" + std::to_string(n);
      if (!board->StartOn(umockdev_testbed_get_dev_fd(testbed, dev.c_str()))) {
        Say("error " + board->Error());
        continue;
      }
      boards[n] = std::move(board);
      Say("plugged " + std::to_string(n));
    } else if (command == "pull") {
      int n = 0;
      words >> n;
      umockdev_testbed_uevent(testbed, TtyPath(n).c_str(), "remove");
      umockdev_testbed_remove_device(testbed, TtyPath(n).c_str());
      boards.erase(n);
      Say("pulled " + std::to_string(n));
    }
  }
  if (station && station->running()) station->Stop(SIGTERM);
  if (relay.joinable()) relay.join();
  boards.clear();
  g_object_unref(testbed);
  return 0;
}

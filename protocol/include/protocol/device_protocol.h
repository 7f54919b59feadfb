#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// What the device understands on its serial line, and the times the host keeps with it. Shared
// by the upload, the bootloader entry, the port probes and the simulated device.
namespace vobisk::protocol {

// Running firmware: three commands at 19200 baud switch it to its bootloader. The two zero bytes
// that end the second and the third go on the line. A pause follows the first and the second.
inline constexpr std::uint32_t kEntryBaud = 19200;
inline constexpr std::array<std::uint8_t, 1> kEntryStep1 = {0x0D};
inline constexpr std::array<std::uint8_t, 10> kEntryStep2 = {'c', 'o', 'm', 'm', 'a', 'n', 'd', 0x0D, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 9> kEntryStep3 = {'u', 'p', 'd', 'a', 't', 'e', 0x0D, 0x00, 0x00};
inline constexpr std::uint32_t kEntryPauseMs = 150;
// From the end of the entry to the upload: the bootloader needs this long to start.
inline constexpr std::chrono::milliseconds kBootloaderStartDelay{1000};

// Bootloader: packets of a 2-byte big-endian payload length and the payload, at 57600 baud; the
// device answers each with one byte, kAcknowledge for accepted, anything else for rejected. A
// packet is sent at most kSendsPerPacket times in a row.
inline constexpr std::uint32_t kUploadBaud = 57600;
inline constexpr std::uint8_t kAcknowledge = 0x11;
inline constexpr std::size_t kPacketHeaderBytes = 2;
inline constexpr int kSendsPerPacket = 4;

// Both rates frame every byte as 8N1: a start bit, 8 data bits, a stop bit.
inline constexpr std::uint32_t kBitsPerByte = 10;

// The port's time-out T in milliseconds for each use (a one-byte read gives up after T*1+T ms):
// opening (the entry, the upload and every probe use it), draining before a packet (2 ms of
// silence ends the drain), waiting for an answer (8 s).
inline constexpr std::uint32_t kOpenTimeoutMs = 2000;
inline constexpr std::uint32_t kDrainTimeoutMs = 1;
inline constexpr std::uint32_t kReplyTimeoutMs = 4000;
// Ports are probed (listed) at the upload's rate.
inline constexpr std::uint32_t kProbeBaud = kUploadBaud;

}  // namespace vobisk::protocol

/*
 * Spots the bootloader entry as the three entry steps joined end to end. It matches them against a
 * sliding window of the most recent good bytes.
 */
#include "sim/entry_matcher.h"

#include <algorithm>
#include <array>

#include "protocol/device_protocol.h"

namespace vobisk::sim {

namespace {

constexpr std::size_t kEntryBytes =
    protocol::kEntryStep1.size() + protocol::kEntryStep2.size() + protocol::kEntryStep3.size();

constexpr std::array<std::uint8_t, kEntryBytes> EntrySequence() {
  std::array<std::uint8_t, kEntryBytes> all{};
  auto out = std::copy(protocol::kEntryStep1.begin(), protocol::kEntryStep1.end(), all.begin());
  out = std::copy(protocol::kEntryStep2.begin(), protocol::kEntryStep2.end(), out);
  std::copy(protocol::kEntryStep3.begin(), protocol::kEntryStep3.end(), out);
  return all;
}

constexpr std::array<std::uint8_t, kEntryBytes> kEntrySequence = EntrySequence();

}  // namespace

bool EntryMatcher::Feed(std::uint8_t byte) {
  window_.push_back(byte);
  if (window_.size() > kEntryBytes) window_.pop_front();
  // Once the window is full it is compared with the sequence at every byte, so the entry is found
  // after any number of leading bytes; clearing the window on a match means the next entry needs
  // all its bytes again.
  if (window_.size() < kEntryBytes || !std::equal(window_.begin(), window_.end(), kEntrySequence.begin())) return false;
  window_.clear();
  return true;
}

}  // namespace vobisk::sim

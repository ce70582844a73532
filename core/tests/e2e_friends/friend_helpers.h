#pragma once
// What the friends tests need besides the shared loopback engine: ticket ids, candidates, byes
// and the process's threads.

#include <cstdint>
#include <string>
#include <vector>

#include "friends/msg.h"
#include "lib/address.h"

namespace raze::e2e {

// A ticket id from one byte.
TicketId ticket(uint8_t n);
// The candidate text that names `peer` as a host candidate.
std::string cand_of(const Address& peer);

// The byes among `messages`.
int count_byes(const std::vector<std::vector<uint8_t>>& messages);

// Names of this process's threads.
std::vector<std::string> thread_names();
int count_threads(const std::string& name);

}  // namespace raze::e2e

// The friend-sharing readers: STUN answers, candidate text, friend-control messages and the
// STUN server list.

#include <string>
#include <variant>

#include "entries.h"
#include "friends/msg.h"
#include "stun/cand.h"
#include "stun/message.h"
#include "stun/servers.h"

namespace raze::fuzz {

bool stun_message(Input in) {
  const auto answer = stun::parse(in);
  if (!answer) return true;
  if (in.size() < stun::kHeader) fail("stun::parse accepted a datagram shorter than its header");
  if (!answer->address.valid()) fail("stun::parse gave an invalid mapped address");
  if (!std::equal(answer->id.begin(), answer->id.end(), in.begin() + 8)) {
    fail("stun::parse transaction id differs from bytes 8-19");
  }
  return true;
}

bool cands(Input in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto first = parse_cands(text);
  if (first.size() > kMaxCands) fail("parse_cands kept more than the limit");
  // The text form reads back as the same list.
  if (parse_cands(cands_text(first)) != first) fail("parse_cands(cands_text(x)) != x");
  return true;
}

bool guest_msg(Input in) {
  const auto msg = parse_friend_msg(in);
  if (!msg) return true;
  if (const auto* t = std::get_if<friend_msg::Ticket>(&*msg)) {
    if (t->lifetime_s > kMaxTicketSeconds) fail("ticket lifetime above its cap");
    if (t->cands.size() > kMaxCands) fail("ticket with more candidates than the limit");
    // Written again as the sharer's headset writes it, a ticket reads back the same.
    const std::string cands = cands_text(t->cands);
    const auto again = ticket_message(t->id, t->key, t->lifetime_s, t->kbps_cap, cands, t->name);
    const auto back = parse_friend_msg(std::span(again).subspan(1));
    const auto* u = back ? std::get_if<friend_msg::Ticket>(&*back) : nullptr;
    if (u == nullptr || u->id != t->id || u->key != t->key || u->lifetime_s != t->lifetime_s ||
        u->kbps_cap != t->kbps_cap || u->cands != t->cands || u->name != t->name) {
      fail("a ticket written again does not read back the same");
    }
  }
  return true;
}

bool stun_servers(Input in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto first = stun::parse_servers(text);
  if (first.size() > stun::kMaxServers) fail("parse_servers kept more than the limit");
  std::string again;
  for (const auto& s : first) {
    if (s.host.empty() || s.port == 0) fail("parse_servers kept an empty host or port 0");
    if (s.host.find_first_of(" \t[],") != std::string::npos) {
      fail("parse_servers kept a host with a blank, a bracket or a comma");
    }
    if (!again.empty()) again += ',';
    const bool v6 = s.host.find(':') != std::string::npos;
    again += (v6 ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port);
  }
  // The list written again reads back the same.
  if (stun::parse_servers(again) != first) fail("parse_servers of the list written again differs");
  return true;
}

}  // namespace raze::fuzz

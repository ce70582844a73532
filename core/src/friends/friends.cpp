// Friend sharing: tickets from the sharer, the ends of friends, telling the application, and
// the periodic maintenance. The hello and datagram paths are in friends_handshake.cpp, plan
// and state in friends_state.cpp, frame sending in friends_send.cpp.
//
// The receive thread runs friend-control messages and maintenance; C-interface threads may
// end friends at any time. Locks are taken one at a time; sends happen with none held.

#include "friends/friends.h"

#include <algorithm>
#include <set>
#include <thread>

#include "friends/sharer.h"
#include "session/log.h"

namespace raze {
namespace {

constexpr Micros kFriendSilence = 10 * kSeconds;
constexpr Micros kRegatherAfter = 60 * kSeconds;
constexpr uint8_t kPunchProbe = 0x03;
constexpr const char* kAnotherHeadset = "another headset took the PC";

}  // namespace

void Friends::on_control(const std::string& sharer, std::span<const uint8_t> m) {
  // Skips the leading type byte, so `m` must not be empty: subspan(1) needs at least one byte.
  const auto msg = parse_friend_msg(m.subspan(1));
  if (!msg) return;
  if (const auto* t = std::get_if<friend_msg::Ticket>(&*msg)) {
    on_ticket(*t, sharer, now_us());
  } else if (const auto* r = std::get_if<friend_msg::Revoke>(&*msg)) {
    drop(r->id, true, "revoked");
    {
      std::lock_guard lock(tickets_mutex_);
      tickets_.erase(r->id);
    }
    punches_->cancel(r->id);
    // Needed even after drop(), which sends no state when nobody watched and otherwise sends it
    // before the ticket is erased.
    send_state(true);
  } else {
    end("ended by the sharer");
  }
}

// With sharing off the ticket is ignored, yet the sharer still gets a state message.
void Friends::on_ticket(const friend_msg::Ticket& t, const std::string& sharer, Micros now) {
  if (enabled()) {
    end_other_sharers(sharer);
    // The same ticket for another friend: whoever watched on it has lost it.
    bool key_changed = false;
    {
      std::lock_guard lock(tickets_mutex_);
      const Grant* old = tickets_.find(t.id);
      key_changed = old && old->key != t.key;
    }
    // Called with the ticket lock released, because drop() takes that same non-recursive mutex. It
    // also runs before `watching` is worked out, so a replaced key starts from a new grant.
    if (key_changed) drop(t.id, true, "revoked");

    // A ticket sent again for a friend who already watches keeps showing it as watching.
    bool watching = false;
    {
      std::shared_lock lock(sessions_mutex_);
      watching = std::any_of(sessions_.begin(), sessions_.end(),
                             [&](const auto& g) { return g->ticket == t.id; });
    }
    bool stored = false;
    {
      std::lock_guard lock(tickets_mutex_);
      tickets_.purge(now);
      Grant grant;
      grant.cands = t.cands;
      grant.name = t.name;
      grant.key = t.key;
      grant.expires = ticket_expiry(now, t.lifetime_s);
      grant.kbps_cap = t.kbps_cap;
      grant.sharer = sharer;
      // State and path carry over only if a session exists, the key is unchanged and the old grant
      // was Watching; otherwise the grant keeps its defaults.
      if (const Grant* old = tickets_.find(t.id);
          watching && old && old->key == t.key && old->state == GrantState::Watching) {
        grant.state = old->state;
        grant.path = old->path;
      }
      stored = tickets_.offer(t.id, std::move(grant));
    }
    if (stored) {
      punch(t.id, t.cands, now);
      bool stale;
      {
        std::lock_guard lock(cands_mutex_);
        // Stale when never gathered, when the clock reads earlier than the last gathering, or
        // after 60 s: gathered at 100 s, a ticket at 150 s reuses them and one at 160 s gathers
        // again.
        stale =
            !cands_gathered_ || now < *cands_gathered_ || now - *cands_gathered_ >= kRegatherAfter;
      }
      if (stale) gather_cands_soon();
    }
  }
  send_state(true);
}

// Sends probes from a worker thread, which asks the table for targets before each round and ends
// once it returns none or the host is stopping.
void Friends::punch(const TicketId& ticket, const std::vector<Cand>& cands, Micros now) {
  std::vector<Address> targets;
  for (const Cand& c : cands) {
    if (punch_target(c.address)) targets.push_back(c.address);
  }
  if (targets.empty() || !punches_->start(ticket, std::move(targets), now)) return;

  const bool started = host_.start_worker("link-punch", [this, ticket] {
    const uint8_t probe[] = {kPunchProbe};
    for (;;) {
      if (host_.stopping()) return punches_->abandon(ticket);
      const auto now_targets = punches_->next(ticket, now_us());
      if (!now_targets) return;
      for (const Address& a : *now_targets) host_.send_to(probe, a);
      std::this_thread::sleep_for(std::chrono::microseconds(PunchTable::kPunchEvery));
    }
  });
  // No worker will run to release the table's entry, so it is given up here.
  if (!started) punches_->abandon(ticket);
}

// Sessions leave the list under the lock, while `removed` keeps them alive for the byes sent after
// it is released. The grant is only marked Gone, not erased: after a timeout the friend can shake
// hands again on the same ticket. Callers that want the ticket gone erase it themselves.
void Friends::drop(const TicketId& ticket, bool bye, const std::string& reason) {
  std::vector<std::shared_ptr<FriendSession>> removed;
  {
    std::unique_lock lock(sessions_mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if ((*it)->ticket == ticket) {
        removed.push_back(std::move(*it));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (bye) {
    for (const auto& g : removed) host_.say_bye(g->link);
  }
  {
    std::lock_guard lock(tickets_mutex_);
    if (Grant* g = tickets_.find(ticket)) g->state = GrantState::Gone;
  }
  if (removed.empty()) return;
  log_line("guest " + removed.front()->name + " gone (" + reason + ")");
  tell_changed();
  send_state(true);
}

// Tickets are cleared before sessions are taken because this may run beside confirm(), which adds
// its session and then looks the ticket up again. Either confirm() finds no ticket and removes the
// session itself, or the session is already listed and is taken here.
void Friends::end(const std::string& reason) {
  bool existed = false;
  {
    std::lock_guard lock(tickets_mutex_);
    existed = !tickets_.empty();
    tickets_.clear();
  }
  {
    std::lock_guard lock(proving_mutex_);
    proving_.clear();
  }
  std::vector<std::shared_ptr<FriendSession>> taken;
  {
    std::unique_lock lock(sessions_mutex_);
    taken = std::move(sessions_);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    sessions_.clear();
  }
  existed = existed || !taken.empty();
  for (const auto& g : taken) host_.say_bye(g->link);
  punches_->cancel_all();
  {
    std::lock_guard lock(sharer_absent_mutex_);
    sharer_absent_.reset();
  }
  // A repeated call finds no tickets or friends and stays silent.
  if (!existed) return;
  log_line("guests ended (" + reason + ")");
  tell_changed();
  send_state(true);
}

void Friends::end_other_sharers(const std::string& sharer) {
  // Ids are copied out first, since drop() locks the ticket map and must not be called while
  // iterating it.
  std::vector<TicketId> others;
  {
    std::lock_guard lock(tickets_mutex_);
    for (const auto& [id, g] : tickets_.all()) {
      if (g.sharer != sharer) others.push_back(id);
    }
  }
  if (others.empty()) return;
  for (const TicketId& id : others) {
    drop(id, true, kAnotherHeadset);
    {
      std::lock_guard lock(tickets_mutex_);
      // The lock was released in between, so the grant is looked up and its sharer checked again
      // before erasing.
      if (const Grant* g = tickets_.find(id); g && g->sharer != sharer) tickets_.erase(id);
    }
    punches_->cancel(id);
  }
  send_state(true);
}

void Friends::tell_changed() {
  std::vector<std::string> names = labels();
  {
    std::lock_guard lock(told_mutex_);
    // Compares counts, not names: a friend who reconnects on the same ticket replaces the old
    // session, and one friend before and after emits no event.
    if (names.size() == told_count_) return;
    told_count_ = names.size();
  }
  const auto count = static_cast<uint32_t>(names.size());
  host_.emit(event::FriendsChanged{std::move(names), count});
}

// Works in order: expired tickets, silent friends, then the sharer's presence. Each step acts on
// copies taken under a lock, because drop() and end() take those locks themselves.
void Friends::maintain(Micros now) {
  std::vector<TicketId> ran_out;
  std::set<std::string> sharers;
  bool tickets_exist;
  {
    std::lock_guard lock(tickets_mutex_);
    tickets_exist = !tickets_.empty();
    for (const auto& [id, g] : tickets_.all()) {
      if (expired(g, now)) ran_out.push_back(id);
      sharers.insert(g.sharer);
    }
  }
  const auto friends = sessions();
  if (!tickets_exist && friends.empty()) return;

  for (const TicketId& id : ran_out) {
    drop(id, true, "ticket ran out");
    {
      std::lock_guard lock(tickets_mutex_);
      if (const Grant* g = tickets_.find(id); g && expired(*g, now)) tickets_.erase(id);
    }
    punches_->cancel(id);
  }
  for (const auto& g : friends) {
    const Micros heard = g->link.last_heard();
    // The first test keeps the subtraction from going negative or wrapping if a datagram was heard
    // after `now`. Last heard at 5 s, a friend is kept at 15 s and dropped by the first pass after
    // that. No bye is sent.
    if (now > heard && now - heard > kFriendSilence) drop(g->ticket, false, "timeout");
  }

  const auto current = host_.session();
  {
    std::lock_guard lock(tickets_mutex_);
    // Read again because the expiry step above may have erased the last ticket.
    tickets_exist = !tickets_.empty();
  }
  const bool sharer_here = current && sharers.contains(current->key());
  // Tickets answer to the headset that gave them: another sharer's friends end at once.
  if (sharer_here) end_other_sharers(current->key());
  SharerCheck check;
  {
    std::lock_guard lock(sharer_absent_mutex_);
    check = check_sharer(tickets_exist, sharer_here, current != nullptr, sharer_absent_, now);
    // The start of the absence is carried from pass to pass. The lock must be released before
    // end(), which resets this same field under it.
    sharer_absent_ = check.absent_since;
  }
  if (check.outcome == SharerCheck::Outcome::EndOtherHeadset) {
    end(kAnotherHeadset);
  } else if (check.outcome == SharerCheck::Outcome::EndSharerLeft) {
    end("the sharer left");
  }
  send_state(false);
}

}  // namespace raze

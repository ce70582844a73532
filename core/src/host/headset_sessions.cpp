// Headset handshakes and the session slot.
//
// A hello (type 1) is answered with a handshake reply and parked in the proving table; the
// session becomes current when the first session message under its keys opens. One headset
// session at a time: a newly confirmed one replaces the old (three byes, "replaced").
// Locks: the proving table and the session slot are taken one at a time, except that the
// proving mutex is held while a proving entry's transport opens the confirming message, and
// the slot's lock is held while the event of its change is emitted.

#include <algorithm>

#include "crypto/handshake.h"
#include "crypto/primitives.h"
#include "host/host.h"
#include "lib/records.h"
#include "lib/utf8.h"
#include "session/log.h"

namespace raze {

void Host::on_hello(std::span<const uint8_t> d, const Address& from, Micros now) {
  if (d.size() < wire::kMinHello || d[1] != wire::kVersion) return;
  const uint32_t id = wire::u32(d.data() + 2);
  const auto request = d.subspan(wire::kPlainHeader);
  if (answer_retransmitted_hello(id, request, from, now)) return;
  if (auto current = session(); current && current->id() == id) return;
  {
    std::lock_guard lock(handshake_buckets_mutex_);
    if (!handshake_buckets_.take(from, now)) return;
  }
  if (!take_key_agreement(from, now)) return;

  HandshakeState hs = responder(keys_);
  std::vector<uint8_t> payload;
  // An unpaired key is turned away as soon as it is read, before the second key agreement;
  // a few a second go on to it, so that a real unpaired headset is proven and logged.
  bool refused = false;
  const auto admit = [&](const crypto::Key& k) {
    const std::string hex = to_hex(k);
    bool known;
    {
      std::shared_lock lock(paired_mutex_);
      known = is_paired(hex);
    }
    if (!known) {
      refused = true;
      return take_refusal_check(now);
    }
    return take_paired_agreement(hex, now);
  };
  if (!hs.read_message(request, payload, admit) || payload.size() > kHandshakePayload) return;
  const std::string hello = utf8::sanitize(
      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  const std::string key = to_hex(*hs.remote_static());
  if (refused) return log_refused(key, now);

  std::string info = ask_ ? ask_(hello) : std::string();
  info += friends_.info_suffix();

  std::vector<uint8_t> reply;
  const auto keys = write_hello_reply(hs, id, info, reply);
  if (!keys) return;
  auto fresh = std::make_shared<Session>(key, *keys, from, now, id);
  socket_.send_to(reply, from);

  std::lock_guard lock(proving_mutex_);
  make_room(proving_, kMaxProving, id);
  proving_[id] = Proving{{request.begin(), request.end()}, std::move(reply), hello, now, fresh};
}

bool Host::answer_retransmitted_hello(uint32_t id, std::span<const uint8_t> request,
                                      const Address& from, Micros now) {
  std::lock_guard lock(proving_mutex_);
  if (const auto it = proving_.find(id);
      it != proving_.end() && std::equal(request.begin(), request.end(), it->second.request.begin(),
                                         it->second.request.end())) {
    socket_.send_to(it->second.reply, from);
    return true;
  }
  std::erase_if(proving_, [now](const auto& e) { return now - e.second.made >= kProvingLife; });
  return false;
}

void Host::log_refused(const std::string& key, Micros now) {
  {
    std::lock_guard lock(refused_log_mutex_);
    if (const auto it = refused_log_.find(key);
        it != refused_log_.end() && now - it->second <= kRefusedLogEvery) {
      return;
    }
    if (refused_log_.size() >= kRefusedLogMax && !refused_log_.contains(key)) refused_log_.clear();
    refused_log_[key] = now;
  }
  log_line("refused headset " + key + " (not paired)");
}

void Host::on_session_message(std::span<const uint8_t> d, const Address& from, Micros now,
                              std::vector<uint8_t>& scratch) {
  const auto parts = wire::session_parts(d);
  if (!parts) return;
  const auto [id, nonce, sealed] = *parts;

  if (auto current = session(); current && current->id() == id) {
    if (current->transport().open(nonce, sealed, scratch)) deliver(current, from, now, scratch);
    return;
  }
  if (friends_.on_data(id, nonce, sealed, from, now, scratch)) return;
  confirm(id, nonce, sealed, from, now, scratch);
}

bool Host::confirm(uint32_t id, uint64_t nonce, std::span<const uint8_t> sealed,
                   const Address& from, Micros now, std::vector<uint8_t>& scratch) {
  Proving entry;
  {
    std::lock_guard lock(proving_mutex_);
    const auto it = proving_.find(id);
    if (it == proving_.end() || !it->second.session->transport().open(nonce, sealed, scratch)) {
      return false;
    }
    entry = std::move(it->second);
    proving_.erase(it);
  }
  auto streams = make_stream_set(HeadsetHello::read(entry.hello));
  std::shared_ptr<Session> previous;
  {
    // Held across the check and the install, so that a forget() of this key either comes
    // first (and the handshake is dropped here) or finds the session current and ends it.
    std::shared_lock paired_lock(paired_mutex_);
    if (!is_paired(entry.session->key())) return false;
    std::unique_lock lock(session_mutex_);
    previous = std::exchange(session_, entry.session);
    // Emitted under the slot's lock, as every change of the slot is, so that the events
    // reach the application in the order the slot changed.
    if (previous) emit(event::Disconnected{"replaced"});
    emit(event::Connected{entry.hello, entry.session->key(), from, streams});
  }
  streams_->feed(std::move(streams));  // before the session's first message is read
  if (previous) say_bye(*previous);
  trust_source(from, now);
  deliver(entry.session, from, now, scratch);
  return true;
}

void Host::deliver(const std::shared_ptr<Session>& session, const Address& from, Micros now,
                   std::span<const uint8_t> plaintext) {
  session->heard(from, now, wire::kSessionHeader + plaintext.size() + crypto::kTagSize);
  on_message(session, plaintext, now);
}

void Host::check_timeout(Micros now) {
  {
    std::unique_lock lock(session_mutex_);
    if (!session_ || now <= session_->last_heard() ||
        now - session_->last_heard() <= kSessionTimeout) {
      return;
    }
    session_.reset();
    emit(event::Disconnected{"timeout"});
  }
}

void Host::say_bye(Session& session) {
  const uint8_t bye[] = {wire::kBye};
  std::vector<uint8_t> out;
  for (int i = 0; i < kByeRepeats; ++i) send_inner(session, bye, out);
}

std::shared_ptr<Session> Host::session() const {
  std::shared_lock lock(session_mutex_);
  return session_;
}

void Host::disconnect() { disconnect_if({}); }

void Host::disconnect_if(const std::optional<std::string>& key) {
  std::shared_ptr<Session> previous;
  {
    std::unique_lock lock(session_mutex_);
    if (key && !(session_ && session_->key() == *key)) return;
    previous = std::move(session_);
    if (previous) emit(event::Disconnected{"stopped on the PC"});
  }
  friends_.end("stopped on the PC");
  if (previous) say_bye(*previous);
}

bool Host::is_paired(const std::string& key) const {
  return std::any_of(paired_.begin(), paired_.end(),
                     [&key](const PairedHeadset& p) { return p.key == key; });
}

void Host::restart_session(const std::string& reason) {
  std::unique_lock lock(session_mutex_);
  if (std::exchange(session_, nullptr)) emit(event::Disconnected{reason});
}

void Host::end_session(const std::string& reason) {
  std::shared_ptr<Session> previous;
  {
    std::unique_lock lock(session_mutex_);
    previous = std::move(session_);
    if (previous) emit(event::Disconnected{reason});
  }
  if (previous) say_bye(*previous);
}

}  // namespace raze

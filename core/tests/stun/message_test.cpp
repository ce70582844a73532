#include "stun/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "proto/wire.h"
#include "stun_bytes.h"

namespace raze::stun {
namespace {

using test::Attr;
using test::from_hex;
using test::message;

// Transaction id and addresses of the sample responses of RFC 5769.
const TxId kId = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};
const Attr kXorV4{kXorMappedAddress, from_hex("0001 a147 e112a643")};  // 192.0.2.1:32853
const Attr kXorV6{kXorMappedAddress,  // [2001:db8:1234:5678:11:2233:4455:6677]:32853
                  from_hex("0002 a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9")};
const Attr kPlainV4{kMappedAddress, from_hex("0001 1f90 0a000001")};               // 10.0.0.1:8080
const Attr kSoftware{0x8022, from_hex("5354554e 20746573 7420636c 69656e74 20")};  // padded

std::string parsed(const std::vector<uint8_t>& d) {
  const auto answer = parse(d);
  return answer ? answer->address.text() : "nothing";
}

TEST(BindingRequest, IsTwentyBytesThatTheReceiveLoopTakesForStun) {
  const TxId id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const auto request = binding_request(id);
  EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.end()),
            from_hex("0001 0000 2112a442 0102030405060708090a0b0c"));
  EXPECT_TRUE(wire::is_stun(request));
}

TEST(BindingRequest, TransactionIdsAreFresh) {
  std::set<TxId> seen;
  for (int i = 0; i < 64; ++i) {
    const auto id = new_tx_id();
    ASSERT_TRUE(id);
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ParseAnswer, ReadsTheAddressOfSuccessResponses) {
  struct Case {
    const char* name;
    std::vector<uint8_t> datagram;
    const char* expect;
  };
  const Case cases[] = {
      {"xor v4 after another attribute", message(kBindingSuccess, kId, {kSoftware, kXorV4}),
       "192.0.2.1:32853"},
      {"xor v6", message(kBindingSuccess, kId, {kSoftware, kXorV6}),
       "[2001:db8:1234:5678:11:2233:4455:6677]:32853"},
      {"mapped only", message(kBindingSuccess, kId, {kPlainV4}), "10.0.0.1:8080"},
      {"mapped then xor", message(kBindingSuccess, kId, {kPlainV4, kXorV4}), "192.0.2.1:32853"},
      {"xor then mapped", message(kBindingSuccess, kId, {kXorV4, kPlainV4}), "192.0.2.1:32853"},
      {"mapped v6",
       message(kBindingSuccess, kId,
               {{kMappedAddress, from_hex("0002 0d96 20010db8 00000000 00000000 00000001")}}),
       "[2001:db8::1]:3478"},
      {"xor too short is passed over",
       message(kBindingSuccess, kId, {{kXorMappedAddress, from_hex("0001 a147")}, kPlainV4}),
       "10.0.0.1:8080"},
      {"xor v6 too short is passed over",
       message(kBindingSuccess, kId,
               {{kXorMappedAddress, from_hex("0002 a147 0113a9fa")}, kPlainV4}),
       "10.0.0.1:8080"},
      {"unknown family ends the walk",
       message(kBindingSuccess, kId,
               {kPlainV4, {kXorMappedAddress, from_hex("0003 a147 e112a643")}}),
       "nothing"},
      {"error response", message(kBindingError, kId, {kXorV4}), "nothing"},
      {"binding request", message(kBindingRequest, kId, {kXorV4}), "nothing"},
      {"no address attribute", message(kBindingSuccess, kId, {kSoftware}), "nothing"},
      {"no attributes", message(kBindingSuccess, kId, {}), "nothing"},
      // The length field hides the XOR attribute behind the first one.
      {"length field ends the message", message(kBindingSuccess, kId, {kPlainV4, kXorV4}, 12),
       "10.0.0.1:8080"},
      // A length field beyond the datagram: the datagram's end counts.
      {"length beyond the datagram", message(kBindingSuccess, kId, {kXorV4}, 400),
       "192.0.2.1:32853"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(c.datagram), c.expect) << c.name;
  }
}

TEST(ParseAnswer, CarriesTheTransactionId) {
  const auto answer = parse(message(kBindingSuccess, kId, {kXorV4}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, kId);
  EXPECT_EQ(answer->address.family(), AF_INET);
}

TEST(ParseAnswer, AnAnswerCapturedFromARealServer) {
  // XOR-MAPPED-ADDRESS, MAPPED-ADDRESS and RESPONSE-ORIGIN for a client at 127.0.0.1:60557.
  const auto d = from_hex(
      "0101 0024 2112a442 6d0c41f9f6c838bdcafb4160 0020 0008 0001 cd9f 5e12a443"
      "0001 0008 0001 ec8d 7f000001 802b 0008 0001 c6f0 7f000001");
  EXPECT_EQ(parsed(d), "127.0.0.1:60557");
}

TEST(ParseAnswer, CutAnywhereNeverReadsPastTheEnd) {
  const auto whole = message(kBindingSuccess, kId, {kSoftware, kPlainV4, kXorV6});
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    const std::string got = parsed(cut);
    // Either nothing or the plain address, once the XOR attribute no longer fits.
    EXPECT_TRUE(got == "nothing" || got == "10.0.0.1:8080") << n << ": " << got;
  }
  EXPECT_EQ(parsed(whole), "[2001:db8:1234:5678:11:2233:4455:6677]:32853");
}

TEST(ParseAnswer, RefusesAWrongCookie) {
  auto d = message(kBindingSuccess, kId, {kXorV4});
  d[4] ^= 1;
  EXPECT_EQ(parsed(d), "nothing");
}

}  // namespace
}  // namespace raze::stun

// The firewall as the welcome window sees it: real nftables rule sets loaded into a private
// network namespace and read back as nft writes them, ufw's files in a folder of their own, and
// the network probe from inside a namespace that has only loopback.

#include "firewall_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "test_env.h"
#include "xdg_desktop_setup.h"

namespace raze::platform::desktop {
namespace {

// Runs a command through the shell; its output, none when it failed.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

// A network namespace of this test's own, gone at the end.
class Namespace {
 public:
  Namespace() : name_("raze-fw-test-" + std::to_string(::getpid())) {
    made_ = run("ip netns add " + name_).has_value();
  }
  ~Namespace() {
    if (made_) run("ip netns delete " + name_);
  }
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;
  bool made() const { return made_; }
  std::string exec(const std::string& command) const {
    return "ip netns exec " + name_ + " " + command;
  }
  bool load(const std::string& rules) const {
    const std::string file = "/tmp/" + name_ + ".nft";
    std::ofstream(file) << "flush ruleset\n" << rules;
    const bool ok = run(exec("nft -f " + file)).has_value();
    std::remove(file.c_str());
    return ok;
  }
  FirewallSources sources(const std::filesystem::path& root) const {
    FirewallSources s;
    s.root = root;
    s.nftRuleset = [this] { return run(exec("nft -j list ruleset")); };
    return s;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool made_ = false;
};

class FirewallCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rule sets live in a network namespace of the test's own, which only root can make.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    if (!run("command -v ip && command -v nft")) {
      GTEST_SKIP() << "ip or nft is not installed (scripts/install-deps.sh installs both)";
    }
    ASSERT_TRUE(ns_.made());
  }
  test_support::TempDir root_;  // no ufw here
  Namespace ns_;
};

constexpr const char* kOpen = "sudo nft insert rule inet filter input udp dport 45998 accept";

TEST_F(FirewallCheck, RuleSetsAsNftablesHoldsThem) {
  const struct {
    const char* name;
    const char* rules;
    bool blocked;
  } cases[] = {
      {"no rules at all", "", false},
      {"accepting policy, nothing dropped",
       "table inet filter { chain input { type filter hook input priority 0; policy accept;\n}\n}",
       false},
      {"dropping policy with loopback and replies only",
       "table inet filter { chain input { type filter hook input priority 0; policy drop;\n"
       "  iif lo accept\n ct state established,related accept\n tcp dport 22 accept\n}\n}",
       true},
      {"the port inside an accepted range",
       "table inet filter { chain input { type filter hook input priority 0; policy drop;\n"
       "  udp dport { 5353, 45990-45999 } accept\n}\n}",
       false},
      {"the port accepted in a chain jumped to",
       "table inet filter { chain input { type filter hook input priority 0; policy drop;\n"
       "  jump allowed\n}\n chain allowed { udp dport 45998 accept\n}\n}",
       false},
      {"a jumped-to chain that returns: the policy decides",
       "table inet filter { chain input { type filter hook input priority 0; policy drop;\n"
       "  jump other\n}\n chain other { tcp dport 45998 accept\n return\n}\n}",
       true},
      {"rejected before a later accept",
       "table ip filter { chain input { type filter hook input priority 0; policy accept;\n"
       "  meta l4proto udp reject\n udp dport 45998 accept\n}\n}",
       true},
      {"accepted from some sources only: cannot be told, the drop that follows counts",
       "table inet filter { chain input { type filter hook input priority 0; policy accept;\n"
       "  ip saddr 10.0.0.0/8 udp dport 45998 accept\n udp dport 45998 drop\n}\n}",
       true},
      {"dropped on output only",
       "table inet filter { chain output { type filter hook output priority 0; policy drop;\n}\n}",
       false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ns_.load(c.rules)) << c.name;
    const auto block = firewallBlock(ns_.sources(root_.path()), 45998);
    EXPECT_EQ(block.has_value(), c.blocked) << c.name;
    if (block) {
      EXPECT_EQ(block->firewall, "nftables") << c.name;
    }
  }
}

TEST_F(FirewallCheck, TheCommandItGivesOpensThePort) {
  ASSERT_TRUE(
      ns_.load("table inet filter { chain input { type filter hook input priority 0; policy drop;\n"
               "  iif lo accept\n ct state established,related accept\n}\n}"));
  const auto block = firewallBlock(ns_.sources(root_.path()), 45998);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, (NetworkBlock{"nftables", kOpen}));
  // What the user would type, without the sudo the test does not need.
  ASSERT_TRUE(run(ns_.exec(block->command.substr(std::string("sudo ").size()))));
  EXPECT_EQ(firewallBlock(ns_.sources(root_.path()), 45998), std::nullopt);
}

TEST_F(FirewallCheck, NoNetworkMeansNothingIsSent) {
  // Only loopback, and down: the broadcast cannot leave. The namespace is entered by one
  // thread, which is where the probe's socket is made.
  std::optional<std::string> error;
  std::thread inside([&] {
    const int fd = ::open(("/run/netns/" + ns_.name()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      error = "could not enter the namespace";
      return;
    }
    ::close(fd);
    const DisplayServer none;  // what a server without a display gives
    error = XdgDesktopSetup(none).probeNetwork();
  });
  inside.join();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("unreachable"), std::string::npos) << *error;
}

}  // namespace

TEST(UfwCheck, EnabledWithADroppingDefaultAndNoRuleForThePort) {
  test_support::TempDir root;
  const auto write = [&](const std::string& file, const std::string& text) {
    std::filesystem::create_directories((root.path() / file).parent_path());
    std::ofstream(root.path() / file) << text;
  };
  const NetworkBlock blocked{"ufw", "sudo ufw allow 45998/udp"};
  EXPECT_EQ(ufwBlock(root.path(), 45998), std::nullopt);  // not installed
  write("etc/ufw/ufw.conf", "# comment\nENABLED=no\n");
  EXPECT_EQ(ufwBlock(root.path(), 45998), std::nullopt);
  write("etc/ufw/ufw.conf", "ENABLED=yes\nLOGLEVEL=low\n");
  write("etc/default/ufw", "DEFAULT_INPUT_POLICY=\"DROP\"\n");
  EXPECT_EQ(ufwBlock(root.path(), 45998), blocked);  // rules unreadable: not allowed
  const struct {
    const char* rule;
    bool allows;
  } rules[] = {
      {"-A ufw-user-input -p udp --dport 45998 -j ACCEPT", true},
      {"-A ufw-user-input -p tcp --dport 45998 -j ACCEPT", false},
      {"-A ufw-user-input -p udp -m multiport --dports 5353,45990:46000 -j ACCEPT", true},
      {"-A ufw-user-input -p udp --dport 45999 -j ACCEPT", false},
      {"-A ufw-user-input -p udp --dport 45998 -j DROP", false},
  };
  for (const auto& r : rules) {
    write("etc/ufw/user.rules", std::string("*filter\n") + r.rule + "\nCOMMIT\n");
    EXPECT_EQ(ufwBlock(root.path(), 45998) == std::nullopt, r.allows) << r.rule;
  }
  write("etc/default/ufw", "DEFAULT_INPUT_POLICY=\"ACCEPT\"\n");
  write("etc/ufw/user.rules", "");
  EXPECT_EQ(ufwBlock(root.path(), 45998), std::nullopt);

  // Where ufw is enabled it speaks for the firewall, firewalld before it when it runs.
  write("etc/default/ufw", "DEFAULT_INPUT_POLICY=\"DROP\"\n");
  FirewallSources sources;
  sources.root = root.path();
  EXPECT_EQ(firewallBlock(sources, 45998), blocked);
  sources.firewalldOpens = [](uint16_t) { return std::optional<bool>(false); };
  EXPECT_EQ(firewallBlock(sources, 45998)->firewall, "firewalld");
  sources.firewalldOpens = [](uint16_t) { return std::optional<bool>(true); };
  EXPECT_EQ(firewallBlock(sources, 45998), std::nullopt);
}

}  // namespace raze::platform::desktop

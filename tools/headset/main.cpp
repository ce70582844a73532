// mirethal-headset: plays a headset against a host, for trying the host out without one.

#include <cstdio>
#include <variant>

#include "args.h"
#include "commands.h"

int main(int argc, char** argv) {
  using namespace raze::sim;
  const ParsedArgs parsed = parse_args({argv, static_cast<size_t>(argc)});
  const auto* found = std::get_if<Args>(&parsed);
  if (!found) {
    if (const auto* error = std::get_if<ArgsError>(&parsed)) {
      (void)std::fprintf(stderr, "%s\n%s", error->message.c_str(), usage_text().c_str());
      return 2;
    }
    std::printf("%s", usage_text().c_str());  // help asked
    return 0;
  }
  const Args& args = *found;
  if (args.command == "identify") return run_identify(args);
  if (args.command == "pair") return run_pair(args);
  if (args.command == "connect") return run_connect(args);
  if (args.command == "share") return run_share(args);
  if (args.command == "join") return run_join(args);
  if (args.command == "key") return run_key(args);
  return run_bye(args);
}

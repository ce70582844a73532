// mirethal-headset: plays a headset against a host, for trying the host out without one.

#include "args.h"
#include "commands.h"

int main(int argc, char** argv) {
  const auto args = raze::sim::parse_args(argc, argv);
  if (!args) return 2;
  if (args->command == "identify") return raze::sim::run_identify(*args);
  if (args->command == "pair") return raze::sim::run_pair(*args);
  if (args->command == "connect") return raze::sim::run_connect(*args);
  if (args->command == "share") return raze::sim::run_share(*args);
  if (args->command == "join") return raze::sim::run_join(*args);
  if (args->command == "key") return raze::sim::run_key(*args);
  return raze::sim::run_bye(*args);
}

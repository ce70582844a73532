#pragma once
// The commands of mirethal-headset; each returns the process exit code.

#include "args.h"

namespace raze::sim {

int run_identify(const Args& a);
int run_pair(const Args& a);
int run_connect(const Args& a);
int run_bye(const Args& a);
int run_share(const Args& a);
int run_join(const Args& a);
int run_key(const Args& a);

}  // namespace raze::sim

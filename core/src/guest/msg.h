#pragma once
// Friend sharing lives in friends/; the headset simulator and the test support still include
// it by this name.

#include "friends/msg.h"

#pragma once

#include "pulse_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Skips the test when no private server can be started here; with BINA_REQUIRE_PULSE set (CI)
// that is a failure instead.
#define BINA_NEED_PULSE(server)                                                                                        \
    do {                                                                                                               \
        if (!(server).problem().empty()) {                                                                             \
            if (std::getenv("BINA_REQUIRE_PULSE"))                                                                     \
                FAIL() << "no PulseAudio server: " << (server).problem();                                              \
            GTEST_SKIP() << "no PulseAudio server could be started: " << (server).problem();                           \
        }                                                                                                              \
    } while (false)

#pragma once

#include <QString>

#include <vector>

class QSettings;

namespace bina::softboard {

// Which ports turn blocked calls away and how: [block] enabled= (default true: one switch for all
// blocking), allow_contacts= (default false: every contact is allowed), wait_rings= (default 2:
// rings without a caller ID before an "indisponivel" rule applies), hold_ms= (default 500: how
// long the port stays off-hook), and [portN] block=off|hangup (default off).
struct BlockConfig {
    bool enabled = true;
    bool allowContacts = false;
    int waitRings = 2;
    int holdMs = 500;
    std::vector<bool> hangUpPorts;  // index 0 is port 1

    bool hangsUp(int port) const
    {
        return enabled && port >= 1 && port <= static_cast<int>(hangUpPorts.size()) && hangUpPorts[port - 1];
    }
    bool any() const;
};

inline constexpr int kMaxWaitRings = 20;
inline constexpr int kMinHoldMs = 100;
inline constexpr int kMaxHoldMs = 10'000;

// Reads those keys for `portCount` ports. Empty when all is well, otherwise the Portuguese text
// naming the key and the value.
QString readBlockSettings(const QSettings& settings, int portCount, BlockConfig& config);

}  // namespace bina::softboard

#pragma once

#include "numbers/phone_number.h"

#include <QString>

#include <vector>

class QSettings;

namespace bina::softboard {

// Where the board's lines are: [board] country= (default BR) and ddd= (the area code of every
// port and of contacts' local numbers), [portN] ddd= for a port elsewhere.
struct NumberingConfig {
    numbers::LocalArea board;
    std::vector<QString> portAreaCodes;  // index 0 is port 1; empty: the board's

    numbers::LocalArea forPort(int port) const;
};

// Reads those keys for `portCount` ports. Empty when all is well, otherwise the Portuguese text
// naming the key and the value.
QString readNumberingSettings(const QSettings& settings, int portCount, NumberingConfig& config);

}  // namespace bina::softboard

#pragma once

#include <QString>

#include <vector>

class QSettings;

namespace bina::service {

// One port's detection settings as bina-board applies them; a key left out takes what the
// window's Inicia / Aplica would use.
struct PortDetection {
    short twist1 = 0;
    short twist2 = 0;
    short threshold = 0;
    short signalling = 0;  // 0 DTMF, 1 MFP
    bool fsk = false;
    bool monitor = true;

    bool operator==(const PortDetection&) const = default;
};

PortDetection defaultDetection();

struct PortDetectionResult {
    QString error;                     // one Portuguese line naming the section, key and value; empty when good
    std::vector<PortDetection> ports;  // index 0 is port 1
};

// Reads [port1]..[portN] twist1= twist2= (0..30 dB), threshold= (-60..0 dBm0),
// signalling=dtmf|mfp, fsk=true|false, monitor=true|false.
PortDetectionResult readPortDetection(const QSettings& settings, int portCount);

}  // namespace bina::service

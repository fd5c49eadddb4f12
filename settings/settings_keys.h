#pragma once

#include <QStringView>

#include <span>
#include <string_view>

namespace bina::settings {

// The most ports a board may have: port sections beyond it are unknown.
inline constexpr int kMaxPortCount = 1024;

// One key softboard.ini may hold. The section "port#" stands for every port section: "port"
// followed by a port number (1..kMaxPortCount, no leading zeros); "NAME.*" for every section
// "NAME." followed by a name of letters, digits, '_' or '-' (up to 64).
struct SettingsKey {
    std::string_view section;
    std::string_view key;
};

// Every key of softboard.ini that some part of the board reads; a key missing here is reported
// as unknown when the board starts.
std::span<const SettingsKey> settingsKeys();

bool isKnownSection(QStringView section);
bool isKnownKey(QStringView section, QStringView key);

}  // namespace bina::settings

#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace bina::ncid {

// Addresses and CIDR ranges, as [ncid] jobs_from= and gateways_from= give them.
using AddressRanges = std::vector<std::pair<QHostAddress, int>>;  // address and prefix length

// "127.0.0.1,::1,192.168.0.0/24": nullopt when an entry is not an address or a range.
std::optional<AddressRanges> parseAddressRanges(const QString& text);

// Whether `peer` (an IPv4 peer on an IPv6 socket counts as its IPv4 address) is in one of them.
bool inRanges(const AddressRanges& ranges, const QHostAddress& peer);

// The address as it is counted and shown: IPv4 for an IPv4-mapped IPv6 address.
QHostAddress plainAddress(const QHostAddress& address);

}  // namespace bina::ncid

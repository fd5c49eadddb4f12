#include "ncid/address_ranges.h"

namespace bina::ncid {

QHostAddress plainAddress(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4) : address;
}

std::optional<AddressRanges> parseAddressRanges(const QString& text)
{
    AddressRanges ranges;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        if (entry.contains(QLatin1Char('/'))) {
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (subnet.first.isNull() || subnet.second < 0)
                return std::nullopt;
            ranges.push_back({plainAddress(subnet.first), subnet.second});
            continue;
        }
        QHostAddress address;
        if (!address.setAddress(entry) || entry.contains(QLatin1Char('%')))
            return std::nullopt;
        address = plainAddress(address);
        ranges.push_back({address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128});
    }
    return ranges;
}

bool inRanges(const AddressRanges& ranges, const QHostAddress& peer)
{
    const QHostAddress address = plainAddress(peer);
    for (const auto& [network, prefix] : ranges) {
        if (address.isInSubnet(network, prefix))
            return true;
    }
    return false;
}

}  // namespace bina::ncid

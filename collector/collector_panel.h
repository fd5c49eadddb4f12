#pragma once

#include "collector/collector_settings.h"

#include <QString>

#include <functional>
#include <memory>

namespace bina::web {
class WebService;
}

namespace bina::collector {

class CentralEventFeed;
class CentralReader;

// The call panel on the central database: bina-board's web service over a CentralReader (every
// board of the organisation, its users), its live stream fed from the events every collector
// stores. Runs on threads of its own; the collector's store never waits for it.
class CollectorPanel {
public:
    // Null with a Portuguese `error` when the server cannot start.
    static std::unique_ptr<CollectorPanel> start(const CollectorSettings& settings,
                                                 std::function<void(const QString&)> notice, QString* error);
    ~CollectorPanel();
    quint16 port() const;

private:
    CollectorPanel() = default;
    std::unique_ptr<CentralReader> reader_;
    std::unique_ptr<web::WebService> web_;
    std::unique_ptr<CentralEventFeed> feed_;  // last: stops before the service goes
};

}  // namespace bina::collector

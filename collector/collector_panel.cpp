#include "collector/collector_panel.h"

#include "collector/central_event_feed.h"
#include "collector/central_reader.h"
#include "web/web_service.h"

namespace bina::collector {

namespace {

// Each of the panel's server threads reads at once; more wait for a connection.
constexpr int kPanelConnections = 4;

}  // namespace

std::unique_ptr<CollectorPanel> CollectorPanel::start(const CollectorSettings& settings,
                                                      std::function<void(const QString&)> notice, QString* error)
{
    std::unique_ptr<CollectorPanel> panel(new CollectorPanel);
    panel->reader_ = std::make_unique<CentralReader>(settings.database, settings.databasePassword,
                                                     settings.organisation, kPanelConnections);
    // A database away now is waited out like the collector's: the pages say so until it is back.
    QString away;
    if (!panel->reader_->open(&away))
        notice(QStringLiteral("Painel de chamadas: %1 (tentando de novo a cada leitura)").arg(away));
    // No ports of its own: Agora shows each board's lines while they have a call.
    web::PanelInfo info;
    info.screenPopUrl = settings.web.screenPopUrl;
    panel->web_ = web::WebService::start(settings.web, *panel->reader_, std::move(info), std::move(notice), error);
    if (!panel->web_)
        return nullptr;
    web::WebService* web = panel->web_.get();
    panel->feed_ = std::make_unique<CentralEventFeed>(
        *panel->reader_, settings.database, settings.databasePassword,
        [web](const std::vector<record::EventRow>& rows) { web->eventsCommitted(rows); });
    return panel;
}

CollectorPanel::~CollectorPanel()
{
    feed_.reset();
    web_.reset();
}

quint16 CollectorPanel::port() const
{
    return web_->port();
}

}  // namespace bina::collector

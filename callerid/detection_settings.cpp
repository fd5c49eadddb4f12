#include "callerid/detection_settings.h"

#include "component/detection_defaults.h"
#include "component/ramalix.h"
#include "fields/numeric_field.h"
#include "log/event_log.h"

#include <QAbstractButton>
#include <QStringList>

#include <utility>

using namespace bina::detection;

DetectionSettings::DetectionSettings(Ramalix& board, EventLog& log, Fields fields)
    : board_(board), log_(log), fields_(fields)
{}

void DetectionSettings::aplica()
{
    const auto port = fields_.port.read(log_, 0);
    if (!port)
        return;

    // A refused value is said after the line that shows the values, and the flow goes on as before.
    // Each text is taken right after its call: the next refusal with the same code replaces it.
    QStringList refusals;
    if (const auto threshold = fields_.silenceThreshold.read(log_, *port))
        refusals += refusal(QStringLiteral("SetSilenceThreshold - "), board_.SetSilenceThreshold(*port, *threshold));
    refusals += refusal(QStringLiteral("SetTwist - "), applyTwist(*port));
    log_.MostraMensagem(*port, QStringLiteral("TWIST 1 : ") + fields_.twist1.text() + QStringLiteral(" TWIST 2 : ") +
                                   fields_.twist2.text() + QStringLiteral(" Limiar: ") +
                                   fields_.silenceThreshold.text() + u' ');
    for (const QString& text : std::as_const(refusals))
        log_.MostraMensagem(*port, text);

    nTipoSinalizacao = fields_.dtmf.isChecked() ? 0 : 1;
    const short code = idleSettings(board_, *port, nTipoSinalizacao);
    logIdleSettingsResult(*port, code);

    const short startCode = board_.IdleStart(*port);
    log_.MostraMensagem(*port, startCode != 0 ? QStringLiteral("Erro ao iniciar a monitoração - ret=%1").arg(startCode)
                                              : QStringLiteral("Monitoração iniciada com sucesso"));
}

QStringList DetectionSettings::refusal(const QString& title, short code)
{
    if (code == 0)
        return {};
    return {title + log_.returnText(code)};
}

short DetectionSettings::applyTwist(short port)
{
    // Both boxes are checked so that each bad one is named.
    const auto twist1 = fields_.twist1.read(log_, port);
    const auto twist2 = fields_.twist2.read(log_, port);
    if (twist1 && twist2)
        return board_.SetTwist(port, *twist1, *twist2);
    return 0;
}

void DetectionSettings::logIdleSettingsResult(short port, short code)
{
    if (code != 0)
        log_.MostraMensagem(port, QStringLiteral("Erro ao setar propriedades -IdleSettings"));
    else
        log_.MostraMensagem(port,
                            QStringLiteral("Propriedades setadas com sucesso -IdleSettings %1").arg(nTipoSinalizacao));
}

void DetectionSettings::fskClicked(bool checked)
{
    setFskOnEveryPort(checked);
}

void DetectionSettings::fskFollowsTheBox()
{
    setFskOnEveryPort(fields_.fsk.isChecked());
}

void DetectionSettings::setFskOnEveryPort(bool on)
{
    const short flag = on ? 1 : 0;
    const int count = board_.PortCount();
    // An int counter: a short one would wrap before passing a count of 32767.
    for (int p = 1; p <= count; ++p) {
        short port = static_cast<short>(p);
        board_.EnableFskDetection(port, flag, 0);
    }
}

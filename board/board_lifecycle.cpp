#include "board/board_lifecycle.h"

#include "callerid/detection_settings.h"
#include "component/board_text.h"
#include "component/detection_defaults.h"
#include "component/return_codes.h"
#include "fields/numeric_field.h"
#include "log/event_log.h"

#include <QLabel>
#include <QLineEdit>

namespace {

constexpr short kDriverVersion = 0;
constexpr short kComponentVersion = 1;

}  // namespace

BoardLifecycle::BoardLifecycle(Ramalix& board, EventLog& log, Controls controls, DetectionSettings& settings)
    : board_(board), log_(log), controls_(controls), settings_(settings)
{}

void BoardLifecycle::load()
{
    // One buffer for both queries and not cleared between them: a shorter second text
    // without its own zero byte is followed by the rest of the first.
    TextBuffer bufVersao{};
    logVersion(bufVersao, kDriverVersion, QStringLiteral("Versão DLL -> "));
    logVersion(bufVersao, kComponentVersion, QStringLiteral("Versão OCX -> "));
}

void BoardLifecycle::logVersion(TextBuffer& buffer, short which, const QString& title)
{
    const short code = board_.GetVersion(buffer, which);
    log_.MostraMensagem(0, title + (code == 0 ? decodeBoardText(buffer) : QStringLiteral("Falha")));
}

void BoardLifecycle::inicia()
{
    const short code = board_.StartRamalix();
    log_.MostraRetorno(0, code, QStringLiteral("StartRamalix - "));
    const auto port = controls_.port.read(log_, 0);
    // The line sends nothing to the board, so an unreadable port only takes its prefix away.
    log_.MostraMensagem(port.value_or(0), code == 0 ? QStringLiteral("Placa inicializada com sucesso")
                                                    : QStringLiteral("Erro na Inicialização. Código : %1").arg(code));
    // Whatever the start said, a board that runs now does what the box shows (one that started
    // without its record runs all the same). One that was already running is left alone: here the
    // box has driven it since it started, and a shared remote board is not this window's to change.
    if (code != bina::code::kAlreadyStarted)
        settings_.fskFollowsTheBox();

    // The rest runs whatever the start returned.
    controls_.portCount.setText(QString::number(board_.PortCount()));
    controls_.twist1.setText(QString::number(bina::detection::kTwist1Db));
    controls_.twist2.setText(QString::number(bina::detection::kTwist2Db));
    controls_.silenceThreshold.setText(QString::number(bina::detection::kSilenceThresholdDb));
    // Without a usable port the settings would only repeat the line about it.
    if (port)
        settings_.aplica();
}

void BoardLifecycle::finaliza()
{
    if (const auto port = controls_.port.read(log_, 0)) {
        board_.IdleAbort(*port);
        log_.MostraMensagem(*port, QStringLiteral("Finalizou IdleAbort..."));
    }
    const short code = board_.EndRamalix();
    log_.MostraMensagem(0, code == 0 ? QStringLiteral("Placa finalizada com sucesso")
                                     : QStringLiteral("Erro na finalização. Recomenda-se reiniciar o micro."));
}

void BoardLifecycle::unload()
{
    if (board_.endsWithTheWindow() && board_.IsStarted())
        board_.EndRamalix();
}

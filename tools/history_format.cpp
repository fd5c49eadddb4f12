#include "history_format.h"

#include "csv_text.h"
#include "text_escape.h"

#include "log/time_stamp.h"
#include "numbers/number_kind.h"

namespace bina::tools {

namespace {

QStringList fields(const record::CallRow& call)
{
    return {QString::number(call.id),
            call.boardId,
            QString::number(call.port),
            isoUtc(call.startUtc),
            isoUtc(call.endUtc),
            QString::number(call.rings),
            call.number,
            call.e164,
            call.national,
            numbers::kindWord(call.kind),
            call.place,
            call.reason,
            call.lineName,
            call.contactName,
            call.signalling,
            isoUtc(call.answeredUtc),
            isoUtc(call.hungUpUtc),
            isoUtc(call.blockedUtc),
            call.blockRule};
}

}  // namespace

QLocale historyLocale()
{
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? QLocale(QLocale::Portuguese, QLocale::Brazil) : system;
}

std::string callLine(const record::CallRow& call, const QLocale& locale)
{
    const QDateTime start = call.startUtc.toLocalTime();
    const auto timeOf = [&](const QDateTime& t) { return formatTimeOfDay(locale, t.toLocalTime().time()); };
    QString line = QStringLiteral("<%1 %2> - (Porta %3) - ")
                       .arg(locale.toString(start.date(), QLocale::ShortFormat), timeOf(call.startUtc),
                            QString::number(call.port));
    // The national form people read, or the number as the line sent it when it was not placed.
    const QString number = call.national.isEmpty() ? record::shownNumber(call.number, call.reason) : call.national;
    if (!number.isEmpty() || !call.signalling.isEmpty()) {
        line += QStringLiteral("Número Identificado: ") + number;
        if (!call.place.isEmpty())
            line += QStringLiteral(" (%1)").arg(call.place);
        if (!numbers::isOrdinaryKind(call.kind) && call.kind != numbers::Kind::None &&
            call.kind != numbers::Kind::Unknown)
            line += QStringLiteral(" - ") + numbers::kindLabel(call.kind);
        const QString name = call.lineName.isEmpty() ? call.contactName : call.lineName;
        if (!name.isEmpty())
            line += QStringLiteral(" - Nome:") + name;
        if (!call.lineName.isEmpty() && !call.contactName.isEmpty() && call.contactName != call.lineName)
            line += QStringLiteral(" (contato: %1)").arg(call.contactName);
    } else {
        line += QStringLiteral("Ring");
    }
    line += call.rings == 1 ? QStringLiteral(" - 1 toque") : QStringLiteral(" - %1 toques").arg(call.rings);
    if (call.answered())
        line += QStringLiteral(" - Atendeu ") + timeOf(call.answeredUtc);
    if (call.hungUpUtc.isValid())
        line += QStringLiteral(" - Desligou ") + timeOf(call.hungUpUtc);
    else if (!call.endUtc.isValid())
        line += QStringLiteral(" - em andamento");
    else if (call.missed())
        line += QStringLiteral(" - não atendida");
    else if (call.blocked)
        line += QStringLiteral(" - bloqueada (regra %1)").arg(call.blockRule);
    if (!call.boardId.isEmpty())
        line += QStringLiteral(" [%1]").arg(call.boardId);
    return escapedField(line.toStdString());
}

QStringList exportColumns()
{
    return {QStringLiteral("id"),           QStringLiteral("board_id"),   QStringLiteral("port"),
            QStringLiteral("start_utc"),    QStringLiteral("end_utc"),    QStringLiteral("rings"),
            QStringLiteral("number"),       QStringLiteral("e164"),       QStringLiteral("national"),
            QStringLiteral("kind"),         QStringLiteral("place"),      QStringLiteral("reason"),
            QStringLiteral("line_name"),
            QStringLiteral("contact_name"), QStringLiteral("signalling"), QStringLiteral("answered_utc"),
            QStringLiteral("hung_up_utc"),  QStringLiteral("blocked_utc"), QStringLiteral("block_rule")};
}

QString isoUtc(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString csvHeader()
{
    return csvRow(exportColumns());
}

QString callCsvRow(const record::CallRow& call)
{
    return csvRow(fields(call));
}

std::string callJson(const record::CallRow& call)
{
    const QStringList names = exportColumns();
    const QStringList values = fields(call);
    std::string json = "{";
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            json += ',';
        json += jsonString(names[i].toStdString()) + ':';
        const QString& name = names[i];
        const QString& value = values[i];
        const bool whole =
            name == QLatin1String("id") || name == QLatin1String("port") || name == QLatin1String("rings");
        if (whole)
            json += value.toStdString();
        else if (name.endsWith(QLatin1String("_utc")) && value.isEmpty())
            json += "null";
        else
            json += jsonString(value.toStdString());
    }
    return json + '}';
}

}  // namespace bina::tools

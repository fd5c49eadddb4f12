#include "history_format.h"

#include "text_escape.h"

#include "log/time_stamp.h"
#include "numbers/number_kind.h"
#include "record/call_export.h"

namespace bina::tools {

QLocale historyLocale()
{
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? QLocale(QLocale::Portuguese, QLocale::Brazil) : system;
}

std::string callLine(const record::CallRow& call, const QLocale& locale)
{
    const QDateTime start = call.startUtc.toLocalTime();
    const auto timeOf = [&](const QDateTime& t) { return formatTimeOfDay(locale, t.toLocalTime().time()); };
    // A gateway's call where a port's would be: its line's label.
    const QString where = call.line.isEmpty() ? QStringLiteral("Porta %1").arg(call.port)
                                              : QStringLiteral("Linha %1").arg(call.line);
    QString line = QStringLiteral("<%1 %2> - (%3) - ")
                       .arg(locale.toString(start.date(), QLocale::ShortFormat), timeOf(call.startUtc), where);
    // The national form people read, or the number as the line sent it when it was not placed.
    const QString number = call.national.isEmpty() ? record::shownNumber(call.number, call.reason) : call.national;
    if (!number.isEmpty() || !call.signalling.isEmpty()) {
        line += (call.outgoing ? QStringLiteral("Número Chamado: ") : QStringLiteral("Número Identificado: ")) + number;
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
        if (!call.dialled.isEmpty())
            line += QStringLiteral(" - Discou: ") + call.dialled;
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
    else if (call.outgoing && !call.answered())
        line += QStringLiteral(" - sem resposta");
    if (!call.boardId.isEmpty())
        line += QStringLiteral(" [%1]").arg(call.boardId);
    return escapedField(line.toStdString());
}

std::string callJson(const record::CallRow& call)
{
    std::string json = "{";
    for (const record::ExportField& field : record::exportFields(call)) {
        if (json.size() > 1)
            json += ',';
        json += jsonString(field.name.toStdString()) + ':';
        if (field.kind != record::ExportField::Kind::Text && field.value.isEmpty())
            json += "null";
        else if (field.kind == record::ExportField::Kind::Whole)
            json += field.value.toStdString();
        else
            json += jsonString(field.value.toStdString());
    }
    return json + '}';
}

}  // namespace bina::tools

#include "ncid/client_jobs.h"

#include "ncid/caller_text.h"

#include <QList>

namespace bina::ncid {

namespace {

constexpr int kMaxNumberLength = 40;
constexpr int kMaxAliasLength = 60;

QByteArray crlf(const QString& text)
{
    return text.toUtf8() + "\r\n";
}

// Text for a RESP line or the log: no separator matters there, only what would break the line.
QString lineText(const QString& text, int maxLength)
{
    QString out;
    for (const QChar c : text.left(maxLength)) {
        const bool breaking = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                              c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_Format;
        out += breaking ? QChar(u' ') : c;
    }
    return out;
}

// The 400 block: a text the client shows and the user acknowledges.
QByteArray responseBlock(const QString& text)
{
    return "400 Start of data requiring OK\r\n" + crlf(QStringLiteral("RESP: %1").arg(lineText(text, 200))) +
           "410 End of data\r\n";
}

JobAnswer refused(const QString& why)
{
    return {responseBlock(QStringLiteral("Erro: %1").arg(why)), {}};
}

bool hasDigit(const QString& text)
{
    for (const QChar c : text) {
        if (c.isDigit())
            return true;
    }
    return false;
}

// "<number>&&<alias>", quoted or not, and the word after it.
struct AliasArguments {
    QString number;
    QString alias;
    QString type;
};

std::optional<AliasArguments> aliasArguments(const QString& text)
{
    QString inner;
    QString rest;
    if (text.startsWith(QLatin1Char('"'))) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return std::nullopt;
        inner = text.mid(1, close - 1);
        rest = text.mid(close + 1).trimmed();
    } else {
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        inner = space < 0 ? text : text.left(space);
        rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    }
    const qsizetype split = inner.indexOf(QStringLiteral("&&"));
    if (split < 0 || rest.contains(QLatin1Char(' ')))
        return std::nullopt;
    return AliasArguments{inner.left(split).trimmed(), inner.mid(split + 2).trimmed(), rest};
}

JobAnswer info(const QString& arguments, const ContactJobs& contacts)
{
    const qsizetype split = arguments.indexOf(QStringLiteral("&&"));
    const QString number = split < 0 ? QString() : arguments.left(split).trimmed();
    if (!hasDigit(number) || number.size() > kMaxNumberLength)
        return refused(QStringLiteral("use REQ: INFO <número>&&<nome>"));
    const std::optional<QString> name = contacts.lookup ? contacts.lookup(number) : std::nullopt;
    const QString alias = name && !fieldText(*name).trimmed().isEmpty() ? fieldText(*name).trimmed()
                                                                       : QStringLiteral("NOALIAS");
    const std::optional<QString> list = contacts.listed ? contacts.listed(number) : std::nullopt;
    const QString listLine = list ? fieldText(*list) : QStringLiteral("neither");
    return {"403 Start of data defining permitted requests\r\n" + crlf(QStringLiteral("INFO: alias %1").arg(alias)) +
                crlf(QStringLiteral("INFO: %1").arg(listLine)) + "411 End of data\r\n",
            {}};
}

JobAnswer alias(const QString& arguments, const QHostAddress& peer, const JobAccess& access,
                const ContactJobs& contacts)
{
    const qsizetype space = arguments.indexOf(QLatin1Char(' '));
    const QString verb = arguments.left(space < 0 ? arguments.size() : space);
    if (verb != QLatin1String("add") && verb != QLatin1String("modify") && verb != QLatin1String("remove"))
        return refused(QStringLiteral("use REQ: alias add|modify|remove \"<número>&&<apelido>\""));
    const auto parsed = aliasArguments(space < 0 ? QString() : arguments.mid(space + 1).trimmed());
    if (!parsed || !hasDigit(parsed->number) || parsed->number.size() > kMaxNumberLength)
        return refused(QStringLiteral("use REQ: alias %1 \"<número>&&<apelido>\"").arg(verb));
    if (!parsed->type.isEmpty() && parsed->type != QLatin1String("NMBRONLY") &&
        parsed->type != QLatin1String("NMBRDEP") && parsed->type != QLatin1String("NMBRNAME"))
        return refused(QStringLiteral("só há apelidos de números (NMBRONLY), não %1").arg(parsed->type));
    const QString number = fieldText(parsed->number).trimmed();
    const QString name = fieldText(parsed->alias, kMaxAliasLength).trimmed();
    if (verb != QLatin1String("remove") && name.isEmpty())
        return refused(QStringLiteral("falta o apelido de %1").arg(number));
    if (access.level != JobAccess::Level::Write)
        return refused(QStringLiteral("este servidor não aceita mudanças ([ncid] jobs=read)"));
    if (!access.mayWrite(peer))
        return refused(QStringLiteral("mudanças só de [ncid] jobs_from= (este cliente: %1)").arg(plainAddress(peer).toString()));
    if (!contacts.lookup || !contacts.set || !contacts.remove)
        return refused(QStringLiteral("sem registro de chamadas, não há contatos"));

    const bool exists = contacts.lookup(number).has_value();
    if (verb == QLatin1String("add") && exists)
        return refused(QStringLiteral("%1 já tem apelido; use modify").arg(number));
    if (verb != QLatin1String("add") && !exists)
        return refused(QStringLiteral("%1 não tem apelido").arg(number));
    QString error;
    const QString who = plainAddress(peer).toString();
    if (verb == QLatin1String("remove")) {
        if (!contacts.remove(number, &error))
            return refused(error.isEmpty() ? QStringLiteral("%1 não tem apelido").arg(number) : error);
        return {responseBlock(QStringLiteral("Apelido de %1 removido").arg(number)),
                QStringLiteral("NCID: %1 removeu o contato %2").arg(who, number)};
    }
    if (!contacts.set(number, name, &error))
        return refused(error);
    const bool added = verb == QLatin1String("add");
    return {responseBlock(QStringLiteral("Apelido de %1: %2").arg(number, name)),
            QStringLiteral("NCID: %1 %2 o contato %3 = %4")
                .arg(who, QLatin1String(added ? "acrescentou" : "mudou"), number, name)};
}

// "<value>" ["<reason>"], quoted or not.
std::optional<std::pair<QString, QString>> listArguments(const QString& text)
{
    QString rest = text.trimmed();
    auto take = [&rest]() -> std::optional<QString> {
        if (rest.startsWith(QLatin1Char('"'))) {
            const qsizetype close = rest.indexOf(QLatin1Char('"'), 1);
            if (close < 0)
                return std::nullopt;
            QString word = rest.mid(1, close - 1);
            rest = rest.mid(close + 1).trimmed();
            return word;
        }
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        QString word = space < 0 ? rest : rest.left(space);
        rest = space < 0 ? QString() : rest.mid(space + 1).trimmed();
        return word;
    };
    const auto value = take();
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    const auto reason = rest.isEmpty() ? std::optional(QString()) : take();
    if (!reason || !rest.isEmpty())
        return std::nullopt;
    return std::pair(value->trimmed(), reason->trimmed());
}

JobAnswer list(bool allow, const QString& arguments, const QHostAddress& peer, const JobAccess& access,
               const ContactJobs& contacts)
{
    const QString job = QLatin1String(allow ? "white" : "black");
    const qsizetype space = arguments.indexOf(QLatin1Char(' '));
    const QString verb = arguments.left(space < 0 ? arguments.size() : space);
    const auto parsed = listArguments(space < 0 ? QString() : arguments.mid(space + 1));
    if ((verb != QLatin1String("add") && verb != QLatin1String("remove")) || !parsed ||
        parsed->first.size() > kMaxNumberLength)
        return refused(QStringLiteral("use REQ: %1 add|remove \"<número>\"").arg(job));
    // As the user wrote it (a prefix keeps its '*'); the record's rule reader judges it.
    const QString value = lineText(parsed->first, kMaxNumberLength).trimmed();
    const QString reason = fieldText(parsed->second, kMaxAliasLength).trimmed();
    if (access.level != JobAccess::Level::Write)
        return refused(QStringLiteral("este servidor não aceita mudanças ([ncid] jobs=read)"));
    if (!access.mayWrite(peer))
        return refused(QStringLiteral("mudanças só de [ncid] jobs_from= (este cliente: %1)").arg(plainAddress(peer).toString()));
    if (!contacts.addToList || !contacts.removeFromList)
        return refused(QStringLiteral("sem registro de chamadas, não há listas"));
    QString error;
    const QString who = plainAddress(peer).toString();
    if (verb == QLatin1String("add")) {
        if (!contacts.addToList(allow, value, reason, &error))
            return refused(error);
        return {responseBlock(allow ? QStringLiteral("%1 liberado").arg(value) : QStringLiteral("%1 bloqueado").arg(value)),
                QStringLiteral("NCID: %1 %2 %3").arg(who, QLatin1String(allow ? "liberou" : "bloqueou"), value)};
    }
    const int removed = contacts.removeFromList(allow, value, &error);
    if (removed < 0)
        return refused(error);
    if (removed == 0)
        return refused(QStringLiteral("%1 não está na lista de %2").arg(value, QLatin1String(allow ? "liberados" : "bloqueados")));
    return {responseBlock(QStringLiteral("%1 saiu da lista de %2").arg(value, QLatin1String(allow ? "liberados" : "bloqueados"))),
            QStringLiteral("NCID: %1 tirou %2 da lista de %3").arg(who, value, QLatin1String(allow ? "liberados" : "bloqueados"))};
}

}  // namespace

bool JobAccess::mayWrite(const QHostAddress& peer) const
{
    return level == Level::Write && inRanges(writersFrom, peer);
}

JobAnswer runJob(const QByteArray& line, const QHostAddress& peer, const JobAccess& access,
                 const ContactJobs& contacts)
{
    if (access.level == JobAccess::Level::None || !line.startsWith("REQ: "))
        return {};
    const QString request = QString::fromUtf8(line.mid(5)).trimmed();
    const qsizetype space = request.indexOf(QLatin1Char(' '));
    const QString job = request.left(space < 0 ? request.size() : space);
    const QString arguments = space < 0 ? QString() : request.mid(space + 1).trimmed();
    if (job == QLatin1String("YO") || job == QLatin1String("ACK"))
        return {};  // acknowledgements, not jobs
    if (job == QLatin1String("INFO"))
        return info(arguments, contacts);
    if (job == QLatin1String("alias"))
        return alias(arguments, peer, access, contacts);
    if (job == QLatin1String("black") || job == QLatin1String("white"))
        return list(job == QLatin1String("white"), arguments, peer, access, contacts);
    if (job == QLatin1String("RELOAD") || job == QLatin1String("REREAD"))
        return {responseBlock(QStringLiteral("Nada a recarregar: os contatos valem assim que mudam")), {}};
    if (job == QLatin1String("UPDATE") || job == QLatin1String("UPDATES"))
        return {responseBlock(QStringLiteral("O registro de chamadas não é reescrito: os apelidos valem para as "
                                             "próximas chamadas")),
                {}};
    return refused(QStringLiteral("pedido desconhecido: %1").arg(job.left(20)));
}

}  // namespace bina::ncid

#include "ncid/client_jobs.h"

#include "ncid/caller_text.h"

#include <QStringList>

namespace bina::ncid {

namespace {

constexpr int kMaxNumberLength = 40;
constexpr int kMaxAliasLength = 50;  // what NCID servers allow an alias

QByteArray crlf(const QString& text)
{
    return text.toUtf8() + "\r\n";
}

// Text for a RESP or INFO line or the log: no separator matters there, only what would break the line.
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

// 400: a text the client shows for an OK; nothing comes back.
QByteArray okBlock(const QString& text)
{
    return "400 Start of data requiring OK\r\n" + crlf(QStringLiteral("INFO: %1").arg(lineText(text, 200))) +
           "410 End of data\r\n";
}

// 402: what a job did, or why it did nothing.
QByteArray statusBlock(const QString& text)
{
    return "402 Start of data showing status of handled request\r\n" +
           crlf(QStringLiteral("RESP: %1").arg(lineText(text, 200))) + "411 End of response\r\n";
}

JobAnswer refused(const QString& why)
{
    return {statusBlock(QStringLiteral("Erro: %1").arg(why)), {}, false};
}

bool hasDigit(const QString& text)
{
    for (const QChar c : text) {
        if (c.isDigit())
            return true;
    }
    return false;
}

// Words each "quoted" or bare; nullopt when a quote is left open.
std::optional<QStringList> words(const QString& text)
{
    QStringList out;
    QString rest = text.trimmed();
    while (!rest.isEmpty()) {
        if (rest.startsWith(QLatin1Char('"'))) {
            const qsizetype close = rest.indexOf(QLatin1Char('"'), 1);
            if (close < 0)
                return std::nullopt;
            out << rest.mid(1, close - 1);
            rest = rest.mid(close + 1).trimmed();
        } else {
            const qsizetype space = rest.indexOf(QLatin1Char(' '));
            out << (space < 0 ? rest : rest.left(space));
            rest = space < 0 ? QString() : rest.mid(space + 1).trimmed();
        }
    }
    return out;
}

std::pair<QString, QString> verbAndRest(const QString& arguments)
{
    const qsizetype space = arguments.indexOf(QLatin1Char(' '));
    return {arguments.left(space < 0 ? arguments.size() : space), space < 0 ? QString() : arguments.mid(space + 1)};
}

QString changeRefusal(const QHostAddress& peer, const JobAccess& access)
{
    if (access.level != JobAccess::Level::Write)
        return QStringLiteral("este servidor não aceita mudanças ([ncid] jobs=read)");
    if (!access.mayWrite(peer))
        return QStringLiteral("mudanças só de [ncid] jobs_from= (este cliente: %1)").arg(plainAddress(peer).toString());
    return {};
}

JobAnswer info(const QString& arguments, const ContactJobs& contacts)
{
    const QStringList parts = arguments.split(QStringLiteral("&&"));
    const QString number = parts.front().trimmed();
    if (parts.size() < 2 || parts.size() > 3 || number.isEmpty() || number.size() > kMaxNumberLength)
        return refused(QStringLiteral("use REQ: INFO <número>&&<nome>[&&<linha>]"));
    // PRIVATE, NO-NUMBER and the like have no contact and no rule of their own.
    const bool dialable = hasDigit(number);
    const bool contact = dialable && contacts.lookup && contacts.lookup(number).has_value();
    QString alias = QLatin1String(contact ? "NAMEDEP" : "NOALIAS");
    if (parts.size() == 3)
        alias += QLatin1String(" NOALIAS");  // lines have no aliases here
    const auto list = dialable && contacts.listed ? contacts.listed(number) : std::nullopt;
    const QString status = !list                               ? QStringLiteral("neither")
                           : *list == record::RuleList::Allow ? QStringLiteral("white number")
                                                               : QStringLiteral("black number");
    // Nothing here dials out.
    return {"403 Start of data defining permitted requests\r\n" + crlf(QStringLiteral("INFO: alias %1").arg(alias)) +
                crlf(QStringLiteral("INFO: %1").arg(status)) + "INFO: dial NODIAL\r\n411 End of response\r\n",
            {},
            false};
}

JobAnswer alias(const QString& arguments, const QHostAddress& peer, const JobAccess& access,
                const ContactJobs& contacts)
{
    const auto [verb, rest] = verbAndRest(arguments);
    if (verb != QLatin1String("add") && verb != QLatin1String("modify") && verb != QLatin1String("remove"))
        return refused(QStringLiteral("use REQ: alias add|modify|remove \"<número>&&<apelido>\" \"<tipo>&&<nome>\""));
    const auto parsed = words(rest);
    const qsizetype split = parsed && !parsed->isEmpty() ? parsed->front().indexOf(QStringLiteral("&&")) : -1;
    const QString given = split < 0 ? QString() : parsed->front().left(split).trimmed();
    if (split < 0 || parsed->size() > 2 || !hasDigit(given) || given.size() > kMaxNumberLength)
        return refused(QStringLiteral("use REQ: alias %1 \"<número>&&<apelido>\" \"<tipo>&&<nome>\"").arg(verb));
    // A contact names the calls from its number: NAMEDEP, or NOALIAS from a client that has none yet.
    if (parsed->size() == 2) {
        const QString type = parsed->at(1).section(QStringLiteral("&&"), 0, 0).trimmed();
        if (type != QLatin1String("NAMEDEP") && type != QLatin1String("NOALIAS"))
            return refused(QStringLiteral("só há apelidos de nome por número (NAMEDEP), não %1").arg(lineText(type, 20)));
    }
    const QString number = fieldText(given).trimmed();
    const QString name = fieldText(parsed->front().mid(split + 2), kMaxAliasLength).trimmed();
    // modify to nothing is remove
    const bool removing = verb == QLatin1String("remove") || name.isEmpty();
    if (verb == QLatin1String("add") && name.isEmpty())
        return refused(QStringLiteral("falta o apelido de %1").arg(number));
    if (const QString why = changeRefusal(peer, access); !why.isEmpty())
        return refused(why);
    if (!contacts.lookup || !contacts.set || !contacts.remove)
        return refused(QStringLiteral("sem registro de chamadas, não há contatos"));

    const bool exists = contacts.lookup(number).has_value();
    if (verb == QLatin1String("add") && exists)
        return refused(QStringLiteral("%1 já tem apelido; use modify").arg(number));
    if (verb != QLatin1String("add") && !exists)
        return refused(QStringLiteral("%1 não tem apelido").arg(number));
    QString error;
    const QString who = plainAddress(peer).toString();
    if (removing) {
        if (!contacts.remove(number, &error))
            return refused(error.isEmpty() ? QStringLiteral("%1 não tem apelido").arg(number) : error);
        return {statusBlock(QStringLiteral("Apelido de %1 removido").arg(number)),
                QStringLiteral("NCID: %1 removeu o contato %2").arg(who, number), false};
    }
    if (!contacts.set(number, name, &error))
        return refused(error);
    const bool added = verb == QLatin1String("add");
    return {statusBlock(QStringLiteral("Apelido de %1: %2").arg(number, name)),
            QStringLiteral("NCID: %1 %2 o contato %3 = %4")
                .arg(who, QLatin1String(added ? "acrescentou" : "mudou"), number, name),
            false};
}

JobAnswer list(bool allow, const QString& arguments, const QHostAddress& peer, const JobAccess& access,
               const ContactJobs& contacts)
{
    const QString job = QLatin1String(allow ? "white" : "black");
    const QString listName = QLatin1String(allow ? "liberados" : "bloqueados");
    const auto [verb, rest] = verbAndRest(arguments);
    const auto parsed = words(rest);
    if ((verb != QLatin1String("add") && verb != QLatin1String("remove")) || !parsed || parsed->isEmpty() ||
        parsed->size() > 2 || parsed->front().trimmed().isEmpty() || parsed->front().size() > kMaxNumberLength)
        return refused(QStringLiteral("use REQ: %1 add|remove \"<número>\" \"<comentário>\"").arg(job));
    // As the user wrote it (a prefix keeps its '*'); the record's rule reader judges it.
    const QString value = lineText(parsed->front(), kMaxNumberLength).trimmed();
    const QString reason = parsed->size() == 2 ? fieldText(parsed->at(1), kMaxAliasLength).trimmed() : QString();
    if (const QString why = changeRefusal(peer, access); !why.isEmpty())
        return refused(why);
    if (!contacts.addToList || !contacts.removeFromList)
        return refused(QStringLiteral("sem registro de chamadas, não há listas"));
    QString error;
    const QString who = plainAddress(peer).toString();
    if (verb == QLatin1String("add")) {
        if (!contacts.addToList(allow, value, reason, &error))
            return refused(error);
        return {statusBlock(allow ? QStringLiteral("%1 liberado").arg(value) : QStringLiteral("%1 bloqueado").arg(value)),
                QStringLiteral("NCID: %1 %2 %3").arg(who, QLatin1String(allow ? "liberou" : "bloqueou"), value), false};
    }
    const int removed = contacts.removeFromList(allow, value, &error);
    if (removed < 0)
        return refused(error);
    if (removed == 0)
        return refused(QStringLiteral("%1 não está na lista de %2").arg(value, listName));
    return {statusBlock(QStringLiteral("%1 saiu da lista de %2").arg(value, listName)),
            QStringLiteral("NCID: %1 tirou %2 da lista de %3").arg(who, value, listName), false};
}

// WRK: follows a 401 block; none is ever sent, so there is nothing to accept or reject.
JobAnswer work(const QString& request)
{
    static const QStringList kWords = {QStringLiteral("ACCEPT LOG"), QStringLiteral("ACCEPT LOGS"),
                                       QStringLiteral("REJECT LOG"), QStringLiteral("REJECT LOGS")};
    if (kWords.contains(request))
        return {};
    return refused(QStringLiteral("use WRK: ACCEPT|REJECT LOG|LOGS"));
}

}  // namespace

bool JobAccess::mayWrite(const QHostAddress& peer) const
{
    return level == Level::Write && inRanges(writersFrom, peer);
}

JobAnswer runJob(const QByteArray& line, const QHostAddress& peer, const JobAccess& access,
                 const ContactJobs& contacts)
{
    if (access.level == JobAccess::Level::None)
        return {};
    const QString request = QString::fromUtf8(line.mid(5)).trimmed();
    if (line.startsWith("WRK: "))
        return work(request);
    if (!line.startsWith("REQ: "))
        return {};
    const auto [job, rest] = verbAndRest(request);
    const QString arguments = rest.trimmed();
    if (job == QLatin1String("YO") || job == QLatin1String("ACK"))
        return {};  // acknowledgements, not jobs
    if (job == QLatin1String("INFO"))
        return info(arguments, contacts);
    if (job == QLatin1String("alias"))
        return alias(arguments, peer, access, contacts);
    if (job == QLatin1String("black") || job == QLatin1String("white"))
        return list(job == QLatin1String("white"), arguments, peer, access, contacts);
    const bool bare = arguments.isEmpty();
    if (job == QLatin1String("RELOAD") && bare)
        return {okBlock(QStringLiteral("Nada a recarregar: contatos e listas valem assim que mudam")), {}, false};
    if (job == QLatin1String("REREAD") && bare)
        return {{}, {}, true};
    if ((job == QLatin1String("UPDATE") || job == QLatin1String("UPDATES")) && bare)
        return {okBlock(QStringLiteral("Nenhuma mudança: o registro de chamadas não é reescrito, os contatos valem "
                                       "para as próximas chamadas")),
                {},
                false};
    if (!bare && (job == QLatin1String("RELOAD") || job == QLatin1String("REREAD") || job == QLatin1String("UPDATE") ||
                  job == QLatin1String("UPDATES")))
        return refused(QStringLiteral("REQ: %1 não leva argumentos").arg(job));
    if (job.isEmpty())
        return refused(QStringLiteral("use REQ: <pedido> [<argumentos>]"));
    return refused(QStringLiteral("pedido desconhecido: %1").arg(lineText(job, 20)));
}

}  // namespace bina::ncid

#include "web/panel_api.h"

#include "settings/printable_text.h"
#include "numbers/phone_number.h"
#include "publish/payloads.h"
#include "record/call_export.h"
#include "record/contact_files.h"
#include "record/reader.h"
#include "web/static_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace bina::web {

namespace {

constexpr const char* kCookie = "bina_sessao";
constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 500;
constexpr int kMaxCsvCalls = 1'000'000;
constexpr qsizetype kMaxName = 100;
constexpr qsizetype kMaxNumber = 40;
// Calls in progress /api/ports lists besides the board's own ports (gateway lines, many boards).
constexpr int kMaxListedLines = 500;

HttpReply json(int status, const QJsonObject& object)
{
    HttpReply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

HttpReply failure(int status, const QString& text)
{
    return json(status, QJsonObject{{QStringLiteral("erro"), text}});
}

HttpReply redirect(const std::string& location)
{
    HttpReply reply;
    reply.status = 303;
    reply.contentType.clear();
    reply.headers.emplace_back("Location", location);
    return reply;
}

std::string cookieValue(const std::string& header, const std::string& name)
{
    std::string_view rest(header);
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        std::string_view part = rest.substr(0, semi);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
        if (semi == std::string_view::npos)
            break;
        rest.remove_prefix(semi + 1);
    }
    return {};
}

// Compares without stopping at the first difference, so the time taken says nothing of the token.
bool sameToken(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::vector<std::string> pathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

std::optional<std::int64_t> wholeNumber(const std::string& text, std::int64_t min, std::int64_t max)
{
    bool ok = false;
    const qint64 value = QString::fromStdString(text).toLongLong(&ok);
    if (!ok || value < min || value > max || text.empty() || text[0] == '+')
        return std::nullopt;
    return value;
}

// YYYY-MM-DD (a whole day, local time; `endOfDay` moves it to the next midnight) or ISO 8601.
std::optional<QDateTime> dateValue(const std::string& text, bool endOfDay)
{
    const QString value = QString::fromStdString(text).trimmed();
    const QDate date = QDate::fromString(value, Qt::ISODate);
    if (date.isValid() && value.size() == 10)
        return QDateTime(endOfDay ? date.addDays(1) : date, QTime(0, 0), Qt::LocalTime).toUTC();
    const QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (time.isValid())
        return time.toUTC();
    return std::nullopt;
}

// The filters of /api/calls and /api/reports; an error text when one is wrong. A number typed
// without its area code is taken to be from the board's area, as bina-history takes it, and
// its last digits alone find every number ending so.
QString readQuery(const HttpRequest& request, const numbers::LocalArea& area, record::CallQuery* query)
{
    query->area = area;
    if (const std::string port = request.queryValue("port"); !port.empty()) {
        const auto value = wholeNumber(port, 1, 32767);
        if (!value)
            return QStringLiteral("port: número de porta inválido");
        query->port = int(*value);
    }
    query->number = QString::fromStdString(request.queryValue("number")).left(kMaxNumber);
    query->numberEnding = true;
    if (const std::string since = request.queryValue("since"); !since.empty()) {
        const auto value = dateValue(since, false);
        if (!value)
            return QStringLiteral("since: use AAAA-MM-DD ou AAAA-MM-DDTHH:MM");
        query->since = *value;
    }
    if (const std::string until = request.queryValue("until"); !until.empty()) {
        const auto value = dateValue(until, true);
        if (!value)
            return QStringLiteral("until: use AAAA-MM-DD ou AAAA-MM-DDTHH:MM");
        query->until = *value;
    }
    const std::string outcome = request.queryValue("outcome");
    if (outcome == "answered")
        query->outcome = record::CallQuery::Outcome::Answered;
    else if (outcome == "missed")
        query->outcome = record::CallQuery::Outcome::Missed;
    else if (outcome == "blocked")
        query->outcome = record::CallQuery::Outcome::Blocked;
    else if (outcome == "open")
        query->outcome = record::CallQuery::Outcome::Open;
    else if (!outcome.empty() && outcome != "any")
        return QStringLiteral("outcome: use answered, missed, blocked ou open");
    query->notReturned = request.queryValue("not_returned") == "1";
    // A board's id, as the central database names it; one that is not there finds nothing.
    query->board = QString::fromStdString(request.queryValue("board")).left(200);
    return {};
}

QJsonObject callObject(const record::CallRow& call)
{
    QJsonObject object = record::callJsonObject(call);
    object.insert(QStringLiteral("answered"), call.answered());
    object.insert(QStringLiteral("missed"), call.missed());
    object.insert(QStringLiteral("returned_utc"), call.returnedUtc.isValid() ? QJsonValue(record::isoUtc(call.returnedUtc))
                                                                             : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("returned_by"), call.returnedBy);
    return object;
}

publish::LineState stateOf(const record::CallRow& call)
{
    if (call.endUtc.isValid() || call.hungUpUtc.isValid())
        return publish::LineState::Idle;
    return call.answered() ? publish::LineState::Answered : publish::LineState::Ringing;
}

// The JSON object of a request body, or nullopt.
std::optional<QJsonObject> bodyObject(const HttpRequest& request)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Caller and user text kept as it is, without control characters and bounded.
QString cleanText(const QString& text, qsizetype max)
{
    QString out;
    for (const QChar c : text.trimmed()) {
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            out += c;
    }
    return out.left(max);
}

// Missed among the calls that ended answered or missed (blocked and open ones are neither).
double missedRate(std::int64_t answered, std::int64_t missed)
{
    return answered + missed > 0 ? double(missed) / double(answered + missed) : 0.0;
}

QString quotedForLog(const QString& text)
{
    return QLatin1Char('"') + settings::printableExcerpt(text, 40) + QLatin1Char('"');
}

}  // namespace

QString PanelApi::nationalForm(const QString& number) const
{
    return numbers::parseNumber(number, reader_.localArea()).national;
}

PanelApi::PanelApi(record::Reader& reader, PanelInfo info, std::function<void(const QString&)> notice)
    : reader_(reader), info_(std::move(info)), notice_(std::move(notice))
{}

std::int64_t PanelApi::latestEventId() const
{
    return reader_.lastEventId();
}

HttpReply PanelApi::handle(const HttpRequest& request)
{
    if (request.path.rfind("/api/", 0) == 0)
        return api(request);
    if (request.method != "GET" && request.method != "HEAD")
        return failure(405, QStringLiteral("método não permitido"));
    // Scripts, styles and the login page need no login; every other page does.
    if (request.path == "/login")
        return staticFile("/login.html");
    if (request.path.rfind("/static/", 0) == 0)
        return staticFile(request.path.substr(7));
    if (request.path != "/" && request.path != "/index.html")
        return failure(404, QStringLiteral("página não encontrada"));
    if (!sessions_.find(cookieValue(request.header("cookie"), kCookie)))
        return redirect("/login");
    return staticFile("/index.html");
}

HttpReply PanelApi::api(const HttpRequest& request)
{
    const std::vector<std::string> parts = pathParts(request.path);  // "api", ...
    const std::string& method = request.method;
    const std::string what = parts.size() > 1 ? parts[1] : std::string();
    // A request from a page of another site is refused before anything else.
    const std::string origin = request.header("origin");
    if (!origin.empty() && origin != "null") {
        const std::string host = request.header("host");
        const std::size_t scheme = origin.find("://");
        if (host.empty() || scheme == std::string::npos || origin.substr(scheme + 3) != host)
            return failure(403, QStringLiteral("pedido de outra origem recusado"));
    }
    if (what == "login" && parts.size() == 2) {
        if (method != "POST")
            return failure(405, QStringLiteral("use POST"));
        return login(request);
    }
    Caller caller;
    caller.token = cookieValue(request.header("cookie"), kCookie);
    const auto found = sessions_.find(caller.token);
    if (!found)
        return failure(401, QStringLiteral("entre com usuário e senha"));
    caller.login = *found;
    if (method != "GET" && method != "HEAD" && !sameToken(request.header("x-csrf-token"), caller.login.csrf))
        return failure(403, QStringLiteral("token CSRF ausente ou errado (recarregue a página)"));

    const auto id = [&](std::size_t index) {
        return parts.size() > index ? wholeNumber(parts[index], 1, std::numeric_limits<std::int64_t>::max())
                                    : std::nullopt;
    };
    if (what == "logout" && parts.size() == 2 && method == "POST")
        return logout(request, caller);
    if (what == "session" && parts.size() == 2 && method == "GET")
        return session(caller);
    if (what == "calls") {
        if (parts.size() == 2 && method == "GET")
            return calls(request);
        if (parts.size() == 3 && method == "GET" && id(2))
            return call(*id(2));
        if (parts.size() == 4 && parts[3] == "returned" && method == "POST" && id(2))
            return returned(*id(2), caller);
    }
    if (what == "ports" && parts.size() == 2 && method == "GET")
        return ports();
    if (what == "events" && parts.size() == 2 && method == "GET")
        return events(request);
    if (what == "contacts")
        return contacts(request, parts, caller);
    if (what == "reports" && parts.size() == 2 && method == "GET")
        return reports(request);
    if (what == "rules")
        return rules(request, parts, caller);
    if (what == "users")
        return users(request, parts, caller);
    return failure(404, QStringLiteral("não existe: %1 %2")
                            .arg(QString::fromStdString(method), settings::printableExcerpt(
                                                                      QString::fromStdString(request.path), 80)));
}

HttpReply PanelApi::login(const HttpRequest& request)
{
    // A plain form (urlencoded) or the page's script (JSON).
    const bool form = request.header("content-type").rfind("application/x-www-form-urlencoded", 0) == 0;
    QString name;
    QByteArray password;
    if (form) {
        const auto fields = parseUrlEncoded(request.body);
        const auto field = [&](const char* key) {
            const auto found = fields.find(key);
            return found == fields.end() ? std::string() : found->second;
        };
        name = QString::fromStdString(field("usuario")).trimmed();
        password = QByteArray::fromStdString(field("senha"));
    } else {
        const auto body = bodyObject(request);
        if (!body)
            return failure(400, QStringLiteral("envie {\"usuario\": ..., \"senha\": ...}"));
        name = body->value(QStringLiteral("usuario")).toString().trimmed();
        password = body->value(QStringLiteral("senha")).toString().toUtf8();
    }
    const auto refuse = [&](int status, const QString& text, const char* formError) {
        if (form)
            return redirect(std::string("/login?erro=") + formError);
        HttpReply reply = failure(status, text);
        if (status == 429 || status == 503)
            reply.headers.emplace_back("Retry-After", status == 429 ? "12" : "1");
        return reply;
    };
    if (name.isEmpty() || password.isEmpty() || name.size() > 64 || password.size() > 1024)
        return refuse(401, QStringLiteral("usuário ou senha errados"), "senha");
    switch (limiter_.begin(request.peer)) {
    case LoginLimiter::Verdict::TooMany:
        notice_(QStringLiteral("Painel: tentativas demais de entrar a partir de %1").arg(QString::fromStdString(request.peer)));
        return refuse(429, QStringLiteral("tentativas demais; espere um pouco e tente de novo"), "limite");
    case LoginLimiter::Verdict::Busy:
        return refuse(503, QStringLiteral("servidor ocupado; tente de novo em um instante"), "ocupado");
    case LoginLimiter::Verdict::Go:
        break;
    }
    const std::optional<record::User> user = reader_.checkPassword(name, password);
    limiter_.done();
    if (!user) {
        notice_(QStringLiteral("Painel: entrada recusada para %1 a partir de %2")
                    .arg(quotedForLog(name), QString::fromStdString(request.peer)));
        return refuse(401, QStringLiteral("usuário ou senha errados"), "senha");
    }
    const std::string token = sessions_.open(user->name, user->role);
    const auto login = sessions_.find(token);
    notice_(QStringLiteral("Painel: %1 (%2) entrou a partir de %3")
                .arg(quotedForLog(user->name), user->role, QString::fromStdString(request.peer)));
    HttpReply reply = form ? redirect("/")
                           : json(200, QJsonObject{{QStringLiteral("user"), user->name},
                                                   {QStringLiteral("role"), user->role},
                                                   {QStringLiteral("csrf"), QString::fromStdString(login->csrf)}});
    reply.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" +
                                                 (request.tls ? "; Secure" : ""));
    return reply;
}

HttpReply PanelApi::logout(const HttpRequest& request, const Caller& caller)
{
    sessions_.close(caller.token);
    HttpReply reply = json(200, QJsonObject{{QStringLiteral("ok"), true}});
    reply.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                                 (request.tls ? "; Secure" : ""));
    return reply;
}

HttpReply PanelApi::session(const Caller& caller) const
{
    // More than one on the central database: the pages then filter and count by board.
    const std::vector<QString> boards = reader_.boards();
    QJsonArray labels;
    for (int port = 1; port <= info_.portCount; ++port) {
        const QString label = std::size_t(port) <= info_.labels.size() ? info_.labels[port - 1] : QString();
        labels.append(label.isEmpty() ? QStringLiteral("Porta %1").arg(port) : label);
    }
    return json(200, QJsonObject{{QStringLiteral("user"), caller.login.user},
                                 {QStringLiteral("role"), caller.login.role},
                                 {QStringLiteral("csrf"), QString::fromStdString(caller.login.csrf)},
                                 {QStringLiteral("screen_pop_url"), info_.screenPopUrl},
                                 {QStringLiteral("ports"), labels},
                                 {QStringLiteral("boards"), QJsonArray::fromStringList(QStringList(
                                                                boards.begin(), boards.end()))}});
}

HttpReply PanelApi::calls(const HttpRequest& request) const
{
    record::CallQuery query;
    if (const QString problem = readQuery(request, reader_.localArea(), &query); !problem.isEmpty())
        return failure(400, problem);
    const bool csv = request.queryValue("format") == "csv";
    const int defaultLimit = csv ? kMaxCsvCalls : kDefaultPage;
    const std::string limit = request.queryValue("limit");
    const auto limitValue = limit.empty() ? std::optional<std::int64_t>(defaultLimit)
                                          : wholeNumber(limit, 1, csv ? kMaxCsvCalls : kMaxPage);
    const std::string offset = request.queryValue("offset");
    const auto offsetValue = offset.empty() ? std::optional<std::int64_t>(0) : wholeNumber(offset, 0, 1'000'000'000);
    if (!limitValue || !offsetValue)
        return failure(400, QStringLiteral("limit (1..%1) ou offset inválido").arg(csv ? kMaxCsvCalls : kMaxPage));
    query.limit = int(*limitValue);
    query.offset = int(*offsetValue);
    QString error;
    const std::vector<record::CallRow> rows = reader_.findCalls(query, &error);
    if (!error.isEmpty())
        return failure(500, error);
    if (csv) {
        HttpReply reply;
        reply.contentType = "text/csv; charset=utf-8";
        QString text = record::csvHeader();
        for (const record::CallRow& row : rows)
            text += record::callCsvRow(row);
        reply.body = text.toStdString();
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"chamadas.csv\"");
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
    }
    QJsonArray list;
    for (const record::CallRow& row : rows)
        list.append(callObject(row));
    const std::int64_t total = reader_.countCalls(query, &error);
    return json(200, QJsonObject{{QStringLiteral("total"), qint64(total)},
                                 {QStringLiteral("offset"), query.offset},
                                 {QStringLiteral("limit"), query.limit},
                                 {QStringLiteral("calls"), list}});
}

HttpReply PanelApi::call(std::int64_t id) const
{
    const auto row = reader_.call(id);
    if (!row)
        return failure(404, QStringLiteral("chamada %1 não encontrada").arg(id));
    return json(200, callObject(*row));
}

HttpReply PanelApi::ports() const
{
    // The latest event first: whatever happens after it comes in the stream from there.
    const std::int64_t latest = reader_.lastEventId();
    record::CallQuery open;
    open.outcome = record::CallQuery::Outcome::Open;
    open.limit = info_.portCount * 4 + kMaxListedLines;
    const std::vector<record::CallRow> calls = reader_.findCalls(open);
    QJsonArray list;
    for (int port = 1; port <= info_.portCount; ++port) {
        const auto current = std::find_if(calls.begin(), calls.end(), [port](const record::CallRow& c) {
            return c.port == port && c.line.isEmpty() && stateOf(c) != publish::LineState::Idle;
        });
        const bool busy = current != calls.end();
        list.append(QJsonObject{
            {QStringLiteral("port"), port},
            {QStringLiteral("state"), publish::lineStateName(busy ? stateOf(*current) : publish::LineState::Idle)},
            {QStringLiteral("call"), busy ? QJsonValue(callObject(*current)) : QJsonValue(QJsonValue::Null)}});
    }
    // Lines with no card of their own until they have a call: other gateways' lines and, with no
    // ports of its own (the central database), every board's ports. Newest call first, one each,
    // keyed as the live events key them (board, then port or line).
    std::set<std::pair<QString, QString>> listed;
    for (const record::CallRow& call : calls) {
        const bool gatewayLine = !call.line.isEmpty();
        if ((info_.portCount > 0 && !gatewayLine) || stateOf(call) == publish::LineState::Idle)
            continue;
        if (!listed.emplace(call.boardId, gatewayLine ? call.line : QString::number(call.port)).second)
            continue;
        QJsonObject entry{{QStringLiteral("board"), call.boardId},
                          {QStringLiteral("state"), publish::lineStateName(stateOf(call))},
                          {QStringLiteral("call"), callObject(call)}};
        if (gatewayLine)
            entry.insert(QStringLiteral("line"), call.line);
        else
            entry.insert(QStringLiteral("port"), call.port);
        list.append(entry);
    }
    return json(200, QJsonObject{{QStringLiteral("last_event_id"), qint64(latest)}, {QStringLiteral("ports"), list}});
}

HttpReply PanelApi::events(const HttpRequest& request) const
{
    // A reconnecting EventSource names the last event it had; a new one says where its page's
    // state was read (?after=, the last_event_id of /api/ports).
    std::string after = request.header("last-event-id");
    if (after.empty())
        after = request.queryValue("after");
    const auto from = after.empty() ? std::optional<std::int64_t>(reader_.lastEventId())
                                    : wholeNumber(after, 0, std::numeric_limits<std::int64_t>::max());
    if (!from)
        return failure(400, QStringLiteral("after: número de evento inválido"));
    HttpReply reply;
    reply.contentType = "text/event-stream";
    reply.stream = true;
    reply.streamAfter = *from;
    return reply;
}

HttpReply PanelApi::returned(std::int64_t id, const Caller& caller)
{
    QString error;
    if (!reader_.call(id))
        return failure(404, QStringLiteral("chamada %1 não encontrada").arg(id));
    if (!reader_.markReturned(id, caller.login.user, &error))
        return failure(409, error);
    return call(id);
}

HttpReply PanelApi::contacts(const HttpRequest& request, const std::vector<std::string>& parts, const Caller&)
{
    const std::string& method = request.method;
    QString error;
    if (parts.size() == 2 && method == "GET") {
        QJsonArray list;
        for (const record::Contact& contact : reader_.contacts(&error))
            list.append(QJsonObject{{QStringLiteral("id"), contact.number},
                                    {QStringLiteral("number"), contact.number},
                                    {QStringLiteral("national"), nationalForm(contact.number)},
                                    {QStringLiteral("name"), contact.name}});
        if (!error.isEmpty())
            return failure(500, error);
        return json(200, QJsonObject{{QStringLiteral("contacts"), list}});
    }
    if (parts.size() == 3 && parts[2] == "import" && method == "POST") {
        const QString fileName = QString::fromStdString(request.header("x-file-name"));
        const record::ContactFile file = record::contactsFromBytes(QByteArray::fromStdString(request.body), fileName);
        if (!file.error.isEmpty())
            return failure(400, file.error);
        if (!reader_.importContacts(file.contacts, &error))
            return failure(400, error);
        return json(200, QJsonObject{{QStringLiteral("imported"), qint64(file.contacts.size())},
                                     {QStringLiteral("problems"), QJsonArray::fromStringList(file.problems)}});
    }
    const bool add = parts.size() == 2 && method == "POST";
    const bool change = parts.size() == 3 && (method == "PUT" || method == "POST");
    if (add || change) {
        const auto body = bodyObject(request);
        if (!body)
            return failure(400, QStringLiteral("envie {\"number\": ..., \"name\": ...}"));
        const QString number = cleanText(body->value(QStringLiteral("number")).toString(), kMaxNumber);
        const QString name = cleanText(body->value(QStringLiteral("name")).toString(), kMaxName);
        if (name.isEmpty())
            return failure(400, QStringLiteral("o contato precisa de um nome"));
        if (!reader_.setContact(number, name, &error))
            return failure(400, error);
        // A changed number that is another number: the old one goes once the new one is in.
        const QString old = change ? QString::fromStdString(parts[2]) : QString();
        if (change && numbers::numberKey(old, {}) != numbers::numberKey(number, {}))
            reader_.removeContact(old, &error);
        return json(add ? 201 : 200, QJsonObject{{QStringLiteral("id"), number},
                                                 {QStringLiteral("number"), number},
                                                 {QStringLiteral("name"), name}});
    }
    if (parts.size() == 3 && method == "DELETE") {
        if (reader_.removeContact(QString::fromStdString(parts[2]), &error))
            return json(200, QJsonObject{{QStringLiteral("ok"), true}});
        return error.isEmpty() ? failure(404, QStringLiteral("contato não encontrado")) : failure(500, error);
    }
    return failure(405, QStringLiteral("método não permitido"));
}

HttpReply PanelApi::reports(const HttpRequest& request) const
{
    record::CallQuery query;
    if (const QString problem = readQuery(request, reader_.localArea(), &query); !problem.isEmpty())
        return failure(400, problem);
    QString error;
    const record::CallReport report = reader_.report(query, &error);
    if (!error.isEmpty())
        return failure(500, error);
    QJsonArray perHour;
    for (const auto& [hour, count] : report.perHour)
        perHour.append(QJsonObject{{QStringLiteral("hour"), hour}, {QStringLiteral("calls"), qint64(count)}});
    QJsonArray perDay;
    for (const auto& [day, count] : report.perDay)
        perDay.append(QJsonObject{{QStringLiteral("day"), day}, {QStringLiteral("calls"), qint64(count)}});
    // The record splits a place's calls by outcome only when the query takes every outcome;
    // otherwise they are all of the one asked for.
    using Outcome = record::CallQuery::Outcome;
    const auto countOf = [&query](const auto& counts, const auto& place, std::int64_t all, Outcome outcome) {
        if (query.outcome != Outcome::Any)
            return query.outcome == outcome ? all : std::int64_t{0};
        const auto found = std::find_if(counts.begin(), counts.end(), [&place](const auto& c) { return c.first == place; });
        return found == counts.end() ? std::int64_t{0} : found->second;
    };
    QJsonArray perPort;
    const auto place = [&](QJsonObject object, std::int64_t count, std::int64_t answered, std::int64_t missed) {
        object.insert(QStringLiteral("calls"), qint64(count));
        object.insert(QStringLiteral("answered"), qint64(answered));
        object.insert(QStringLiteral("missed"), qint64(missed));
        object.insert(QStringLiteral("missed_rate"), missedRate(answered, missed));
        return object;
    };
    for (const auto& [port, count] : report.perPort)
        perPort.append(place({{QStringLiteral("port"), port}}, count,
                             countOf(report.perPortAnswered, port, count, Outcome::Answered),
                             countOf(report.perPortMissed, port, count, Outcome::Missed)));
    QJsonArray perLine;
    for (const auto& [line, count] : report.perLine)
        perLine.append(place({{QStringLiteral("line"), line}}, count,
                             countOf(report.perLineAnswered, line, count, Outcome::Answered),
                             countOf(report.perLineMissed, line, count, Outcome::Missed)));
    QJsonArray perBoard;
    for (const auto& [board, count] : report.perBoard)
        perBoard.append(QJsonObject{{QStringLiteral("board"), board}, {QStringLiteral("calls"), qint64(count)}});
    QJsonArray top;
    for (const auto& caller : report.topCallers)
        top.append(QJsonObject{{QStringLiteral("number"), caller.number},
                               {QStringLiteral("national"), nationalForm(caller.number)},
                               {QStringLiteral("name"), caller.name},
                               {QStringLiteral("calls"), qint64(caller.calls)}});
    return json(200, QJsonObject{{QStringLiteral("total"), qint64(report.total)},
                                 {QStringLiteral("answered"), qint64(report.answered)},
                                 {QStringLiteral("missed"), qint64(report.missed)},
                                 {QStringLiteral("missed_rate"), missedRate(report.answered, report.missed)},
                                 {QStringLiteral("per_hour"), perHour},
                                 {QStringLiteral("per_day"), perDay},
                                 {QStringLiteral("per_port"), perPort},
                                 {QStringLiteral("per_line"), perLine},
                                 {QStringLiteral("per_board"), perBoard},
                                 {QStringLiteral("top_callers"), top}});
}

namespace {

QJsonObject ruleObject(const record::CallRule& rule)
{
    return QJsonObject{{QStringLiteral("id"), qint64(rule.id)},
                       {QStringLiteral("list"), record::ruleListWord(rule.list)},
                       {QStringLiteral("target"), record::ruleTargetWord(rule.target)},
                       {QStringLiteral("value"), rule.value},
                       {QStringLiteral("reason"), rule.reason},
                       {QStringLiteral("hours"), rule.window.hoursText()},
                       {QStringLiteral("days"), rule.window.daysText()},
                       {QStringLiteral("text"), rule.text()}};
}

}  // namespace

HttpReply PanelApi::rules(const HttpRequest& request, const std::vector<std::string>& parts, const Caller& caller)
{
    const std::string& method = request.method;
    QString error;
    if (parts.size() == 2 && method == "GET") {
        QJsonArray list;
        for (const record::CallRule& rule : reader_.rules(std::nullopt, &error))
            list.append(ruleObject(rule));
        if (!error.isEmpty())
            return failure(500, error);
        return json(200, QJsonObject{{QStringLiteral("rules"), list}});
    }
    if (caller.login.role != QLatin1String(record::kRoleAdmin))
        return failure(403, QStringLiteral("só um administrador muda os bloqueios"));
    // 0: no rule named (ids start at 1). A plain number: GCC 12 takes an optional here for unset.
    const std::int64_t id =
        parts.size() == 3 ? wholeNumber(parts[2], 1, std::numeric_limits<std::int64_t>::max()).value_or(0) : 0;
    const bool add = parts.size() == 2 && method == "POST";
    const bool change = id != 0 && (method == "PUT" || method == "POST");
    if (add || change) {
        const auto body = bodyObject(request);
        if (!body)
            return failure(400, QStringLiteral("envie {\"list\": \"block|allow\", \"value\": ..., \"reason\", \"hours\", \"days\"}"));
        const auto list = record::ruleListFromWord(body->value(QStringLiteral("list")).toString(QStringLiteral("block")));
        if (!list)
            return failure(400, QStringLiteral("list: use block ou allow"));
        const auto text = [&](const char* key, qsizetype max) { return cleanText(body->value(QLatin1String(key)).toString(), max); };
        const auto rule = record::makeRule(*list, text("value", kMaxNumber), text("reason", kMaxName), text("hours", 20),
                                           text("days", 40), reader_.localArea(), &error);
        if (!rule)
            return failure(400, error);
        const auto stored = reader_.addRule(*rule, &error);
        if (!stored)
            return failure(500, error);
        if (change && *stored != id)
            reader_.removeRule(id, &error);
        notice_(QStringLiteral("Painel: %1 gravou a regra %2 (%3)")
                    .arg(quotedForLog(caller.login.user), quotedForLog(rule->text()), record::ruleListWord(*list)));
        for (const record::CallRule& saved : reader_.rules(*list, &error)) {
            if (saved.id == *stored)
                return json(add ? 201 : 200, ruleObject(saved));
        }
        return json(add ? 201 : 200, QJsonObject{{QStringLiteral("id"), qint64(*stored)}});
    }
    if (id != 0 && method == "DELETE") {
        if (reader_.removeRule(id, &error)) {
            notice_(QStringLiteral("Painel: %1 apagou a regra %2").arg(quotedForLog(caller.login.user)).arg(id));
            return json(200, QJsonObject{{QStringLiteral("ok"), true}});
        }
        return error.isEmpty() ? failure(404, QStringLiteral("regra não encontrada")) : failure(500, error);
    }
    return failure(405, QStringLiteral("método não permitido"));
}

HttpReply PanelApi::users(const HttpRequest& request, const std::vector<std::string>& parts, const Caller& caller)
{
    if (caller.login.role != QLatin1String(record::kRoleAdmin))
        return failure(403, QStringLiteral("só um administrador cuida dos usuários"));
    const std::string& method = request.method;
    QString error;
    if (parts.size() == 2 && method == "GET") {
        QJsonArray list;
        for (const record::User& user : reader_.users(&error))
            list.append(QJsonObject{{QStringLiteral("name"), user.name}, {QStringLiteral("role"), user.role}});
        return json(200, QJsonObject{{QStringLiteral("users"), list}});
    }
    if (parts.size() == 2 && method == "POST") {
        const auto body = bodyObject(request);
        if (!body)
            return failure(400, QStringLiteral("envie {\"name\": ..., \"role\": ..., \"password\": ...}"));
        const QString name = body->value(QStringLiteral("name")).toString().trimmed();
        const QString role = body->value(QStringLiteral("role")).toString();
        if (!reader_.setUser(name, role, body->value(QStringLiteral("password")).toString().toUtf8(), &error))
            return failure(400, error);
        sessions_.closeUser(name);
        notice_(QStringLiteral("Painel: %1 gravou o usuário %2 (%3)").arg(quotedForLog(caller.login.user), quotedForLog(name), role));
        return json(201, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("role"), role}});
    }
    if (parts.size() == 3 && method == "DELETE") {
        const QString name = QString::fromStdString(parts[2]);
        if (!reader_.removeUser(name, &error))
            return error.isEmpty() ? failure(404, QStringLiteral("usuário não encontrado")) : failure(500, error);
        sessions_.closeUser(name);
        notice_(QStringLiteral("Painel: %1 apagou o usuário %2").arg(quotedForLog(caller.login.user), quotedForLog(name)));
        return json(200, QJsonObject{{QStringLiteral("ok"), true}});
    }
    return failure(405, QStringLiteral("método não permitido"));
}

}  // namespace bina::web

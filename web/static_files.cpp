#include "web/static_files.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>

namespace bina::web {

namespace {

std::string contentType(const std::string& path)
{
    const auto endsWith = [&](const char* ending) {
        const std::size_t n = std::strlen(ending);
        return path.size() >= n && path.compare(path.size() - n, n, ending) == 0;
    };
    if (endsWith(".html"))
        return "text/html; charset=utf-8";
    if (endsWith(".js"))
        return "text/javascript; charset=utf-8";
    if (endsWith(".css"))
        return "text/css; charset=utf-8";
    if (endsWith(".svg"))
        return "image/svg+xml";
    if (endsWith(".png"))
        return "image/png";
    return "application/octet-stream";
}

}  // namespace

HttpReply staticFile(const std::string& path)
{
    HttpReply reply;
    // Names only: letters, digits, dots and dashes after one slash, so nothing outside is reached.
    static const QRegularExpression name(QStringLiteral("^/[a-z0-9][a-z0-9.-]*$"));
    const QString wanted = QString::fromStdString(path);
    QString file;
    if (wanted == QLatin1String("/chart.min.js"))
        file = QStringLiteral(BINA_CHARTJS_FILE);
    else if (name.match(wanted).hasMatch() && !wanted.contains(QLatin1String("..")))
        file = QStringLiteral(":/web") + wanted;
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        reply.status = 404;
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = "Página não encontrada";
        return reply;
    }
    reply.body = in.readAll().toStdString();
    reply.contentType = contentType(path);
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
}

}  // namespace bina::web

/*
 * Turns the collector's INI file into a CollectorSettings or a one-line error.
 * readCollectorSettings goes key by key: it reads and trims the text, fills in a default where
 * there is one, then checks it, and the first failure ends the reading. What was filled in before
 * a failure stays in the result, so a caller has to look at `error` before using the settings. The
 * [mqtt] and [web] sections are read by their own functions from the same open file, and what the
 * collector demands of MQTT beyond that is checked afterwards.
 */
#include "collector/collector_settings.h"

#include "collector/pg_connection.h"

#include "publish/secret_files.h"
#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>


namespace bina::collector {

namespace {

// The two-argument arg() fills both places in one pass, so a "%1" inside `why`, which can quote
// the user's text, stays as it is.
QString invalid(const QString& key, const QString& why)
{
    return QStringLiteral("Valor inválido em [collector] %1=: %2").arg(key, why);
}

// Whether every level of `root` may be one level of a topic name.
bool isTopicRoot(const QString& root)
{
    if (root.isEmpty())
        return false;
    // split() keeps empty parts: "a//b" gives "a", "" and "b", so the empty level is put to
    // isTopicLevel() like the others.
    for (const QString& level : root.split(u'/')) {
        if (!publish::isTopicLevel(level))
            return false;
    }
    return true;
}

// The password never sits in the string: the settings file can be shown around.
QString checkDatabase(const QString& database)
{
    if (database.isEmpty())
        return QStringLiteral("Falta [collector] database= (por exemplo postgresql://usuario@servidor/bina)");
    QString why;
    // An empty return means the string is usable. Unreadable alone leaves the switch, for the
    // general message that carries `why` from the check.
    switch (checkConnectionString(database, &why)) {
    case ConnectionString::Usable:
        return {};
    case ConnectionString::HoldsPassword:
        return QStringLiteral("A senha do banco não vai em [collector] database=: ponha-a num arquivo e dê "
                              "[collector] database_password_file=");
    case ConnectionString::Unreadable:
        break;
    }
    return invalid(QStringLiteral("database"), why);
}

}  // namespace

CollectorSettingsResult readCollectorSettings(const QString& path)
{
    CollectorSettingsResult result;
    // QSettings opens a missing file as an empty one without complaint, so without this test a
    // mistyped path would be reported as a missing database= key.
    if (!QFileInfo(path).isFile()) {
        result.error = QStringLiteral("Arquivo de configurações não encontrado: ") + settings::printableExcerpt(path);
        return result;
    }
    const QSettings file(path, QSettings::IniFormat);
    const QString baseDir = QFileInfo(path).absolutePath();
    CollectorSettings& s = result.settings;

    s.database = settings::settingText(file, QStringLiteral("collector/database")).trimmed();
    if (QString error = checkDatabase(s.database); !error.isEmpty()) {
        result.error = error;
        return result;
    }
    const QString passwordFile = settings::settingText(file, QStringLiteral("collector/database_password_file")).trimmed();
    if (!passwordFile.isEmpty()) {
        QString error;
        // A relative name is resolved against the settings file's folder, not the working
        // directory; an absolute one is kept. Without the key the password stays empty and no file
        // is read.
        const QString file = QFileInfo(QDir(baseDir), passwordFile).absoluteFilePath();
        if (!publish::readPasswordFile(file,
                                       QStringLiteral("o arquivo de senha do banco ([collector] database_password_file=)"),
                                       &s.databasePassword, &error)) {
            result.error = error;
            return result;
        }
    }
    s.organisation = settings::settingText(file, QStringLiteral("collector/organisation")).trimmed();
    if (s.organisation.isEmpty())
        s.organisation = QStringLiteral("bina");
    // size() counts UTF-16 units: 200 pass, 201 are refused. The default is already in place, so
    // the name is never empty from here on.
    if (s.organisation.size() > 200) {
        result.error = invalid(QStringLiteral("organisation"), QStringLiteral("mais de 200 caracteres"));
        return result;
    }
    s.topicRoot = settings::settingText(file, QStringLiteral("collector/topic_root")).trimmed();
    if (s.topicRoot.isEmpty())
        s.topicRoot = QStringLiteral("bina");
    if (!isTopicRoot(s.topicRoot)) {
        result.error = invalid(QStringLiteral("topic_root"),
                               settings::printableExcerpt(s.topicRoot) + QStringLiteral(" (níveis sem +, # nem vazios)"));
        return result;
    }
    s.group = settings::settingText(file, QStringLiteral("collector/group")).trimmed();
    if (s.group.isEmpty())
        s.group = QStringLiteral("bina-collector");
    if (!publish::isTopicLevel(s.group)) {
        result.error = invalid(QStringLiteral("group"), settings::printableExcerpt(s.group) + QStringLiteral(" (sem /, + nem #)"));
        return result;
    }

    // Has to follow the topic_root= block, since the default is built from the checked root:
    // topic_root=acme/sul gives "acme/sul/central".
    s.centralTopic = settings::settingText(file, QStringLiteral("collector/central_topic")).trimmed();
    if (s.centralTopic.isEmpty())
        s.centralTopic = s.topicRoot + QStringLiteral("/central");
    if (!isTopicRoot(s.centralTopic)) {
        result.error = invalid(QStringLiteral("central_topic"),
                               settings::printableExcerpt(s.centralTopic) + QStringLiteral(" (níveis sem +, # nem vazios)"));
        return result;
    }
    // Room for the topic and the packet's header below the boards' default max_packet=.
    constexpr qint64 kMostPageBytes = publish::kDefaultMaxPacketBytes - 8 * 1024;
    const QString pageBytes = settings::settingText(file, QStringLiteral("collector/central_page_bytes")).trimmed();
    if (!pageBytes.isEmpty()) {
        bool ok = false;
        // toLongLong() returns 0 and clears `ok` on text that is not a number, so the field may
        // hold a useless value here; the error set below is what keeps it from being used. Without
        // the key the struct's own 256 KiB stays.
        s.centralPageBytes = pageBytes.toLongLong(&ok);
        if (!ok || s.centralPageBytes < publish::kLeastMaxPacketBytes || s.centralPageBytes > kMostPageBytes) {
            result.error = invalid(QStringLiteral("central_page_bytes"),
                                   QStringLiteral("%1 (de %2 a %3)")
                                       .arg(settings::printableExcerpt(pageBytes))
                                       .arg(publish::kLeastMaxPacketBytes)
                                       .arg(kMostPageBytes));
            return result;
        }
    }

    publish::MqttSettingsResult mqtt = publish::readMqttSettings(file, baseDir);
    if (!mqtt.error.isEmpty()) {
        result.error = mqtt.error;
        return result;
    }
    // A file without a broker gets through readMqttSettings() with no error, only with
    // `configured` unset, so the collector, which has nothing to do without one, refuses it here.
    if (!mqtt.mqtt.configured) {
        result.error = QStringLiteral("Falta [mqtt] url=: o coletor recebe os eventos das placas pelo broker");
        return result;
    }
    if (mqtt.mqtt.protocol != 5) {
        result.error = QStringLiteral("O coletor precisa de MQTT 5 ([mqtt] protocol=5): assinatura compartilhada e "
                                      "sessão persistente");
        return result;
    }
    s.mqtt = mqtt.mqtt;
    web::WebSettingsResult web = web::readWebSettings(file, baseDir);
    if (!web.error.isEmpty()) {
        result.error = web.error;
        return result;
    }
    s.web = std::move(web.settings);
    // Asks the file rather than the parsed value, so whatever readMqttSettings() left as client id
    // is replaced when the key is absent, while a key that is present is kept and checked below. A
    // broker closes the older connection when a second client arrives with the same id, so the
    // prefix keeps this one apart from a client using the bare defaultBoardId().
    if (!file.contains(QStringLiteral("mqtt/client_id")))
        s.mqtt.clientId = QStringLiteral("bina-collector-") + publish::defaultBoardId();
    // The boards answer on <root>/<board>/reply/<client id>.
    if (!publish::isTopicLevel(s.mqtt.clientId))
        result.error = QStringLiteral("Valor inválido em [mqtt] client_id=: %1 (sem /, + nem #)")
                           .arg(settings::printableExcerpt(s.mqtt.clientId));
    return result;
}

}  // namespace bina::collector

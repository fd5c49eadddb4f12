#include "publish/mqtt_settings.h"
#include "publish/secret_files.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace {

using bina::publish::MqttSettingsResult;

struct Case {
    const char* name;
    const char* ini;
    const char* error;  // part of the expected message, "" when the settings are good
};

MqttSettingsResult read(const QTemporaryDir& dir, const std::string& ini)
{
    const QString path = dir.filePath(QStringLiteral("softboard.ini"));
    std::ofstream(path.toStdString()) << ini;
    const QSettings settings(path, QSettings::IniFormat);
    return bina::publish::readMqttSettings(settings, dir.path());
}

class MqttSettingsErrors : public ::testing::TestWithParam<Case> {};

TEST_P(MqttSettingsErrors, NameTheKeyAndTheValue)
{
    QTemporaryDir dir;
    std::ofstream(dir.filePath(QStringLiteral("senha")).toStdString()) << "x\n";
    const MqttSettingsResult result = read(dir, GetParam().ini);
    if (*GetParam().error == '\0') {
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    } else {
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(GetParam().error))) << result.error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MqttSettingsErrors,
    ::testing::Values(
        Case{"no_mqtt", "[board]\nports=2\n", ""}, Case{"plain", "[mqtt]\nurl=mqtt://broker.local:1884\n", ""},
        Case{"tls_with_files", "[mqtt]\nurl=mqtts://h\nca_file=senha\nusername=u\npassword_file=senha\n", ""},
        Case{"bad_scheme", "[mqtt]\nurl=http://h:1883\n", "[mqtt] url=http://h:1883"},
        Case{"no_host", "[mqtt]\nurl=mqtt://:1883\n", "falta o endereço"},
        Case{"port_out_of_range", "[mqtt]\nurl=mqtt://h:70000\n", "[mqtt] url="},
        Case{"login_in_url", "[mqtt]\nurl=mqtt://u:p@h:1883\n", "username="},
        Case{"path_in_url", "[mqtt]\nurl=mqtt://h:1883/x\n", "sem caminho"},
        Case{"board_id_with_slash", "[board]\nid=a/b\n[mqtt]\nurl=mqtt://h\n", "[board] id=a/b"},
        Case{"board_id_with_slash_no_mqtt", "[board]\nid=a/b\n", ""},
        Case{"board_id_with_slash_own_prefix", "[board]\nid=a/b\n[mqtt]\nurl=mqtt://h\ntopic_prefix=x\n", ""},
        Case{"board_id_wildcard", "[board]\nid=a+\n[mqtt]\nurl=mqtt://h\n", "[board] id=a+"},
        Case{"prefix_empty_level", "[mqtt]\nurl=mqtt://h\ntopic_prefix=a//b\n", "topic_prefix=a//b"},
        Case{"prefix_wildcard", "[mqtt]\nurl=mqtt://h\ntopic_prefix=a/#\n", "topic_prefix"},
        Case{"protocol", "[mqtt]\nurl=mqtt://h\nprotocol=3.1\n", "protocol=3.1 (use 5 ou 3.1.1)"},
        Case{"max_packet_small", "[mqtt]\nurl=mqtt://h\nmax_packet=100\n", "max_packet=100 (bytes, de 1024"},
        Case{"max_packet_words", "[mqtt]\nurl=mqtt://h\nmax_packet=1M\n", "max_packet=1M"},
        Case{"max_packet", "[mqtt]\nurl=mqtt://h\nmax_packet=4096\n", ""},
        Case{"central_topic", "[mqtt]\nurl=mqtt://h\ncentral_topic=bina/central\n", ""},
        Case{"central_topic_wildcard", "[mqtt]\nurl=mqtt://h\ncentral_topic=bina/#\n", "central_topic=bina/#"},
        Case{"central_topic_empty_level", "[mqtt]\nurl=mqtt://h\ncentral_topic=bina//central\n", "central_topic="},
        Case{"missing_password_file", "[mqtt]\nurl=mqtt://h\nusername=u\npassword_file=nada\n", "password_file=nada"},
        Case{"password_without_user", "[mqtt]\nurl=mqtt://h\npassword_file=senha\n", "precisa de username"},
        Case{"cert_without_key", "[mqtt]\nurl=mqtts://h\ncert_file=senha\n", "vão juntos"},
        Case{"tls_files_on_plain", "[mqtt]\nurl=mqtt://h\nca_file=senha\n", "mqtts://"},
        Case{"long_value_cut",
             "[mqtt]\nurl=mqtt://h\nprotocol=1234567890123456789012345678901234567890123456789012345678901234567890\n",
             "..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MqttSettings, DefaultsComeFromTheBoardId)
{
    QTemporaryDir dir;
    const MqttSettingsResult result = read(dir, "[board]\nid=loja1\n[mqtt]\nurl=mqtts://10.0.0.1\n");
    ASSERT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.boardId, QStringLiteral("loja1"));
    EXPECT_EQ(result.mqtt.topicPrefix, QStringLiteral("bina/loja1"));
    EXPECT_EQ(result.mqtt.clientId, QStringLiteral("bina-loja1"));
    EXPECT_TRUE(result.mqtt.broker.tls);
    EXPECT_EQ(result.mqtt.broker.port, 8883);
    EXPECT_EQ(result.mqtt.protocol, 5);
    EXPECT_EQ(result.mqtt.maxPacketBytes, 1024 * 1024);
}

TEST(MqttSettings, FilesAreTakenFromTheSettingsFolder)
{
    QTemporaryDir dir;
    std::ofstream(dir.filePath(QStringLiteral("ca.pem")).toStdString()) << "x";
    const MqttSettingsResult result = read(dir, "[mqtt]\nurl=mqtts://h:1\nca_file=ca.pem\nprotocol=3.1.1\n");
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.mqtt.caFile, dir.filePath(QStringLiteral("ca.pem")));
    EXPECT_EQ(result.mqtt.protocol, 4);
    EXPECT_FALSE(result.boardId.isEmpty());
}

TEST(MqttSettings, BrokerUrlKeepsThePathForTheRemoteBoard)
{
    bina::publish::BrokerAddress address;
    QString error;
    ASSERT_TRUE(bina::publish::parseBrokerUrl(QStringLiteral("mqtt://[::1]:1999/loja1"), &address, &error));
    EXPECT_EQ(address.host, QStringLiteral("::1"));
    EXPECT_EQ(address.port, 1999);
    EXPECT_EQ(address.path, QStringLiteral("loja1"));
}

const QString kMqttPassword = QStringLiteral("o arquivo de senha do MQTT");

TEST(MqttSettings, PasswordIsTheFirstLineWithoutItsEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p"));
    std::ofstream(path.toStdString()) << "s3nh@ com espaço\r\nsegunda linha\n";
    QString password, error;
    ASSERT_TRUE(bina::publish::readPasswordFile(path, kMqttPassword, &password, &error));
    EXPECT_EQ(password, QStringLiteral("s3nh@ com espaço"));
    EXPECT_FALSE(bina::publish::readPasswordFile(dir.filePath(QStringLiteral("nada")), kMqttPassword, &password, &error));
    EXPECT_FALSE(error.contains(QStringLiteral("s3nh@")));
}

// Only a regular file is read: a FIFO in its place is refused at once instead of waiting for a
// writer; a file others may read is said once per process, and still read.
TEST(MqttSettings, PasswordFileIsARegularFileAndKeptPrivate)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString password, error, warning;
    EXPECT_FALSE(bina::publish::readPasswordFile(fifo, kMqttPassword, &password, &error, &warning));
    EXPECT_TRUE(error.startsWith(QStringLiteral("O arquivo de senha do MQTT não é um arquivo comum"))) << error.toStdString();

    const QString open = dir.filePath(QStringLiteral("aberta"));
    std::ofstream(open.toStdString()) << "segredo\n";
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ASSERT_TRUE(bina::publish::readPasswordFile(open, kMqttPassword, &password, &error, &warning));
    EXPECT_EQ(password, QStringLiteral("segredo"));
    EXPECT_TRUE(warning.startsWith(QStringLiteral("O arquivo de senha do MQTT \"%1\" pode ser lido por outros usuários").arg(open)))
        << warning.toStdString();
    EXPECT_FALSE(warning.contains(QStringLiteral("segredo")));
    warning.clear();
    ASSERT_TRUE(bina::publish::readPasswordFile(open, kMqttPassword, &password, &error, &warning));
    EXPECT_TRUE(warning.isEmpty());

    const QString closed = dir.filePath(QStringLiteral("fechada"));
    std::ofstream(closed.toStdString()) << "segredo\n";
    ASSERT_TRUE(QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(bina::publish::readPasswordFile(closed, kMqttPassword, &password, &error, &warning));
    EXPECT_TRUE(warning.isEmpty());
}

}  // namespace

#include "board_process.h"
#include "gateway_socket.h"
#include "record/call_record.h"
#include "webhook_receiver.h"

#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace std::chrono_literals;
using bina::test::BoardProcess;
using bina::test::GatewaySocket;
using bina::test::waitUntil;
using bina::test::WebhookReceiver;

// The caller-ID event ids the record holds.
std::set<std::int64_t> recordedCallerIds(const std::string& path)
{
    QString error;
    auto record = bina::record::CallRecord::open(QString::fromStdString(path), &error);
    std::set<std::int64_t> ids;
    if (!record)
        return ids;
    std::int64_t after = 0;
    while (true) {
        const auto rows = record->eventsAfter(after, 500);
        if (rows.empty())
            break;
        for (const auto& row : rows) {
            if (row.type == bina::record::EventType::CallerId)
                ids.insert(row.id);
            after = row.id;
        }
    }
    return ids;
}

std::set<std::int64_t> deliveredIds(const WebhookReceiver& receiver)
{
    std::set<std::int64_t> ids;
    for (const auto& r : receiver.delivered())
        ids.insert(r.header("x-bina-delivery").toLongLong());
    return ids;
}

// bina-board killed while its webhook's receiver is failing loses no caller ID: after the
// restart the receiver, working again, gets every one the record holds.
TEST(BoardWebhook, KilledDuringAnOutageTheBoardDeliversEveryCallerIdAfterItsRestart)
{
    QTemporaryDir dir;
    WebhookReceiver receiver(dir.path());
    ASSERT_GT(receiver.port(), 0);
    ASSERT_TRUE(receiver.answer(503));
    BoardProcess board;
    board.writeSettings("[board]\nports=2\nid=loja1\n[webhook.crm]\nurl=http://127.0.0.1:" +
                        std::to_string(receiver.port()) + "/bina\ntimeout=2\n");
    ASSERT_TRUE(board.start(20));
    ASSERT_TRUE(board.waitForLog("Webhook crm: falhando (HTTP 503); as chamadas esperam no registro")) << board.log();
    ASSERT_TRUE(board.waitForLog("Número Identificado", 3)) << board.log();
    board.process().signal(SIGKILL);
    ASSERT_TRUE(board.process().wait(10s));
    const std::set<std::int64_t> before = recordedCallerIds(board.recordPath());
    ASSERT_GE(before.size(), 3u);
    EXPECT_TRUE(deliveredIds(receiver).empty());

    ASSERT_TRUE(receiver.answer(200));
    ASSERT_TRUE(board.start(20));
    ASSERT_TRUE(waitUntil([&] {
        const std::set<std::int64_t> got = deliveredIds(receiver);
        return std::includes(got.begin(), got.end(), before.begin(), before.end());
    }, 30s)) << board.log();
    EXPECT_EQ(board.stop(), 0);
    // Only caller IDs were asked for (the default).
    for (const auto& r : receiver.delivered())
        EXPECT_EQ(r.header("x-bina-event"), QStringLiteral("callerid"));
}

// A call another NCID gateway sends bina-board's NCID server reaches the webhook as a port's
// does, with its line's label where the port would be.
TEST(BoardWebhook, AGatewaysCallReachesTheWebhookWithItsLine)
{
    QTemporaryDir dir;
    WebhookReceiver receiver(dir.path());
    ASSERT_GT(receiver.port(), 0);
    const int ncidPort = bina::test::freeLoopbackPort();
    BoardProcess board;
    board.writeSettings("[board]\nports=1\nid=loja1\n[port1]\nsource=none\n[ncid]\nlisten=" + std::to_string(ncidPort) +
                        "\n[webhook.crm]\nurl=http://127.0.0.1:" + std::to_string(receiver.port()) +
                        "/bina\nevents=callerid,end\n");
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.waitForLog("NCID: servidor escutando")) << board.log();
    GatewaySocket gateway(ncidPort);
    ASSERT_TRUE(gateway.send("CALL: ###DATE12251530...CALLIN...LINESIP-1...NMBR11987654321...NAMEANA LIMA+++\r\n"
                             "CALLINFO: ###BYE...DATE12251530...SCALL12/25/2026 15:30:00...ECALL12/25/2026 "
                             "15:31:10...CALLIN...LINESIP-1...NMBR11987654321...NAMEANA LIMA+++\r\n"));
    const auto types = [&] {
        std::vector<std::string> seen;
        for (const auto& r : receiver.delivered())
            seen.push_back(r.json().value(u"type").toString().toStdString());
        return seen;
    };
    ASSERT_TRUE(waitUntil([&] { return types().size() >= 2; }, 30s)) << board.log();
    EXPECT_EQ(types(), (std::vector<std::string>{"callerid", "end"}));
    for (const auto& r : receiver.delivered()) {
        const QJsonObject json = r.json();
        EXPECT_EQ(json.value(u"line").toString(), QStringLiteral("SIP-1"));
        EXPECT_FALSE(json.contains(u"port"));
        EXPECT_EQ(json.value(u"number").toString(), QStringLiteral("11987654321"));
        EXPECT_EQ(json.value(u"board").toString(), QStringLiteral("loja1"));
        EXPECT_EQ(r.header("x-bina-event"), json.value(u"type").toString());
    }
    EXPECT_EQ(board.stop(), 0);
}

// A new secret written to the same file is taken at SIGHUP, though no key of the settings changed:
// the deliveries after it are signed with the new one. One that cannot be read changes nothing.
TEST(BoardWebhook, SighupReadsTheSecretFileAgain)
{
    QTemporaryDir dir;
    WebhookReceiver receiver(dir.path());
    ASSERT_GT(receiver.port(), 0);
    BoardProcess board;
    const std::string secretFile = board.dir() + "/segredo";
    const auto writeSecret = [&](const std::string& secret) {
        std::ofstream(secretFile) << secret << "\n";
        std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    };
    const auto signedWith = [&](const char* secret) {
        for (const auto& r : receiver.delivered()) {
            const QByteArray mac = QMessageAuthenticationCode::hash(r.body, secret, QCryptographicHash::Sha256).toHex();
            if (r.header("x-bina-signature") == QStringLiteral("sha256=") + QString::fromLatin1(mac))
                return true;
        }
        return false;
    };
    writeSecret("segredo-velho");
    board.writeSettings("[board]\nports=1\nid=loja1\n[webhook.crm]\nurl=http://127.0.0.1:" +
                        std::to_string(receiver.port()) + "/bina\nsecret_file=" + secretFile + "\n");
    ASSERT_TRUE(board.start(20));
    ASSERT_TRUE(waitUntil([&] { return signedWith("segredo-velho"); }, 30s)) << board.log();
    writeSecret("segredo-novo");
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("Configurações ")) << board.log();
    EXPECT_EQ(board.count("Configurações da placa mudaram: reiniciando a placa"), 1) << board.log();
    ASSERT_TRUE(waitUntil([&] { return signedWith("segredo-novo"); }, 30s)) << board.log();

    // A secret that cannot be read is a reload refused: the board goes on with the one it has.
    std::filesystem::remove(secretFile);
    std::filesystem::create_directory(secretFile);
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("Configurações não recarregadas")) << board.log();
    EXPECT_EQ(board.count("Configurações não recarregadas (a placa segue como estava): Webhook crm: O arquivo de "
                          "segredo (secret_file=) não é um arquivo comum"),
              1)
        << board.log();
    const std::size_t delivered = receiver.delivered().size();
    EXPECT_TRUE(waitUntil([&] { return receiver.delivered().size() > delivered; }, 30s)) << board.log();
    EXPECT_EQ(board.count("reiniciando"), 1) << board.log();
    EXPECT_EQ(board.log().find("segredo-"), std::string::npos) << board.log();
    EXPECT_EQ(board.stop(), 0);
}

}  // namespace

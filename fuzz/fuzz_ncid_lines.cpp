// What NCID peers send (client lines, a server's start-up) and caller text from the line, as the
// NCID server and gateway read and write them.
#include "fuzz_check.h"

#include "ncid/client_jobs.h"
#include "ncid/gateway_lines.h"
#include "ncid/line_reader.h"
#include "ncid/ncid_settings.h"
#include "ncid/server_lines.h"

#include <cstdint>
#include <map>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bina::ncid;
    namespace record = bina::record;
    if (size == 0)
        return 0;
    // The first byte chooses how the bytes arrive: in chunks of 1..256.
    const std::size_t chunk = std::size_t{data[0]} + 1;
    LineReader reader(64);
    for (std::size_t at = 1; at < size; at += chunk) {
        const QByteArray bytes(reinterpret_cast<const char*>(data + at),
                               static_cast<qsizetype>(std::min(chunk, size - at)));
        for (const QByteArray& line : reader.feed(bytes)) {
            FUZZ_CHECK(!line.contains('\n') && line.size() <= 65);
            const QString text = QString::fromUtf8(line);
            (void)parseListenAddress(text);
            (void)parseServerAddress(text);

            // A client job, allowed to change an address book in memory: one well-formed block,
            // whatever the line.
            static std::map<QString, QString> book;
            const ContactJobs contacts{
                [](const QString& number) {
                    const auto found = book.find(number);
                    return found == book.end() ? std::nullopt : std::optional(found->second);
                },
                [](const QString& number, const QString& name, QString*) { return book.insert_or_assign(number, name), true; },
                [](const QString& number, QString*) { return book.erase(number) > 0; }};
            const JobAccess writer{JobAccess::Level::Write, {{QHostAddress(QHostAddress::LocalHost), 32}}};
            const JobAnswer answer = runJob(line, QHostAddress(QHostAddress::LocalHost), writer, contacts);
            FUZZ_CHECK(answer.lines.isEmpty() ||
                       (answer.lines.startsWith("40") && (answer.lines.endsWith("\n410 End of data\r\n") ||
                                                          answer.lines.endsWith("\n411 End of response\r\n"))));
            FUZZ_CHECK(answer.lines.count('\n') == answer.lines.count("\r\n") && answer.lines.count('\r') == answer.lines.count('\n'));
            FUZZ_CHECK(answer.lines.count('\n') <= 5);

            const QByteArray message = messageLine(text, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
            FUZZ_CHECK(message.endsWith("\r\n") && message.count('\n') == 1 && message.count('\r') == 1);

            record::EventRow event;
            event.type = record::EventType::CallerId;
            event.port = 1;
            event.timeUtc = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
            event.number = text;
            event.lineName = text;
            const QByteArray cid = linesForEvent(event, text);
            FUZZ_CHECK(cid.endsWith("*\r\n") && cid.count('\n') == 1 && cid.count('\r') == 1);
            FUZZ_CHECK(cid.count('*') == 13);
            const QByteArray call = gatewayLineForEvent(event, text);
            FUZZ_CHECK(call.endsWith("+++\r\n") && call.count('\n') == 1 && call.count('\r') == 1);
            FUZZ_CHECK(call.count("+++") == 1 && call.count("...") == 4);
            FUZZ_CHECK(QByteArray(call).replace("...", "\x1f").count('.') == call.count('.') - 12);
        }
    }
    return 0;
}

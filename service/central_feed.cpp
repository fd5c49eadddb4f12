/*
 * Turns the organisation's broker pages into the copy kept in the record. received() only passes a
 * message on to this object's thread, where take() feeds it to the assembler and, once a whole set
 * is there, writes it to the record. The two versions kept in memory follow the stored copy, so a
 * set that arrives again unchanged, as after a reconnect, causes no second write.
 */
#include "service/central_feed.h"

#include "publish/mqtt_client.h"
#include "record/call_record.h"
#include "settings/printable_text.h"

#include <QMetaObject>

namespace bina::service {

CentralFeed::CentralFeed(record::CallRecord& record, const QString& root, Log log, QObject* parent)
    : QObject(parent), record_(record), assembler_(root, record.localArea()), log_(std::move(log))
{
    QString error;
    // When the copy cannot be read, both versions stay at -1 and the next complete set is compared
    // with that pair.
    const std::optional<record::CentralSet> copy = record_.centralCopy(&error);
    if (!copy) {
        log_(QStringLiteral("Cópia dos contatos e regras da organização ilegível: ") + error);
        return;
    }
    contactsVersion_ = copy->contactsVersion;
    rulesVersion_ = copy->rulesVersion;
    log_(QStringLiteral("Contatos e regras da organização em %1: a cópia guardada tem %2")
             .arg(root, publish::centralSetText(*copy)));
}

void CentralFeed::received(const publish::MqttMessage& message)
{
    QMetaObject::invokeMethod(
        this, [this, topic = message.topic, payload = message.payload] { take(topic, payload); },
        Qt::QueuedConnection);
}

void CentralFeed::take(const QString& topic, const QByteArray& payload)
{
    QString error;
    if (!assembler_.take(topic, payload, &error)) {
        // Said once per topic and reason: a broken page stays on the broker until replaced.
        QString& said = refused_[topic];
        if (said != error)
            log_(QStringLiteral("Mensagem recusada em %1: %2; a cópia dos contatos e regras da organização segue "
                                "como estava")
                     .arg(settings::printableExcerpt(topic), error));
        said = error;
        return;
    }
    // An accepted page clears its topic's entry, so the same refusal is logged again if it returns
    // later.
    refused_.erase(topic);
    const std::optional<record::CentralSet> set = assembler_.complete();
    if (!set || (set->contactsVersion == contactsVersion_ && set->rulesVersion == rulesVersion_))
        return;
    if (!record_.replaceCentral(*set, &error)) {
        log_(QStringLiteral("Contatos e regras da organização não gravados no registro: ") + error);
        return;
    }
    // Moved only after the write succeeded: a set that failed to be stored still counts as new
    // when it is completed again.
    contactsVersion_ = set->contactsVersion;
    rulesVersion_ = set->rulesVersion;
    log_(QStringLiteral("Contatos e regras da organização atualizados: %1 (versões %2 e %3)")
             .arg(publish::centralSetText(*set))
             .arg(set->contactsVersion)
             .arg(set->rulesVersion));
}

}  // namespace bina::service

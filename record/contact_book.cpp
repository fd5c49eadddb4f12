// Contacts: one name per number, stored by the number's key (its E.164 form when it has one), so
// every spelling of it finds the contact.
#include "record/call_record.h"

#include "record/sqlite_connection.h"

namespace bina::record {

namespace {

void storeContact(Connection& c, const QString& key, const Contact& contact)
{
    Statement(c, "INSERT INTO contacts(number_key, number, name) VALUES(?1, ?2, ?3)"
                 " ON CONFLICT(number_key) DO UPDATE SET number = excluded.number, name = excluded.name")
        .bind(1, key)
        .bind(2, contact.number)
        .bind(3, contact.name)
        .run();
}

}  // namespace

std::optional<QString> CallRecord::contactName(const QString& number, const numbers::LocalArea& area) const
{
    const QString key = numbers::numberKey(number, area);
    if (key.isEmpty())
        return std::nullopt;
    const std::lock_guard lock(readMutex_);
    try {
        Statement s(*reader_, kContactOfNumber);
        s.bind(1, key).bind(2, numbers::digitsOnly(number));
        if (s.step())
            return s.text(0);
    } catch (const SqliteError& e) {
        qWarning("%s", qUtf8Printable(describe(e.text())));
    }
    return std::nullopt;
}

bool CallRecord::setContact(const QString& number, const QString& name, QString* error)
{
    const QString key = numbers::numberKey(number, localArea());
    if (key.isEmpty()) {
        if (error)
            *error = noDigitsRefusal(number);
        return false;
    }
    return write([&](Connection& c) { storeContact(c, key, Contact{number, name}); }, error);
}

bool CallRecord::removeContact(const QString& number, QString* error)
{
    const QString key = numbers::numberKey(number, localArea());
    if (key.isEmpty()) {
        if (error)
            *error = noDigitsRefusal(number);
        return false;
    }
    int removed = 0;
    const bool ok = write(
        [&](Connection& c) {
            Statement(c, "DELETE FROM contacts WHERE number_key IN (?1, ?2)")
                .bind(1, key)
                .bind(2, numbers::digitsOnly(number))
                .run();
            removed = c.changes();
        },
        error);
    if (ok && removed == 0 && error)
        error->clear();
    return ok && removed > 0;
}

std::vector<Contact> CallRecord::contacts(QString* error) const
{
    std::vector<Contact> all;
    const std::lock_guard lock(readMutex_);
    try {
        Statement s(*reader_, "SELECT number, name FROM contacts ORDER BY name, number_key");
        while (s.step())
            all.push_back(Contact{s.text(0), s.text(1)});
    } catch (const SqliteError& e) {
        if (error)
            *error = describe(e.text());
    }
    return all;
}

bool CallRecord::importContacts(const std::vector<Contact>& contacts, QString* error)
{
    const numbers::LocalArea area = localArea();
    std::vector<QString> keys;
    keys.reserve(contacts.size());
    for (const Contact& contact : contacts) {
        keys.push_back(numbers::numberKey(contact.number, area));
        if (keys.back().isEmpty()) {
            if (error)
                *error = noDigitsRefusal(contact.number);
            return false;
        }
    }
    return write(
        [&](Connection& c) {
            for (std::size_t i = 0; i < contacts.size(); ++i)
                storeContact(c, keys[i], contacts[i]);
        },
        error);
}

void CallRecord::setLocalArea(const numbers::LocalArea& area)
{
    const std::lock_guard lock(areaMutex_);
    localArea_ = area;
}

numbers::LocalArea CallRecord::localArea() const
{
    const std::lock_guard lock(areaMutex_);
    return localArea_;
}

}  // namespace bina::record

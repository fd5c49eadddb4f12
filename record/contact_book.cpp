// Contacts: one name per number, the number compared by its digits alone.
#include "record/call_record.h"

#include "record/sqlite_connection.h"

namespace bina::record {

namespace {

QString noDigits(const QString& number)
{
    return QStringLiteral("número sem algarismos: \"%1\"").arg(number.left(40));
}

void storeContact(Connection& c, const QString& digits, const Contact& contact)
{
    Statement(c, "INSERT INTO contacts(digits, number, name) VALUES(?1, ?2, ?3)"
                 " ON CONFLICT(digits) DO UPDATE SET number = excluded.number, name = excluded.name")
        .bind(1, digits)
        .bind(2, contact.number)
        .bind(3, contact.name)
        .run();
}

}  // namespace

std::optional<QString> CallRecord::contactName(const QString& number) const
{
    const QString digits = numberDigits(number);
    if (digits.isEmpty())
        return std::nullopt;
    const std::lock_guard lock(readMutex_);
    try {
        Statement s(*reader_, "SELECT name FROM contacts WHERE digits = ?1");
        s.bind(1, digits);
        if (s.step())
            return s.text(0);
    } catch (const SqliteError& e) {
        qWarning("%s", qUtf8Printable(describe(e.text())));
    }
    return std::nullopt;
}

bool CallRecord::setContact(const QString& number, const QString& name, QString* error)
{
    const QString digits = numberDigits(number);
    if (digits.isEmpty()) {
        if (error)
            *error = noDigits(number);
        return false;
    }
    return write([&](Connection& c) { storeContact(c, digits, Contact{number, name}); }, error);
}

bool CallRecord::removeContact(const QString& number, QString* error)
{
    const QString digits = numberDigits(number);
    if (digits.isEmpty()) {
        if (error)
            *error = noDigits(number);
        return false;
    }
    int removed = 0;
    const bool ok = write(
        [&](Connection& c) {
            Statement(c, "DELETE FROM contacts WHERE digits = ?1").bind(1, digits).run();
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
        Statement s(*reader_, "SELECT number, name FROM contacts ORDER BY name, digits");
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
    for (const Contact& contact : contacts) {
        if (numberDigits(contact.number).isEmpty()) {
            if (error)
                *error = noDigits(contact.number);
            return false;
        }
    }
    return write(
        [&](Connection& c) {
            for (const Contact& contact : contacts)
                storeContact(c, numberDigits(contact.number), contact);
        },
        error);
}

}  // namespace bina::record

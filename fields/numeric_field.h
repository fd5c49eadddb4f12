#pragma once

#include <QString>
#include <QStringView>

#include <optional>

class EventLog;
class QLineEdit;

// A whole number in -32768..32767: an optional + or - sign and ASCII digits (leading zeros
// allowed), with spaces around it allowed. Anything else (empty, letters, 1.5, 40000, 1 2)
// has no value.
std::optional<short> parseInt16(QStringView text);

// One of the numeric text boxes, converted at each read; nothing is cached.
class NumericField {
public:
    // name is what the user knows the box by, e.g. "Porta".
    NumericField(const QLineEdit& box, QString name);

    QString text() const;
    std::optional<short> value() const;

    // The value, or nothing after logging for logPort which box held what.
    std::optional<short> read(EventLog& log, short logPort) const;

private:
    const QLineEdit& box_;
    QString name_;
};

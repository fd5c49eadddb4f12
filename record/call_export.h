#pragma once

#include "record/record_types.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace bina::record {

// A call as exports give it (bina-history's CSV and JSON, the call panel): one field per column,
// in order, each with the JSON type it takes.
struct ExportField {
    // Time: ISO 8601 UTC text; Time and Whole are JSON null when empty.
    enum class Kind { Text, Whole, Time };
    QString name;
    QString value;
    Kind kind = Kind::Text;
};
std::vector<ExportField> exportFields(const CallRow& call);

// The export's columns, in order.
QStringList exportColumns();
// ISO 8601 in UTC with milliseconds ("2026-03-14T09:26:53.000Z"); empty for a null time.
QString isoUtc(const QDateTime& time);
// RFC 4180 CSV, formula cells neutralised (see csvField).
QString csvHeader();
QString callCsvRow(const CallRow& call);
// The export's fields as one JSON object.
QJsonObject callJsonObject(const CallRow& call);

}  // namespace bina::record

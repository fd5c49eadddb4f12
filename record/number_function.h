#pragma once

namespace bina::record {

class Connection;

// bina_number(number, field) in SQL on this connection: the number model's "key", "e164",
// "national", "kind" or "place" for a number as sent (no local area code: the record does not
// know the port's). For upgrade steps that parse what is already in the file.
void addNumberFunction(Connection& connection);

}  // namespace bina::record

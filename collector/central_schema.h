#pragma once

#include <QString>

struct pg_conn;

namespace bina::collector {

// The central database's schema version this collector writes.
int centralSchemaVersion();

// Creates the central tables or upgrades them step by step to centralSchemaVersion(), in one
// transaction, one collector at a time (an advisory lock). False with `error` when the database
// refuses, or holds a newer schema than this collector knows.
bool ensureCentralSchema(pg_conn* connection, QString* error);

}  // namespace bina::collector

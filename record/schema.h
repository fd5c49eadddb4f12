#pragma once

namespace bina::record {

class Connection;

// The record's tables. Each version is a step from the one before; a file is brought up to
// kSchemaVersion step by step, each step in a transaction of its own, when it is opened.
inline constexpr int kSchemaVersion = 8;
// PRAGMA application_id of our files ("bina"), so another program's database is not taken for one.
inline constexpr int kApplicationId = 0x62696e61;

// Brings the database to `target` (kSchemaVersion unless a test wants an older one).
// Throws SqliteError when the file is another program's, newer than this program, or not writable.
void upgradeSchema(Connection& connection, int target = kSchemaVersion);

}  // namespace bina::record

#pragma once

#include "tool_args.h"

#include "record/record_types.h"

#include <string>
#include <vector>

namespace bina::tools {

struct HistoryOptions {
    enum class Command { List, Export, Stats, ContactsAdd, ContactsRemove, ContactsList, ContactsImport };
    Command command = Command::List;
    std::string database;  // empty: the board's own record
    record::CallQuery query;
    bool json = false;   // export: JSON lines instead of CSV
    std::string number;  // contacts add / remove
    std::string name;    // contacts add
    std::string file;    // contacts import
};

std::string historyUsage();
ParseResult<HistoryOptions> parseHistoryArgs(const std::vector<std::string>& args);

}  // namespace bina::tools

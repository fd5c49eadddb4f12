#pragma once

#include "tool_args.h"

#include "record/call_rules.h"
#include "record/record_types.h"

#include <string>
#include <vector>

namespace bina::tools {

struct HistoryOptions {
    enum class Command {
        List,
        Export,
        Stats,
        ContactsAdd,
        ContactsRemove,
        ContactsList,
        ContactsImport,
        RulesAdd,
        RulesRemove,
        RulesList,
        RulesImport,
        UsersAdd,
        UsersRemove,
        UsersList,
    };
    Command command = Command::List;
    std::string database;      // empty: the board's own record; postgresql://...: the central database
    std::string passwordFile;  // the central database's password
    std::string organisation = "bina";  // whose calls, in the central database
    record::CallQuery query;
    bool json = false;   // export: JSON lines instead of CSV
    std::string number;  // contacts add / remove
    std::string name;    // contacts add
    std::string file;    // contacts import, block/allow import
    // block / allow: which list; add's value (in `number`), reason, time window, or the last caller.
    record::RuleList rules = record::RuleList::Block;
    std::string reason;
    std::string hours;
    std::string days;
    bool lastCaller = false;
    std::string user;  // users add / remove
    std::string role;  // users add: "recepcao" or "admin"
};

std::string historyUsage();
ParseResult<HistoryOptions> parseHistoryArgs(const std::vector<std::string>& args);

}  // namespace bina::tools

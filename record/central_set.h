#pragma once

#include "record/call_rules.h"
#include "record/record_types.h"

#include <cstdint>
#include <vector>

namespace bina::record {

// The organisation's contacts and block/allow rules as the collector sends them to every board,
// each list with the central database's version of it.
struct CentralSet {
    std::int64_t contactsVersion = 0;
    std::int64_t rulesVersion = 0;
    std::vector<Contact> contacts;
    std::vector<CallRule> rules;  // ids are the central database's
};

}  // namespace bina::record

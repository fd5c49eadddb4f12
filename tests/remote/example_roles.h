#pragma once

#include "mosquitto_broker.h"

namespace bina::remote::testing {

// The users of the example ACL (service/examples/mosquitto-bina.acl), with test passwords.
inline constexpr const char* kBoardUser = "placa";
inline constexpr const char* kCommander = "atendente";
inline constexpr const char* kWatcher = "monitor";

// A private mosquitto whose logins and roles are the example ACL's.
test::MosquittoBroker::Options exampleRoles();

}  // namespace bina::remote::testing

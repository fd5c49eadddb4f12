#include "example_roles.h"

namespace bina::remote::testing {

test::MosquittoBroker::Options exampleRoles()
{
    test::MosquittoBroker::Options options;
    options.users = {{kCommander, "senha-atendente"}, {kBoardUser, "senha-placa"}, {kWatcher, "senha-monitor"}};
    // Debian's default queue length: with none (0), mosquitto 2.0.11 drops a client whose publish
    // its ACL refused right after saying so, and the window's next request finds no connection.
    options.extraConfig = "acl_file " BINA_EXAMPLE_ACL "\nmax_queued_messages 1000\n";
    options.persistence = false;
    return options;
}

}  // namespace bina::remote::testing

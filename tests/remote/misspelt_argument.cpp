// Never compiles, on purpose: a request whose argument name is spelt wrongly ("prot" for "port").
// The test built from it passes only on the compiler's word that the name does not exist.
#include "component/remote/remote_protocol.h"

QJsonObject pickUpArguments()
{
    return {{bina::remote::key::prot, 2}, {bina::remote::key::timeoutMs, 100}};
}

#!/bin/sh
# Sets up bina's logins and roles in Mosquitto's dynamic-security plugin (see mosquitto-bina.conf),
# each login bound to exactly one client id, so no login can connect as another's client and push
# it off the broker (the broker refuses it). For one board:
#   placa            bina-BOARD_ID            the board: events, port states, status, replies
#   placa-comandos   bina-BOARD_ID-comandos   the board's connection that takes the windows' requests
#   atendente        atendente                a window that commands the board ([mqtt] client_id=atendente)
#   monitor          monitor                  a window that only watches ([mqtt] client_id=monitor)
# Another desk: copy the atendente or monitor lines with a login and client id of its own.
# The boards read the organisation's contacts and rules on bina/central/#; only bina-collector
# writes them. Its login, once for all boards (-c and the collector's [mqtt] client_id=):
#   coletor          COLLECTOR_ID             reads every board's events and replies to its own
#                                             read-backs, asks bina/+/query, writes bina/central/#
#
# Run once, with the broker running, as the plugin's administrator:
#   mosquitto_ctrl dynsec init /var/lib/mosquitto/dynamic-security.json admin   (before the first start)
#   sh mosquitto-bina-dynsec.sh -u admin -P SENHA_DO_ADMIN BOARD_ID
#   sh mosquitto-bina-dynsec.sh -u admin -P SENHA_DO_ADMIN -c COLLECTOR_ID      (with bina-collector)
# The passwords are asked for one by one, or taken from SENHA_PLACA, SENHA_PLACA_COMANDOS,
# SENHA_ATENDENTE, SENHA_MONITOR and SENHA_COLETOR when set (they are then on mosquitto_ctrl's
# command line).
set -eu

usage() {
    echo "uso: sh mosquitto-bina-dynsec.sh [-h BROKER] [-p PORTA] -u ADMIN -P SENHA BOARD_ID" >&2
    echo "     sh mosquitto-bina-dynsec.sh [-h BROKER] [-p PORTA] -u ADMIN -P SENHA -c COLLECTOR_ID" >&2
    exit 2
}
host=localhost
port=1883
admin=
secret=
collector=
while getopts h:p:u:P:c: option; do
    case $option in
    h) host=$OPTARG ;;
    p) port=$OPTARG ;;
    u) admin=$OPTARG ;;
    P) secret=$OPTARG ;;
    c) collector=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
if [ -z "$admin" ]; then usage; fi
if [ -n "$collector" ] && [ $# -ne 0 ]; then usage; fi
if [ -z "$collector" ] && [ $# -ne 1 ]; then usage; fi

ctrl() {
    mosquitto_ctrl -h "$host" -p "$port" -u "$admin" -P "$secret" dynsec "$@"
}

# A login bound to one client id; its password from the named variable, or asked for.
client() {
    login=$1
    id=$2
    password=$(eval "printf '%s' \"\${$3:-}\"")
    if [ -n "$password" ]; then
        ctrl createClient "$login" -c "$id" -p "$password"
    else
        ctrl createClient "$login" -c "$id"
    fi
}

# Nothing is allowed but what a role grants.
ctrl setDefaultACLAccess publishClientSend deny
ctrl setDefaultACLAccess subscribe deny

# The collector: every board's events (through a shared subscription, whose filter the broker
# checks with its $share/<group>/ in front), the replies to its own read-backs, and the central
# topics, which it alone may write.
if [ -n "$collector" ]; then
    ctrl createRole bina-coletor
    for topic in "bina/+/port/+/event" "bina/+/line/+/event"; do
        ctrl addRoleACL bina-coletor subscribePattern "$topic" allow
        ctrl addRoleACL bina-coletor subscribePattern "\$share/+/$topic" allow
    done
    ctrl addRoleACL bina-coletor subscribePattern "bina/+/reply/$collector" allow
    ctrl addRoleACL bina-coletor publishClientSend "bina/+/query" allow
    ctrl addRoleACL bina-coletor publishClientSend "bina/central/#" allow
    ctrl addRoleACL bina-coletor subscribePattern "bina/central/#" allow
    client coletor "$collector" SENHA_COLETOR
    ctrl addClientRole coletor bina-coletor
    exit 0
fi
board=$1

ctrl createRole bina-placa
for topic in "bina/$board/port/+/event" "bina/$board/port/+/state" "bina/$board/status" "bina/$board/reply/+"; do
    ctrl addRoleACL bina-placa publishClientSend "$topic" allow
done
for topic in "bina/$board/command" "bina/$board/query" "bina/central/#"; do
    ctrl addRoleACL bina-placa subscribePattern "$topic" allow
done

# Both window roles watch; only the commanding one writes the command topic.
for role in bina-atendente bina-monitor; do
    ctrl createRole "$role"
    ctrl addRoleACL "$role" publishClientSend "bina/$board/query" allow
    ctrl addRoleACL "$role" subscribePattern "bina/$board/port/#" allow
    ctrl addRoleACL "$role" subscribePattern "bina/$board/status" allow
done
ctrl addRoleACL bina-atendente publishClientSend "bina/$board/command" allow

# Each window reads the replies to its own requests, and only those: a role per login.
window() {
    login=$1
    ctrl createRole "bina-respostas-$login"
    ctrl addRoleACL "bina-respostas-$login" subscribePattern "bina/$board/reply/$login" allow
    client "$login" "$login" "$3"
    ctrl addClientRole "$login" "$2"
    ctrl addClientRole "$login" "bina-respostas-$login"
}

client placa "bina-$board" SENHA_PLACA
ctrl addClientRole placa bina-placa
client placa-comandos "bina-$board-comandos" SENHA_PLACA_COMANDOS
ctrl addClientRole placa-comandos bina-placa
window atendente bina-atendente SENHA_ATENDENTE
window monitor bina-monitor SENHA_MONITOR

#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, checks what it installed as a user would
# meet it (the window under a virtual display, --help and man pages of the tools, the menu entry,
# the AppStream data, the service unit), then removes and purges it. Needs root or sudo; changes
# the system's packages, so it is meant for CI machines (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window must not touch the real home folders.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state

deb=$(bash scripts/package.sh)
echo "== installing $deb"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "$deb" >/dev/null
dpkg-query -L bina | sort >"$work/files"

echo "== programs and man pages"
programs=$(grep '^/usr/bin/' "$work/files")
for program in $programs; do
    name=$(basename "$program")
    page=$(grep -E "^/usr/share/man/man[18]/$name\.[18]\.gz$" "$work/files") \
        || { echo "no man page for $name" >&2; exit 1; }
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^ *$name" \
        || { echo "man -l $page does not show $name" >&2; exit 1; }
    [ "$name" = bina ] && continue  # the window takes no options of its own
    "$name" --help >/dev/null || { echo "$name --help failed" >&2; exit 1; }
done
grep -qx /usr/share/bina/Leiame.txt "$work/files"

echo "== desktop entry and AppStream data"
desktop-file-validate /usr/share/applications/bina.desktop /usr/share/applications/bina-chamadas.desktop
# What each menu entry runs is there once the package and what it depends on are installed.
for entry in /usr/share/applications/bina*.desktop; do
    command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    command -v "$command" >/dev/null || { echo "$entry runs $command, which is not installed" >&2; exit 1; }
done
appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml

echo "== service units and their users"
# As a service runs: its unit's User= and Group=, with no other groups (systemd's default).
as_service() {
    local unit=$1
    shift
    "${as_root[@]}" setpriv --reuid="$(sed -n 's/^User=//p' "$unit")" --regid="$(sed -n 's/^Group=//p' "$unit")" \
        --clear-groups -- "$@"
}
units=$(grep -E '^/usr/lib/systemd/system/.*\.service$' "$work/files" || true)
confs=()
for unit in $units; do
    systemd-analyze verify "$unit"
    # A user made by the package: a dynamic one exists only while the service runs, so no
    # password file can be its own.
    user=$(sed -n 's/^User=//p' "$unit")
    [ -n "$user" ] && getent passwd "$user" >/dev/null || { echo "$unit: no system user of its own" >&2; exit 1; }
    # Its settings folder as the man page says to keep it: a password file of the service's own,
    # readable by nobody else, beside the package's settings.
    conf=/etc/$(sed -n 's/^ConfigurationDirectory=//p' "$unit")
    [ "$conf" != /etc/ ] || { echo "$unit: no ConfigurationDirectory=" >&2; exit 1; }
    "${as_root[@]}" mkdir -p "$conf"
    printf 'segredo-do-teste\n' | "${as_root[@]}" tee "$conf/teste.senha" >/dev/null
    "${as_root[@]}" chown "$user:" "$conf/teste.senha"
    "${as_root[@]}" chmod 600 "$conf/teste.senha"
    for file in "$conf"/*; do
        as_service "$unit" cat "$file" >/dev/null || { echo "$unit: $user cannot read $file" >&2; exit 1; }
    done
    confs+=("$conf")
    echo "$unit: verified, runs as $user, reads $conf"
done

echo "== the collector reads its settings and both passwords as its service's user"
unit=/usr/lib/systemd/system/bina-collector.service
printf '[collector]\ndatabase=postgresql://bina@127.0.0.1:1/bina\ndatabase_password_file=/etc/bina-collector/teste.senha\n[mqtt]\nurl=mqtt://127.0.0.1:1\nprotocol=5\nusername=coletor\npassword_file=/etc/bina-collector/teste.senha\n' \
    | "${as_root[@]}" tee /etc/bina-collector/collector.ini >/dev/null
# Nothing listens on port 1: the MQTT password is read just before the connection is refused.
as_service "$unit" bina-collector --settings /etc/bina-collector/collector.ini >"$work/collector.log" 2>&1 &
collector=$!
for _ in $(seq 300); do
    grep -q 'MQTT: não foi possível conectar' "$work/collector.log" && break
    kill -0 "$collector" 2>/dev/null || break
    sleep 0.1
done
"${as_root[@]}" kill "$collector" 2>/dev/null || true
wait "$collector" || true
grep -q 'MQTT: não foi possível conectar' "$work/collector.log" \
    || { echo "the collector as its service's user did not get to the broker:" >&2; cat "$work/collector.log" >&2; exit 1; }

echo "== the installed window"
BINA_PROGRAM=/usr/bin/bina bash scripts/screenshot.sh "$work/installed-window.png" >/dev/null
# A window that painted its controls, its logo and its log has far more than a few colours.
colours=$(identify -format '%k' "$work/installed-window.png")
[ "$colours" -gt 50 ] || { echo "the installed window looks empty ($colours colours)" >&2; exit 1; }
[ -z "${BINA_SHOT_KEEP:-}" ] || cp "$work/installed-window.png" "$BINA_SHOT_KEEP"

echo "== \"Leia Me\" of the installed window opens the installed Leiame.txt"
# A stand-in for the desktop's xdg-open that only writes down what it was asked to open.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"$BINA_OPENED"\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
# Leia Me's middle, in the window's fixed layout.
PATH=$work/bin:$PATH BINA_OPENED=$work/opened BINA_PROGRAM=/usr/bin/bina bash scripts/with-window.sh sh -c '
    xdotool mousemove --window "$BINA_WINDOW" 488 180 click 1
    for _ in $(seq 100); do [ -s "$BINA_OPENED" ] && exit 0; sleep 0.1; done
    echo "Leia Me opened nothing within 10 s" >&2; exit 1'
opened=$(cat "$work/opened")
[ "$opened" = /usr/share/bina/Leiame.txt ] || { echo "Leia Me opened $opened" >&2; exit 1; }

echo "== removal"
# Configuration files (the service's softboard.ini) stay after a removal, as Debian wants; a purge
# takes them too.
dpkg-query -W -f='${Conffiles}\n' bina | awk 'NF { print $1 }' | sort >"$work/conffiles"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -qq bina >/dev/null
left=$(while read -r f; do [ ! -f "$f" ] || echo "$f"; done <"$work/files" | sort | comm -23 - "$work/conffiles")
[ -z "$left" ] || { echo "left after removal:" >&2; echo "$left" >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq bina >/dev/null
! dpkg-query -W -f='${Status}' bina 2>/dev/null | grep -q installed
left=$(while read -r f; do [ ! -f "$f" ] || echo "$f"; done <"$work/conffiles"
      for d in "${confs[@]}"; do [ ! -e "$d" ] || echo "$d"; done)
[ -z "$left" ] || { echo "left after purge:" >&2; echo "$left" >&2; exit 1; }
echo "package: installed, checked and removed cleanly"

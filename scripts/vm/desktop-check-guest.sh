#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs inside the test virtual machine (scripts/vm-desktop-check starts it):
# installs the Debian package as on a fresh machine, starts the system bus
# and polkit, makes an ordinary user who may administer the machine (group
# sudo, as the Debian installer makes the first user), and runs the client
# as that user: the installed program at start-up, then the desktop check
# program row by row, each after making the machine fail its way. Removes
# the package at the end. Arguments: the build directory, the package.
set -uo pipefail
export NV_USER=demo NV_PASS=demo123
. "$NIVORA_VM_LIB"
. "$PWD/scripts/vm/client-network.sh" # the working directory is the source tree
build=$1
deb=$2
bin=$PWD/$build/bin
work=$(nv_workdir desktop-check)
say() { echo "check: $*"; }
rc=0
user=nvuser
password=Tunnel-User-7

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; say "FAIL the package did not install"; exit 1; }
say "installed $(dpkg-query -W -f='${Package} ${Version}' nivora)"
dpkg -L nivora >"$work/files"
for f in /usr/bin/nivora /usr/libexec/nivora-helper /usr/share/applications/org.nivora.Nivora.desktop \
         /usr/share/icons/hicolor/scalable/apps/org.nivora.Nivora.svg /usr/share/icons/hicolor/48x48/apps/org.nivora.Nivora.png \
         /usr/share/polkit-1/actions/org.nivora.helper.policy; do
    [ -e "$f" ] || { say "FAIL missing $f"; rc=1; }
done
say "menu entry: $(grep -E '^(Name|Icon|Exec|Categories)=' /usr/share/applications/org.nivora.Nivora.desktop | tr '\n' ' ')"

mkdir -p /run/dbus
dbus-daemon --system --fork || { say "FAIL no system bus"; exit 1; }
/usr/lib/polkit-1/polkitd --no-debug >"$work/polkitd.log" 2>&1 &
nv_wait 60 pkaction --action-id org.nivora.helper >/dev/null 2>&1 || { say "FAIL polkit does not know the action"; exit 1; }
say "polkit: $(pkaction --action-id org.nivora.helper --verbose | grep -E 'description:|implicit any' | tr -s ' ' | tr '\n' ' ')"
useradd -m -G sudo "$user" && echo "$user:$password" | chpasswd || { say "FAIL no user"; exit 1; }

nv_client_network || { say "FAIL namespaces did not come up"; exit 1; }
xdg=/run/user/$(id -u "$user")
mkdir -p "$xdg" && chown "$user:" "$xdg" && chmod 700 "$xdg"
as_user() { # a program as the user, in the client's namespace; at most 20 minutes
    timeout -k 10 1200 ip netns exec nv-cli setsid -w runuser -u "$user" -- env HOME="/home/$user" XDG_RUNTIME_DIR="$xdg" \
        QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=1800000 NIVORA_VM_PASSWORD="$password" "$@"
}

# The installed program: its version, and a start that asks for nothing
# before the user connects (no pkexec, no helper while the login shows).
say "nivora --version: $(as_user nivora --version 2>&1)"
as_user nivora >"$work/nivora.log" 2>&1 &
client=$!
sleep 60
if pgrep -x nivora >/dev/null; then
    say "the installed client is up after 60 s; helpers running: $(pgrep -c -f 'pkexec|nivora-helper' || true)"
    pgrep -f 'pkexec|nivora-helper' >/dev/null && { say "FAIL a helper started before any connect"; rc=1; }
    pkill -x nivora
else
    say "FAIL the installed client did not stay up"; rc=1
fi
wait "$client"
say "its output:"; tail -n 15 "$work/nivora.log"

as_user_check() { as_user "$bin/vm_desktop_check" -maxwarnings 0 "$@"; }
row() { # row TAG: one row of the failures table
    say "row: $1"
    as_user_check "failures:$1" || { say "FAIL row $1"; rc=1; }
}

# No PPP in the kernel, before anything has loaded its modules: no device
# node, and a module that cannot be loaded.
lsmod | grep -q '^ppp_generic' && say "ppp_generic is already loaded"
echo 'install ppp_generic /bin/false' >/etc/modprobe.d/nivora-check.conf
rm -f /dev/ppp
row "no PPP in the kernel"
rm -f /etc/modprobe.d/nivora-check.conf
[ -e /dev/ppp ] || mknod -m 600 /dev/ppp c 108 0

nv_pptpd_start "$work" || exit 1
nv_lns_start "$work" || exit 1
say "servers up on 10.200.0.1"

as_user_check installedIcon || { say "FAIL installedIcon"; rc=1; }
as_user_check closeWithoutConnectAsksNothing || { say "FAIL closeWithoutConnectAsksNothing"; rc=1; }
as_user_check onePromptForTheRun || { say "FAIL onePromptForTheRun"; rc=1; }
as_user_check scriptedConnect || { say "FAIL scriptedConnect"; rc=1; }
row "no agent"
row "prompt dismissed"
row "prompt refused"
mv /usr/sbin/pppd /usr/sbin/pppd.away
row "pppd not installed"
mv /usr/sbin/pppd.away /usr/sbin/pppd
mv /usr/sbin/xl2tpd /usr/sbin/xl2tpd.away
as_user_check l2tpMissingFallsBackToPptp || { say "FAIL l2tpMissingFallsBackToPptp"; rc=1; }
mv /usr/sbin/xl2tpd.away /usr/sbin/xl2tpd
row "server unreachable, mode 1"
row "server unreachable, mode 2"
nv_block_gre
row "GRE dropped on the way"
nv_unblock_gre

# Latency as the user on Debian's default ping_group_range: the postinst
# gave the echo program its capability.
say "echo program: $(getcap /usr/libexec/nivora-echo)"
as_user_check latencyWithoutAdministrator || { say "FAIL latencyWithoutAdministrator"; rc=1; }

# The console's network users. polkit asks logind whether a process sits in
# an active local session; there is no systemd here, so the session is made
# the way sd-login reads it: the process in a session scope of the user's
# slice (cgroup v2) and the session's state file under /run/systemd.
uid=$(id -u "$user")
grep -q cgroup2 /proc/mounts || mount -t cgroup2 none /sys/fs/cgroup
scope=/sys/fs/cgroup/user.slice/user-$uid.slice/session-7.scope
mkdir -p "$scope" /run/systemd/system /run/systemd/sessions /run/systemd/users
cat >/run/systemd/sessions/7 <<SESSION
UID=$uid
USER=$user
ACTIVE=1
IS_DISPLAY=1
STATE=active
REMOTE=0
TYPE=x11
CLASS=user
SEAT=seat0
SCOPE=session-7.scope
SESSION
printf 'NAME=%s\nSTATE=active\nSESSIONS=7\nDISPLAY=7\n' "$user" >/run/systemd/users/$uid
pkill -x polkitd; nv_wait 10 sh -c '! pgrep -x polkitd'
/usr/lib/polkit-1/polkitd --no-debug >"$work/polkitd-session.log" 2>&1 &
nv_wait 60 pkaction --action-id org.nivora.helper >/dev/null 2>&1 || { say "FAIL polkit did not come back"; rc=1; }
in_session() { (echo $BASHPID >"$scope/cgroup.procs" && "$@"); }
say "session seen by polkit: $(in_session as_user sh -c 'cat /proc/self/cgroup')"
getent group netdev >/dev/null || groupadd -r netdev
usermod -aG netdev "$user"
say "row: a member of netdev in an active local session"
in_session as_user_check netdevMemberConnectsWithoutPrompt || { say "FAIL netdevMemberConnectsWithoutPrompt"; rc=1; }
gpasswd -d "$user" netdev >/dev/null
say "row: outside netdev in the same session"
in_session as_user_check onePromptForTheRun || { say "FAIL onePromptForTheRun in a session"; rc=1; }
say "polkit's log:"; tail -n 20 "$work/polkitd-session.log"

# The logs a user can attach: the helper's (pkexec started it as root) and
# the client's, with no password of the run in either.
say "helper log: $(stat -c '%A %U:%G %n' /var/log/nivora /var/log/nivora/* 2>&1 | tr '\n' ';')"
say "client log: $(stat -c '%A %U:%G %n' /home/$user/.local/state/nivora/* 2>&1 | tr '\n' ';')"
[ -s /var/log/nivora/helper.log ] || { say "FAIL the helper wrote no log"; rc=1; }
if grep -l -F -e "$NV_PASS" -e "Tunnel-Pass-42" -e "$password" /var/log/nivora/* /home/$user/.local/state/nivora/* 2>/dev/null; then
    say "FAIL a password reached a log"; rc=1
else
    say "no password in the logs"
fi

# Removed as apt would remove it: nothing of it stays.
dpkg -r nivora >"$work/dpkg-remove.log" 2>&1 || { cat "$work/dpkg-remove.log"; say "FAIL the package did not remove"; rc=1; }
left=$(while read -r f; do [ -f "$f" ] && echo "$f"; done <"$work/files")
[ -z "$left" ] || { say "FAIL files left after removal: $left"; rc=1; }
say "package status after removal: $(dpkg-query -W -f='${Status}' nivora 2>/dev/null || echo 'not known to dpkg')"
say "removed; files left: ${left:-none}"

nv_pptpd_stop; nv_lns_stop; nv_netns_down
say "verdict: $([ $rc = 0 ] && echo PASS || echo FAIL)"
exit $rc

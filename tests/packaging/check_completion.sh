#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completion as bash runs it: the commands, each command's options,
# the modes, and the names of areas and lines, which a stand-in for the
# running client's `nivora lines` gives here. One name is written to be
# expanded by a shell: it is offered as it stands and never run.
#   check_completion.sh COMPLETION-FILE
set -u
export LC_ALL=C # the names' order
completion=$1
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
cat >"$stub/nivora" <<STUB
#!/bin/sh
printf 'area\tline\tlatency\tonline\tmodes\n'
printf '华东电信\t上海电信1\t12.5 ms\t98%%\t1,2\n'
printf '华东电信\t上海 电信2\t-\t95%%\t1\n'
printf '华东电信\t\$(touch $stub/expanded)\t-\t1%%\t1\n'
printf '海外节点\t香港1\t-\t99%%\t1\n'
STUB
chmod +x "$stub/nivora"
export PATH="$stub:$PATH"
# shellcheck source=/dev/null
source "$completion"

failures=0
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _nivora
    local got
    got=$(printf '%s|' "${COMPREPLY[@]}")
    if [[ $got != "$want" ]]; then
        echo "completing '$*': got '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect 'status|' nivora st
expect '--minimized|' nivora --mi
expect 'lines|latency|' nivora l
expect '--help|--area|--line|--mode|--wait|--timeout|' nivora connect --
expect '--help|--wait|--stop|--timeout|--json|' nivora latency --
expect '--help|' nivora rotate --
expect '1|2|' nivora connect --mode ''
expect '华东电信|海外节点|' nivora connect --area ''
expect '上海 电信2|上海电信1|' nivora connect --area 华东电信 --line 上
expect "\$(touch $stub/expanded)|" nivora connect --area 华东电信 --line '$'
expect '--help|--json|' nivora status --json ''
if [[ -e $stub/expanded ]]; then
    echo "a name from the client was run by the shell"
    failures=$((failures + 1))
fi
exit $((failures > 0))

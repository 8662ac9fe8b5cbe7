# bash completion for kestrel-cli. Commands and options are read from the program's own
# --help, so new commands complete without changes here; site nicknames come from
# `kestrel-cli sites --tab` and setting keys from `kestrel-cli config list`.

# The command names, one per line ("sites", "site add", ...): the leading lower-case words of
# the command rows of --help.
_kestrel_cli_commands() {
    "$1" --help 2>/dev/null | awk '
        /^  [a-z]/ {
            name = ""
            for (i = 1; i <= NF; i++) {
                if ($i !~ /^[a-z][a-z0-9-]*$/) break
                name = name (name == "" ? "" : " ") $i
            }
            if (name != "") print name
        }'
}

# The options of one command, one per line, each followed by " ARG" when it takes a value
# ("--server HOST", "--dry-run", "--color=").
_kestrel_cli_options() {
    local -a words
    IFS=' ' read -r -a words <<<"$2"
    "$1" "${words[@]}" --help 2>/dev/null | sed -n '1p' |
        grep -oE -- '-(-[a-z][a-z0-9-]*=?|[a-zA-Z])( [A-Z][A-Z_/]*)?' | sort -u
}

_kestrel_cli() {
    local program=${COMP_WORDS[0]}
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    local IFS=$'\n'

    local commands
    commands=$(_kestrel_cli_commands "$program")

    # The longest command name spelled by the words before the cursor.
    local command="" words_used=0 line n i candidate
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        local -a parts
        IFS=' ' read -r -a parts <<<"$line"
        n=${#parts[@]}
        ((n < COMP_CWORD)) || continue
        candidate=1
        for ((i = 0; i < n; i++)); do
            if [ "${COMP_WORDS[i + 1]}" != "${parts[i]}" ]; then
                candidate=0
                break
            fi
        done
        if ((candidate && n > words_used)); then
            command=$line
            words_used=$n
        fi
    done <<<"$commands"

    if [ -z "$command" ]; then
        # Still spelling the command: the words typed so far must match its first words.
        local typed="" k
        for ((k = 1; k < COMP_CWORD; k++)); do typed+="${COMP_WORDS[k]} "; done
        local -a next=()
        while IFS= read -r line; do
            [ -n "$line" ] || continue
            [[ "$line " == "$typed"* ]] || continue
            local rest=${line#"$typed"}
            next+=("${rest%% *}")
        done <<<"$commands"
        if ((COMP_CWORD == 1)); then next+=(--help --version -auto); fi
        COMPREPLY=($(compgen -W "$(printf '%s\n' "${next[@]}" | sort -u)" -- "$cur"))
        return 0
    fi

    local options
    options=$(_kestrel_cli_options "$program" "$command")

    # The value of an option that takes one.
    local spec
    while IFS= read -r spec; do
        [ "${spec%% *}" = "$prev" ] && [ "$spec" != "$prev" ] || continue
        case ${spec#* } in
            DIR) COMPREPLY=($(compgen -d -- "$cur")) ;;
            FILE) COMPREPLY=($(compgen -f -- "$cur")) ;;
        esac
        return 0
    done <<<"$options"

    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$(printf '%s\n' "$options" | sed 's/ .*//'; echo --help)" -- "$cur"))
        [[ "${COMPREPLY[0]-}" == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi

    local -a command_words
    IFS=' ' read -r -a command_words <<<"$command"
    local usage
    usage=$("$program" "${command_words[@]}" --help 2>/dev/null | sed -n '1p')
    case $usage in
        *NICKNAME*)
            COMPREPLY=($(compgen -W "$("$program" sites --tab 2>/dev/null | cut -f1)" -- "$cur"))
            ;;
        *SECTION/KEY*)
            COMPREPLY=($(compgen -W "$("$program" config list 2>/dev/null | sed 's/=.*//')" -- "$cur"))
            ;;
        *FILE*)
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
    esac
    return 0
}

complete -F _kestrel_cli kestrel-cli

# Bash completion for fragmoor: command words (or, for a word that starts
# with "-", --help, -h and --version), then --help and -h as the first word
# after any command, and for
#   split   the input file (or - for the standard input), then -n, -c,
#           -s, -o (a file name after -o)
#   join    the base names of the *.000 files, then "as", then a file name
#           (or - for the standard output)
#   repair  file names, "as" once a file is given, then a file name (or -)
#   check   the base names of the *.000 files
# Installed as share/bash-completion/completions/fragmoor, where
# bash-completion loads it the first time fragmoor is completed.

# Sets COMPREPLY to the file (and folder) names that start with $1.
_fragmoor_files()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -f -- "$1"))
}

# Adds the base names of the first parts (*.000) that start with $1, and
# folders to look into.
_fragmoor_bases()
{
    local IFS=$'\n'
    local first
    compopt -o filenames 2>/dev/null
    for first in $(compgen -G "$1*.000"); do
        COMPREPLY+=("${first%.000}")
    done
    COMPREPLY+=($(compgen -d -- "$1"))
}

_fragmoor()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local command=${COMP_WORDS[1]}
    local IFS=$'\n'
    local i word
    COMPREPLY=()

    if [[ $COMP_CWORD -eq 1 ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W $'--help\n-h\n--version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W $'split\njoin\nrepair\ncheck\nexample' -- "$cur"))
        fi
        return 0
    fi
    # A command's page, asked for; and - for split's standard input.
    if [[ $COMP_CWORD -eq 2 && $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'--help\n-h' -- "$cur"))
        [[ $command == split && $cur == - ]] && COMPREPLY+=(-)
    fi

    case $command in
    split)
        if [[ $COMP_CWORD -eq 2 ]]; then
            _fragmoor_files "$cur"
        elif [[ $prev == -s ]]; then
            :   # a size: digits, maybe a unit letter
        elif [[ $prev == -o ]]; then
            _fragmoor_files "$cur"
        else
            # Each option once.
            local options=() used=" ${COMP_WORDS[*]:2:COMP_CWORD-2} "
            used=${used//$'\n'/ }
            for word in -n -c -s -o; do
                [[ $used == *" $word "* ]] || options+=("$word")
            done
            COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        fi
        ;;
    join)
        case $COMP_CWORD in
        2) _fragmoor_bases "$cur" ;;
        3) COMPREPLY=($(compgen -W as -- "$cur")) ;;
        4) _fragmoor_files "$cur"; [[ $cur == - ]] && COMPREPLY+=(-) ;;
        esac
        ;;
    repair)
        for ((i = 2; i < COMP_CWORD; i++)); do
            if [[ ${COMP_WORDS[i]} == as ]]; then
                # One output name (or - for the standard output) after
                # "as", nothing after it.
                if [[ $i -eq $((COMP_CWORD - 1)) ]]; then
                    _fragmoor_files "$cur"
                    [[ $cur == - ]] && COMPREPLY+=(-)
                fi
                return 0
            fi
        done
        _fragmoor_files "$cur"
        if [[ $COMP_CWORD -gt 2 ]]; then
            COMPREPLY+=($(compgen -W as -- "$cur"))
        fi
        ;;
    check)
        [[ $COMP_CWORD -eq 2 ]] && _fragmoor_bases "$cur"
        ;;
    esac
    return 0
}

complete -F _fragmoor fragmoor

# Sourced by the shell tools: what every command answers. --help (or -h) prints the usage and
# --version the version, both on standard output with status 0 and nothing else done; an
# option a tool does not take is refused with the usage on standard error and status 2.
#   lumiro_no_arguments "$usage" "$@"       for a tool that takes no arguments at all
#   lumiro_standard_options "$usage" "$@"   for one that takes plain arguments, checked after
. "$(dirname "${BASH_SOURCE[0]}")/version.sh"

lumiro_refuse() {
    echo "$1: unknown option" >&2
    printf '%s\n' "$2" >&2
    exit 2
}

lumiro_standard_options() {
    local usage=$1 arg asked=""
    shift
    for arg in "$@"; do
        case $arg in
        -h | --help | --version) [ -n "$asked" ] || asked=$arg ;;
        -*) lumiro_refuse "$arg" "$usage" ;;
        esac
    done
    case $asked in
    "") return 0 ;;
    --version) echo "$(basename "$0") $(lumiro_version)" ;;
    *) printf '%s\n' "$usage" ;;
    esac
    exit 0
}

lumiro_no_arguments() {
    local usage=$1 arg
    shift
    for arg in "$@"; do
        case $arg in
        -h | --help | --version) ;;
        *) lumiro_refuse "$arg" "$usage" ;;
        esac
    done
    lumiro_standard_options "$usage" "$@"
}

# Sourced by the shell tools: the project's version, from the project() line of the top
# CMakeLists.txt, the one place it is set.
lumiro_version() {
    sed -n 's/^project(lumiro VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt"
}

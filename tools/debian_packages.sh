# Which Debian packages a script needs are missing, and installing them:
# sourced by tests/run.sh and tools/owconv/quickstart.sh, so that both say
# the same when they cannot install (no apt-get, or not root and no sudo).
#
# An entry is package[:arch]:probe, the probe a command the package
# provides, or a file (starting with /); "-" means ask dpkg only.

installed() {
  local package=$1 probe=$2 architectures
  # dpkg answers for every architecture installed (a multiarch -dev package
  # once for amd64 and once for arm64): without one named, the native one
  # or "all" is the one asked for.
  case $package in
    *:*) architectures='[^ ]+' ;;
    *) architectures="($(dpkg --print-architecture 2>/dev/null)|all)" ;;
  esac
  # grep reads all of dpkg's answer: with -q it could stop at the first
  # line, and under pipefail dpkg's broken pipe would say "not installed".
  if command -v dpkg-query >/dev/null 2>&1 &&
     dpkg-query -W -f='${Architecture} ${Status}\n' "$package" 2>/dev/null |
       grep -xE "$architectures install ok installed" >/dev/null; then
    return 0
  fi
  case $probe in
    -) return 1 ;;
    /*) [ -e "$probe" ] ;;
    *) command -v "$probe" >/dev/null 2>&1 ;;
  esac
}

# missing_packages ENTRY...: the packages not there, one a line.
missing_packages() {
  local entry
  for entry in "$@"; do
    # package[:arch]:probe, the probe after the last colon.
    installed "${entry%:*}" "${entry##*:}" || echo "${entry%:*}"
  done
}

# install_packages WHO PACKAGE...: apt-get installs them, through sudo when
# not root; WHO names the script in its messages.
install_packages() {
  local who=$1
  shift
  echo "$who: installing $*"
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "$who: no apt-get here; install these yourself: $*" >&2
    exit 1
  fi
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "$who: not root and no sudo; install these as root, then run this again:" >&2
      echo "  apt-get install $*" >&2
      exit 1
    fi
    as_root=(sudo)
    # Without a terminal there is no one to type a password: fail, don't wait.
    [ -t 0 ] || as_root+=(-n)
  fi
  if [[ " $* " == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${as_root[@]}" dpkg --add-architecture arm64
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "$@"
}

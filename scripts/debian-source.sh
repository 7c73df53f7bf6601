# Sourced, not run: Debian's source packages through an APT configuration of
# our own, under $1/apt (nothing under /etc is read or changed). apt checks
# every file it fetches against the signed index.
#
#   source scripts/debian-source.sh CACHE_DIR
#   v=$(debianSourceVersion mpg123)
#   fetchDebianSource WORK_DIR mpg123 SET    # unpacks into WORK_DIR/mpg123

debianSourceCache=$1
debianApt=$debianSourceCache/apt
mkdir -p "$debianApt/etc/apt.conf.d" "$debianApt/etc/preferences.d" "$debianApt/etc/sources.list.d" \
  "$debianApt/state/lists/partial" "$debianApt/cache/archives/partial"
cat >"$debianApt/etc/sources.list" <<SOURCES
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
SOURCES
aptOptions=(-o "Dir::Etc=$debianApt/etc" -o "Dir::Etc::sourcelist=$debianApt/etc/sources.list"
  -o "Dir::Etc::sourceparts=$debianApt/etc/sources.list.d" -o "Dir::Etc::parts=$debianApt/etc/apt.conf.d"
  -o "Dir::Etc::preferencesparts=$debianApt/etc/preferences.d" -o "Dir::State=$debianApt/state"
  -o "Dir::Cache=$debianApt/cache" -o "Dir::State::status=/var/lib/dpkg/status" -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=1")
# The index is refreshed once a day; without the network a fresh one is kept.
if [ -z "$(find "$debianApt/state/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; then
  apt-get "${aptOptions[@]}" update -q >"$debianApt/update.log" 2>&1 || {
    cat "$debianApt/update.log"
    [ -n "$(find "$debianApt/state/lists" -maxdepth 1 -name '*Sources*')" ] || exit 1
  }
fi

# The version of source package $1 that the index holds.
debianSourceVersion() {
  local lib=$1 v
  v=$(apt-get "${aptOptions[@]}" source --print-uris "$lib" 2>/dev/null | sed -n "s/^'[^']*' ${lib}_\(.*\)\.dsc .*/\1/p")
  [ -n "$v" ] || { echo "no Debian source for $lib" >&2; return 1; }
  echo "$v"
}

# Unpacks source package $2 into $1/$2, downloading it once into a folder of
# set $3's own (sets fetching side by side do not share one). A detached
# upstream signature that the mirror lacks is the only file allowed to be
# missing.
fetchDebianSource() {
  local dir=$1 lib=$2 set=$3 v
  v=$(debianSourceVersion "$lib") || exit 1
  local tarballs=$debianSourceCache/sources/${lib}_$v/$set
  mkdir -p "$tarballs"
  if [ ! -f "$tarballs/${lib}_$v.dsc" ] || ! ls "$tarballs" | grep -q 'orig\.tar'; then
    (cd "$tarballs" && apt-get "${aptOptions[@]}" source -q --download-only "$lib" >fetch.log 2>&1) || true
  fi
  local file
  for file in $(apt-get "${aptOptions[@]}" source --print-uris "$lib" 2>/dev/null | sed -n "s/^'[^']*' \([^ ]*\) .*/\1/p"); do
    case $file in *.asc) continue ;; esac
    [ -f "$tarballs/$file" ] || { cat "$tarballs/fetch.log" >&2; echo "$file did not download" >&2; exit 1; }
  done
  rm -rf "${dir:?}/$lib"
  dpkg-source --no-check -x "$tarballs/${lib}_$v.dsc" "$dir/$lib" >/dev/null
}

# libmpg123 as both builds take it: the portable decoder, and none of the
# fast-math flags its configure adds by default, which let gcc and clang
# order the float sums each their own way. Without them (and without fused
# multiply-adds) the desktop's and the browser's samples are the same, bit
# for bit. Its tables are precomputed in the source, not made by the C
# library's cos() and pow() at run time.
mpg123Configure=(--with-cpu=generic_fpu --with-optimization=0 --enable-runtime-tables=no --enable-modules=no
  --enable-network=no --enable-ipv6=no --with-default-audio=dummy --with-audio=dummy)
mpg123Flags="-O2 -ffp-contract=off"

#!/usr/bin/env bash
# The man page and `modplay --help` describe the same options: every option
# the help names has an entry in the man page, and the man page names no
# option that the program does not know. And every kind of line that
# `modplay --info` prints for SONG is named in the man page.
#   check_manpage.sh MODPLAY MANPAGE SONG
set -euo pipefail
modplay=$1 manpage=$2 song=$3

help_options=$("$modplay" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
page_options=$(sed 's/\\-/-/g' "$manpage" | grep -o -- '--[a-z][a-z-]*' | sort -u)
missing=$(comm -23 <(echo "$help_options") <(echo "$page_options"))
unknown=$(comm -13 <(echo "$help_options") <(echo "$page_options"))
[ -z "$missing" ] || { echo "check_manpage: not in the man page: $missing" >&2; exit 1; }
[ -z "$unknown" ] || { echo "check_manpage: not in modplay --help: $unknown" >&2; exit 1; }
echo "check_manpage: $(echo "$help_options" | wc -l) options agree"

# "song length: 36" gives "song length", "instrument 3: ..." gives "instrument".
page_text=$(sed 's/\\-/-/g; s/\\ / /g' "$manpage" | tr -d '"')
info_keys=$("$modplay" --info "$song" | sed -E 's/:.*//; s/ \(.*//; s/ [0-9]+$//; s/^ +//' | sort -u)
[ -n "$info_keys" ] || { echo "check_manpage: --info printed nothing for $song" >&2; exit 1; }
while IFS= read -r key; do
  grep -qF -- "$key" <<<"$page_text" || { echo "check_manpage: --info prints '$key:', the man page does not say" >&2; exit 1; }
done <<<"$info_keys"
echo "check_manpage: the $(echo "$info_keys" | wc -l) kinds of --info line are described"

#!/usr/bin/env bash
# The man page and `modplay --help` describe the same options: every option
# the help names has an entry in the man page, and the man page names no
# option that the program does not know.
#   check_manpage.sh MODPLAY MANPAGE
set -euo pipefail
modplay=$1 manpage=$2

help_options=$("$modplay" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
page_options=$(sed 's/\\-/-/g' "$manpage" | grep -o -- '--[a-z][a-z-]*' | sort -u)
missing=$(comm -23 <(echo "$help_options") <(echo "$page_options"))
unknown=$(comm -13 <(echo "$help_options") <(echo "$page_options"))
[ -z "$missing" ] || { echo "check_manpage: not in the man page: $missing" >&2; exit 1; }
[ -z "$unknown" ] || { echo "check_manpage: not in modplay --help: $unknown" >&2; exit 1; }
echo "check_manpage: $(echo "$help_options" | wc -l) options agree"

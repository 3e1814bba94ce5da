#!/usr/bin/env bash
# Checks that orvane-cli --help (and fit --help, datasheet --help) and its manual page agree: every option in
# the help is documented, the manual names no option the tool lacks, each
# parameter's default and the version are the same in both, groff formats
# the page without a warning, and the page's examples run as printed.
#   manpage_help_test.sh <orvane-cli> <orvane-cli.1>
set -euo pipefail
cli=$1
page=$2
status=0

# The main command's help and the subcommands'.
help=$("$cli" --help; "$cli" fit --help; "$cli" datasheet --help; "$cli" plot --help)
# Option names from the help's option column (lines that start with a dash).
help_options=$(grep -E '^ +-' <<<"$help" | grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z-]*' |
               sed 's/^[ ,]//' | sort -u)
# Option names anywhere in the page's source (\- is the troff minus sign).
page_options=$(sed 's/\\-/-/g' "$page" | grep -oE -- '(^|[ ,|[(])--?[A-Za-z][A-Za-z-]*' |
               sed 's/^[ ,|[(]//' | grep -E '^(--[A-Za-z]|-h$)' | sort -u)

missing=$(comm -23 <(echo "$help_options") <(echo "$page_options"))
extra=$(comm -13 <(echo "$help_options") <(echo "$page_options"))
if [[ -n $missing ]]; then
  echo "in --help but not in the manual page:" "${missing//$'\n'/ }"
  status=1
fi
if [[ -n $extra ]]; then
  echo "in the manual page but not in --help:" "${extra//$'\n'/ }"
  status=1
fi

# The page's header names the tool's version ("Orvane 1.0.0").
version=$("$cli" --version | awk '{print $2}')
if ! grep -qE "^\.TH .*\"Orvane $version\"" "$page"; then
  echo "the manual page's .TH line does not name version $version"
  status=1
fi

# The formatted page: each parameter's entry ("--S TEXT") is followed by a
# paragraph that ends "(default 0.5)." with the help's default.
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
text=$(groff -man -Tutf8 -P-cbou -rLL=200n -rHY=0 -ww "$page" 2>"$warnings")
if [[ -s $warnings ]]; then
  echo "groff warnings:"; cat "$warnings"
  status=1
fi
while read -r option value; do
  body=$(awk -v tag="$option TEXT" '$0 ~ "^ *" tag "$" {getline; print; exit}' <<<"$text")
  if [[ $body != *"(default $value)"* ]]; then
    echo "$option: the help's default is $value, the manual page says: ${body:-nothing}"
    status=1
  fi
done < <(grep -oE -- '--[A-Za-z]+ TEXT=[^ ]+' <<<"$help" | sed 's/ TEXT=/ /')

# Every example command in the formatted page runs as printed and succeeds
# (the ones that write files or compare them, and plot, are left out).
while read -r example; do
  read -ra words <<<"$example"
  if ! "$cli" "${words[@]:1}" >/dev/null 2>&1; then
    echo "the example '$example' fails"
    status=1
  fi
done < <(awk '/^EXAMPLES/ {on = 1; next} /^[A-Z]/ {on = 0} on' <<<"$text" |
         grep -E '^ +orvane-cli( |$)' | grep -v '[>|]' | grep -v '^ *orvane-cli plot ' |
         sed 's/^ *//')

if ((status == 0)); then
  echo "help and manual page agree on $(wc -w <<<"$help_options") options"
fi
exit $status

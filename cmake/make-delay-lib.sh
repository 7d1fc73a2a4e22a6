#!/usr/bin/env bash
# make-delay-lib.sh NM DLLTOOL IMPORT_LIB DLL_NAME OUT: a delay-import library with every function
# of IMPORT_LIB (its jump thunks; data imports stay with the ordinary library).
set -euo pipefail
nm=$1 dlltool=$2 import_lib=$3 dll=$4 out=$5
def="$out.def"
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  "$nm" -g "$import_lib" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u
} >"$def"
"$dlltool" --input-def "$def" --dllname "$dll" --output-delaylib "$out"

#!/usr/bin/env bash
# Checks a program as Debian checks its packages' programs: hardening-check must answer yes on
# every line it can decide.
# Usage: tests/package/hardening.sh <program>
set -euo pipefail
program=$1

# The linker marks a program as built for control-flow protection only when every object in it
# is, the C library's start files included. Where those carry no such mark (Debian 12), no
# program can have it, so the line is skipped and the program's own code is checked instead:
# a function built with -fcf-protection begins with endbr64.
skip=()
start_file=$(c++ -print-file-name=Scrt1.o)
if ! readelf -n "$start_file" | grep 'x86 feature: IBT, SHSTK' >/dev/null; then
  case "$(dpkg --print-architecture)" in
    amd64 | i386)
      skip=(--nocfprotection)
      # A few come from the C library's own pieces in every program; with the flag, nearly every
      # function that can be reached through a pointer has one.
      code=$(objdump -d --no-show-raw-insn "$program")
      marks=$(grep -c $'\tendbr64' <<<"$code" || true)
      returns=$(grep -c $'\tret' <<<"$code" || true)
      if [ "$marks" -lt $((returns / 2)) ]; then
        echo "hardening: $program has $marks endbr64 for $returns ret: built without -fcf-protection" >&2
        exit 1
      fi
      echo "hardening: $start_file is not marked for control-flow protection, so neither can the program be"
      ;;
  esac
fi
report=$(hardening-check "${skip[@]}" "$program") || { echo "$report"; exit 1; }
echo "$report"
# hardening-check recognises only the probing loop of a very large frame; a program whose frames
# all fit in a few pages has the unrolled probes instead, "orq $0x0,(%rsp)" after each page.
if grep -q 'Stack clash protection: unknown' <<<"$report" &&
   ! objdump -d --no-show-raw-insn "$program" | grep 'orq *$0x0,.*(%rsp)' >/dev/null; then
  echo "hardening: $program has no stack probe: built without -fstack-clash-protection" >&2
  exit 1
fi

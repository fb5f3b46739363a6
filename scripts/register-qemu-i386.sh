#!/bin/sh
# Lets this machine run 32-bit x86 Linux programs (the -m32 test build) through qemu-i386, by
# registering the interpreter with binfmt_misc when no i386 entry is registered yet. Needs root.
set -eu

QEMU=/usr/bin/qemu-i386
BINFMT=/proc/sys/fs/binfmt_misc
I386_MAGIC=7f454c4601010100000000000000000002000300

if [ ! -x "$QEMU" ]; then
  echo "register-qemu-i386: $QEMU is missing (install qemu-user)" >&2
  exit 1
fi
if [ ! -e "$BINFMT/register" ]; then
  mount -t binfmt_misc binfmt_misc "$BINFMT"
fi
for entry in "$BINFMT"/*; do
  case "$entry" in */register | */status) continue ;; esac
  if grep -q "magic $I386_MAGIC" "$entry" 2>/dev/null && grep -qx enabled "$entry" 2>/dev/null; then
    exit 0  # already registered
  fi
done
printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:OC' \
  > "$BINFMT/register"
echo "register-qemu-i386: registered $QEMU for i386 programs"

#!/usr/bin/env bash
# Prints the architecture whose Windows programs this machine can run under Wine: i686 when the kernel
# executes 32-bit code (32-bit Wine works), x86_64 otherwise.
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then echo i686; else echo x86_64; fi

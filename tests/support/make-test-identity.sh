#!/bin/sh
# The local HTTPS servers' throwaway identity: a CA made for one test run and the server identity it signed
# for 127.0.0.1 (and "downloads.test", a name reached only through the test proxy), written into the folder
# $1 as ca.crt, leaf.crt and leaf.key. Run by the tests themselves, or beforehand where they run without
# openssl (the Windows test programs under Wine).
set -e
cd "$1"
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:downloads.test\nbasicConstraints=CA:FALSE\n' >leaf.ext
# RSA keys: Qt's Schannel backend (Windows) hands a server's key to Windows as a PKCS#12 bundle that it can
# make of RSA and DSA keys only.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj "/CN=Pelidor throwaway test CA"
openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1
openssl x509 -req -in leaf.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out leaf.crt -days 2 -extfile leaf.ext

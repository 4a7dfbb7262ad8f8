#!/usr/bin/python3
"""The files OpenSSL's own DSA check reads, so that a test can verify a block's
signature with `openssl pkeyutl -verify` apart from our verifier.

  dsa_openssl_files.py public-pem SLOT OUT     a development key's public half
  dsa_openssl_files.py signature HEX OUT       r || s as a DER SEQUENCE of two INTEGERs
  dsa_openssl_files.py bytes HEX OUT           the digest's bytes
"""
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import dsa
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from token_keys import development_key  # noqa: E402


def main(command, value, out):
    if command == "public-pem":
        key = {k: int.from_bytes(v, "big") for k, v in development_key(int(value)).items()}
        public = dsa.DSAPublicNumbers(key["Y"], dsa.DSAParameterNumbers(key["P"], key["Q"], key["G"])).public_key()
        data = public.public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)
    elif command == "signature":
        raw = bytes.fromhex(value)
        half = len(raw) // 2
        data = encode_dss_signature(int.from_bytes(raw[:half], "big"), int.from_bytes(raw[half:], "big"))
    else:
        data = bytes.fromhex(value)
    open(out, "wb").write(data)


if __name__ == "__main__":
    main(*sys.argv[1:])

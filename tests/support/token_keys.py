#!/usr/bin/python3
"""Puts development keys into a test token, tries to read a private value back
out of it (which must fail), and reads a private key's protection. The token
is SoftHSM2's, in the folder that SOFTHSM2_CONF names. Used by the token
end-to-end tests only.

  token_keys.py import MODULE TOKEN PINFILE SLOT LABEL ID_HEX
      the development key of SLOT (1-10) as a sensitive, non-extractable
      DSA private key with that label and id
  token_keys.py read-value MODULE TOKEN PINFILE LABEL
      prints the private value; exits 1 with the token's refusal
  token_keys.py protection MODULE TOKEN PINFILE LABEL
      prints the private key's protection attributes, one "name=0|1" each
"""
import re
import sys

try:
    import PyKCS11
except ImportError:  # the OpenSSL helper needs development_key only
    PyKCS11 = None

ROOT = __file__.rsplit("/tests/support/", 1)[0]


def development_key(slot):
    """p, q, g, y and x of a development key, as bytes."""
    text = open(ROOT + "/signature/dsa/dev_public_keys.inc").read()
    text += open(ROOT + "/tools/keys/dev_private_keys.inc").read()
    key = {}
    for part in "PQGYX":
        body = re.search(r"kSlot%d%s\[\] = \{([^}]*)\}" % (slot, part), text).group(1)
        key[part] = bytes(int(b, 16) for b in re.findall(r"0x([0-9A-Fa-f]{2})", body))
    return key


def session(module, token, pin_file):
    lib = PyKCS11.PyKCS11Lib()
    lib.load(module)
    for slot in lib.getSlotList(tokenPresent=True):
        if lib.getTokenInfo(slot).label.strip() == token:
            s = lib.openSession(slot, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
            s.login(open(pin_file).read().strip())
            return lib, s
    sys.exit("no token " + token)


def main(command, module, token, pin_file, *rest):
    lib, s = session(module, token, pin_file)
    if command == "import":
        slot, label, key_id = int(rest[0]), rest[1], bytes.fromhex(rest[2])
        key = development_key(slot)
        s.createObject([
            (PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY), (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_DSA),
            (PyKCS11.CKA_TOKEN, True), (PyKCS11.CKA_PRIVATE, True), (PyKCS11.CKA_SIGN, True),
            (PyKCS11.CKA_SENSITIVE, True), (PyKCS11.CKA_EXTRACTABLE, False),
            (PyKCS11.CKA_LABEL, label), (PyKCS11.CKA_ID, key_id),
            (PyKCS11.CKA_PRIME, key["P"]), (PyKCS11.CKA_SUBPRIME, key["Q"]),
            (PyKCS11.CKA_BASE, key["G"]), (PyKCS11.CKA_VALUE, key["X"]),
        ])
        return 0
    found = s.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY), (PyKCS11.CKA_LABEL, rest[0])])
    if command == "protection":
        names = ["sensitive", "always-sensitive", "extractable", "never-extractable"]
        values = s.getAttributeValue(found[0], [PyKCS11.CKA_SENSITIVE, PyKCS11.CKA_ALWAYS_SENSITIVE,
                                                PyKCS11.CKA_EXTRACTABLE, PyKCS11.CKA_NEVER_EXTRACTABLE])
        print(" ".join("%s=%d" % (name, bool(value)) for name, value in zip(names, values)))
        return 0
    try:
        value = s.getAttributeValue(found[0], [PyKCS11.CKA_VALUE])[0]
    except PyKCS11.PyKCS11Error as refusal:
        print(refusal)
        return 1
    # The bindings answer None for a value the token refuses as sensitive.
    if value is None:
        print("refused: the value is sensitive")
        return 1
    print(bytes(value).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

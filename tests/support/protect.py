"""Makes keys and protected data for the tests, independently of the code that opens them.

Usage: protect.py COMMAND ARGUMENT... Every argument is hexadecimal; the result goes to standard output as bytes.
"""

import hashlib
import hmac
import os
import struct
import sys
import zlib

from Cryptodome.Cipher import AES, ARC2, ARC4, DES, Blowfish
from Cryptodome.Util.Padding import pad
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa

CURVES = {b"P-256": ec.SECP256R1, b"P-384": ec.SECP384R1, b"P-521": ec.SECP521R1, b"brainpool-512": ec.BrainpoolP512R1}
WORD = 0xFFFFFFFF


def rotate(word, count):
    word, count = word & WORD, count % 32
    return (word << count | word >> (32 - count)) & WORD


def rc5_ofb(key, iv, data):
    words = [int.from_bytes(key[i : i + 4], "little") for i in range(0, len(key), 4)]
    table = [(0xB7E15163 + i * 0x9E3779B9) & WORD for i in range(26)]
    a = b = 0
    for i in range(3 * max(26, len(words))):
        a = table[i % 26] = rotate(table[i % 26] + a + b, 3)
        b = words[i % len(words)] = rotate(words[i % len(words)] + a + b, a + b)
    a, b = struct.unpack("<II", iv)
    stream = b""
    while len(stream) < len(data):
        a, b = (a + table[0]) & WORD, (b + table[1]) & WORD
        for i in range(2, 26, 2):
            a = (rotate(a ^ b, b) + table[i]) & WORD
            b = (rotate(b ^ a, a) + table[i + 1]) & WORD
        stream += struct.pack("<II", a, b)
    return bytes(x ^ y for x, y in zip(data, stream))


def cbc(module, **options):
    return lambda key, iv, data: module.new(key, module.MODE_CBC, iv, **options).encrypt(pad(data, module.block_size))


# Name: key size, IV size, encryption.
CIPHERS = {
    b"RC5-OFB": (16, 8, rc5_ofb),
    b"AES-128-CBC": (16, 16, cbc(AES)),
    b"AES-256-CBC": (32, 16, cbc(AES)),
    b"AES-256-GCM": (32, 12, lambda key, iv, data: AES.new(key, AES.MODE_GCM, iv).encrypt(data)),
    b"BF-CBC": (16, 8, cbc(Blowfish)),
    b"DES-CBC": (8, 8, cbc(DES)),
    b"RC2-CBC": (16, 8, cbc(ARC2, effective_keylen=40)),
    b"RC4": (16, 0, lambda key, iv, data: ARC4.new(key).encrypt(data)),
}
CONTAINER_ALGORITHMS = {b"RC4": 0x6801, b"RC2-CBC": 0x6602, b"DES-CBC": 0x6601}


def sized(*fields):
    return b"".join(struct.pack("<I", len(field)) + field for field in fields)


def public_key(private_key):
    return serialization.load_der_private_key(private_key, None).public_key()


def new_key(kind):
    form = serialization.PrivateFormat.PKCS8
    if kind == b"RSA":
        key, form = rsa.generate_private_key(65537, 1024), serialization.PrivateFormat.TraditionalOpenSSL
    elif kind == b"Ed25519":
        key = ed25519.Ed25519PrivateKey.generate()
    else:
        key = ec.generate_private_key(CURVES[kind]())
    return key.private_bytes(serialization.Encoding.DER, form, serialization.NoEncryption())


def legacy_blob(tag, private_key, plain, session_key):
    iv = os.urandom(8)
    wrapped = public_key(private_key).encrypt(session_key, padding.PKCS1v15())
    return tag + struct.pack("<I", zlib.crc32(plain)) + sized(wrapped, iv, rc5_ofb(session_key or b"\0", iv, plain))


def share_secret(key):
    """A new secret, and the key material from which the owner of the key gets it too."""
    if isinstance(key, rsa.RSAPublicKey):
        secret = os.urandom(48)
        return secret, key.encrypt(secret, padding.OAEP(padding.MGF1(hashes.SHA1()), hashes.SHA1(), None))
    sender = ec.generate_private_key(key.curve)
    shared = sender.exchange(ec.ECDH(), key)
    point = sender.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    return {32: hashlib.sha256, 48: hashlib.sha384}.get(len(shared), hashlib.sha512)(shared).digest(), point


def version1_blob(tag, private_key, init_string, cipher, plain):
    key_size, iv_size, encrypt = CIPHERS[cipher]
    secret, material = share_secret(public_key(private_key))
    iv = os.urandom(iv_size)
    head = b"\0\1" + tag + hashlib.md5(init_string).digest() + hmac.digest(secret, plain, "sha3_256")
    return head + sized(material, iv, encrypt(secret[:key_size], iv, plain))


def container_value(private_key, cipher, session_key, plain):
    _, iv_size, encrypt = CIPHERS[cipher]
    wrapped = public_key(private_key).encrypt(session_key, padding.PKCS1v15())
    key_blob = struct.pack("<BBHII", 1, 2, 0, CONTAINER_ALGORITHMS[cipher], 0xA400) + wrapped[::-1]
    salted = session_key + bytes(11) if len(session_key) == 5 else session_key
    return sized(key_blob, encrypt(salted, bytes(iv_size), plain))


def flag_value(key, plain):
    return cbc(AES)(key, bytes(16), plain).hex().encode()


COMMANDS = {f.__name__: f for f in (new_key, legacy_blob, version1_blob, container_value, flag_value)}

if __name__ == "__main__":
    sys.stdout.buffer.write(COMMANDS[sys.argv[1]](*map(bytes.fromhex, sys.argv[2:])))

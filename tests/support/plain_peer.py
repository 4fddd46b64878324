#!/usr/bin/env python3
"""A database server on loopback that offers no TLS and asks for the password in clear, recording every byte it gets.

    plain_peer.py PROTOCOL PORT_FILE RECEIVED_FILE

PROTOCOL is one of:
    mysql     a greeting without CLIENT_SSL; a login is answered with a switch to mysql_clear_password
    mysql-old the same, with the greeting of a server before MySQL 5.5.7, which names no authentication plugin
    postgres  'N' to every SSLRequest and GSSENCRequest; a startup is answered with a request for the clear password
    tds       a PRELOGIN answered with ENCRYPT_NOT_SUP; a LOGIN7 is answered with a refusal

Each connection is served in turn, until the process is killed. The port is written to PORT_FILE once the socket
accepts; every byte received, on any connection, is appended to RECEIVED_FILE as it comes.
"""
import os
import socket
import struct
import sys

# The seed of the greeting: the test derives the scramble of its password from it.
MYSQL_SEED = b"0123456789abcdefghij"
# Long password, long flag, connect with db, protocol 41, secure connection, multi statements and results; no CLIENT_SSL
# (0x800). A greeting that names its plugin adds plugin auth and its length-encoded data.
MYSQL_OLD_CAPABILITIES = 0x00000001 | 0x00000004 | 0x00000008 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00020000
MYSQL_PLUGIN_CAPABILITIES = 0x00080000 | 0x00200000
SSL_REQUEST, GSSENC_REQUEST = 80877103, 80877104


class Peer:
    def __init__(self, sock, received):
        self.sock, self.received = sock, received

    def recv_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise EOFError()
            with open(self.received, "ab") as log:
                log.write(chunk)
            data += chunk
        return data


def mysql_packet(sequence, payload):
    return struct.pack("<I", len(payload))[:3] + bytes([sequence]) + payload


def serve_mysql(peer, names_plugin=True):
    capabilities = MYSQL_OLD_CAPABILITIES | (MYSQL_PLUGIN_CAPABILITIES if names_plugin else 0)
    greeting = (b"\x0a" + b"10.11.99-MariaDB\x00" + struct.pack("<I", 7) + MYSQL_SEED[:8] + b"\x00"
                + struct.pack("<H", capabilities & 0xFFFF) + bytes([45]) + struct.pack("<H", 2)
                + struct.pack("<H", capabilities >> 16) + bytes([21]) + b"\x00" * 10 + MYSQL_SEED[8:] + b"\x00"
                + (b"mysql_native_password\x00" if names_plugin else b""))
    peer.sock.sendall(mysql_packet(0, greeting))
    sequence = 1
    while True:
        length = struct.unpack("<I", peer.recv_exactly(4)[:3] + b"\x00")[0]
        peer.recv_exactly(length)
        if sequence == 1:
            peer.sock.sendall(mysql_packet(2, b"\xfemysql_clear_password\x00"))
            sequence = 3
            continue
        peer.sock.sendall(mysql_packet(sequence + 1, b"\xff" + struct.pack("<H", 1045) + b"#28000Access denied"))
        return


def serve_postgres(peer):
    while True:
        length = struct.unpack(">I", peer.recv_exactly(4))[0]
        body = peer.recv_exactly(length - 4)
        if struct.unpack(">I", body[:4])[0] in (SSL_REQUEST, GSSENC_REQUEST):
            peer.sock.sendall(b"N")
            continue
        break
    peer.sock.sendall(b"R" + struct.pack(">II", 8, 3))
    kind = peer.recv_exactly(1)
    peer.recv_exactly(struct.unpack(">I", peer.recv_exactly(4))[0] - 4)
    if kind == b"p":
        fields = b"SFATAL\x00C28P01\x00Mpassword authentication failed\x00\x00"
        peer.sock.sendall(b"E" + struct.pack(">I", len(fields) + 4) + fields)


def tds_message(payload):
    return struct.pack(">BBHHBB", 0x04, 0x01, len(payload) + 8, 0, 1, 0) + payload


def serve_tds(peer):
    for answer in ("prelogin", "login"):
        header = peer.recv_exactly(8)
        peer.recv_exactly(struct.unpack(">H", header[2:4])[0] - 8)
        if answer == "prelogin":
            # VERSION, ENCRYPTION = 2 (not supported), INSTOPT, THREADID, MARS.
            options = [(0, bytes([16, 0, 0x10, 0x3E, 0, 0])), (1, b"\x02"), (2, b"\x00"), (3, b""), (4, b"\x00")]
            head, body = b"", b""
            for token, data in options:
                head += struct.pack(">BHH", token, len(options) * 5 + 1 + len(body), len(data))
                body += data
            peer.sock.sendall(tds_message(head + b"\xff" + body))
            continue
        text = "Login failed".encode("utf-16-le")
        error = (struct.pack("<IBBH", 18456, 1, 14, len(text) // 2) + text + b"\x00\x00" + struct.pack("<I", 1))
        peer.sock.sendall(tds_message(b"\xaa" + struct.pack("<H", len(error)) + error
                                      + b"\xfd\x02\x00" + b"\x00" * 10))


def main():
    protocol, port_file, received = sys.argv[1:4]
    serve = {"mysql": serve_mysql, "mysql-old": lambda peer: serve_mysql(peer, False), "postgres": serve_postgres,
             "tds": serve_tds}[protocol]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    open(received, "wb").close()
    with open(port_file + ".tmp", "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    while True:
        sock, _ = listener.accept()
        sock.settimeout(30)
        try:
            serve(Peer(sock, received))
        except (EOFError, OSError):
            pass
        finally:
            sock.close()


if __name__ == "__main__":
    main()

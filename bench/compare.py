"""Runs dbexec2 and the servers' own clients in turn, and prints medians and ratios. Started by scripts/bench."""

import argparse
import os
import statistics
import subprocess
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
WORKS = ("postgres", "mariadb", "batches", "start", "quotes")


class Bench:
    def __init__(self, options):
        self.options = options
        self.folder = Path(options.folder)
        self.output = self.folder / "output"
        # Not Debian's psql wrapper, which is a Perl script and would flatter us.
        self.psql = [options.psql, "-X", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", options.postgres_port,
                     "-U", options.user, "-d", "postgres"]
        self.mariadb = ["mariadb", "--no-defaults", "-h", "127.0.0.1", "-P", options.mariadb_port,
                        "-u", options.user, "demo"]

    def script(self, text):
        path = self.folder / f"script-{hash(text):x}.sql"
        path.write_text(text)
        return path

    def tool(self, server, text, export=True):
        port, database = ((self.options.postgres_port, "postgres") if server == "POSTGRES"
                          else (self.options.mariadb_port, "demo"))
        return [self.options.program, "-i", self.script(text), "-s", f"127.0.0.1:{port}", "-t", server, "-d", database,
                "-u", self.options.user, "-p", os.environ["PGPASSWORD"], *(["-o", self.output] if export else [])]

    def seconds(self, command):
        self.output.unlink(missing_ok=True)
        with open(self.folder / "console", "wb") as console:
            start = time.perf_counter()
            subprocess.run(command, stdout=console, check=True)
            return time.perf_counter() - start

    def peak_megabytes(self, command):
        report = self.folder / "peak"
        self.seconds(["/usr/bin/time", "-f", "%M", "-o", report, *command])
        return int(report.read_text()) / 1024

    def compare(self, work, rounds, ours, peer):
        try:
            self.seconds(ours)
        except subprocess.CalledProcessError:
            last = (self.folder / "console").read_text(errors="replace").strip().splitlines()[-1:]
            print(f"{work:<52}failed: {' '.join(last)}", flush=True)
            return
        peak, peer_peak = self.peak_megabytes(ours), self.peak_megabytes(peer)
        turns = [(self.seconds(ours), self.seconds(peer)) for _ in range(rounds)]
        took, peer_took = (statistics.median(times) for times in zip(*turns))
        print(f"{work:<52}{took:8.3f} s{peer_took:8.3f} s{took / peer_took:7.2f}"
              f"{peak:7.0f} MB{peer_peak:7.0f} MB{peak / peer_peak:7.2f}", flush=True)

    def run(self):
        works = set(self.options.work or WORKS)
        if works & {"postgres", "quotes", "batches", "start"}:
            self.seconds([*self.psql, "-f", HERE / "postgres.sql"])
        if "mariadb" in works:
            self.seconds([*self.mariadb, "-e", (HERE / "mariadb.sql").read_text()])
        print(f"{'work : peer':<52}{'time':>10}{'peer':>10}{'ratio':>7}{'memory':>10}{'peer':>10}{'ratio':>7}")

        export = "SELECT * FROM mixed"
        if "postgres" in works:
            self.compare("1,000,000 rows from PostgreSQL : psql -H", 7, self.tool("POSTGRES", export),
                         [*self.psql, "-H", "-o", self.output, "-c", export])
        if "mariadb" in works:
            self.compare("1,000,000 rows from MariaDB : mariadb --xml", 7, self.tool("MYSQL", export),
                         [*self.mariadb, "--xml", "--binary-as-hex", "-e", export])
        for count in (10_000, 100_000) if "batches" in works else ():
            self.compare(f"{count:,} one-line batches : psql -f", 7 if count == 10_000 else 1,
                         self.tool("POSTGRES", "SELECT 1\nGO\n" * count, export=False),
                         [*self.psql, "-f", self.script("SELECT 1;\n" * count)])
        if "start" in works:
            self.compare("SELECT 1, start to exit : psql -c", 51, self.tool("POSTGRES", "SELECT 1"),
                         [*self.psql, "-c", "SELECT 1"])
        for megabytes in (4, 16) if "quotes" in works else ():
            quotes = f"""SELECT repeat('"', {megabytes << 20})"""
            self.compare(f"one value of {megabytes} MB of quotes : psql -H", 5, self.tool("POSTGRES", quotes),
                         [*self.psql, "-H", "-o", self.output, "-c", quotes])


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("program", "psql", "postgres-port", "mariadb-port", "user", "folder"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("work", nargs="*", help=f"what to measure, of {', '.join(WORKS)}; by default all of it")
    arguments = parser.parse_args()
    if not set(arguments.work) <= set(WORKS):
        parser.error(f"unknown work: {' '.join(sorted(set(arguments.work) - set(WORKS)))}")
    Bench(arguments).run()

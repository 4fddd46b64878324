"""Reads the first row of a query with python3-tds, a client that shares no code with ours, and prints each
cell in the form that the tool writes into its result files (escaped as in its XML), each text ended by a NUL.

    python3 typed_row.py HOST,PORT DATABASE USER PASSWORD [--all-rows] < query

The query may hold several statements; the first result with columns is read, with --all-rows every row of it,
row after row.
"""

import datetime
import decimal
import sys
import uuid
from xml.sax.saxutils import escape

import pytds

# Column types that the tool always writes as a fraction, whole or not; a decimal column does when it has a scale.
MONEY_TYPES = {60, 110, 122}
DECIMAL_TYPES = {106, 108}
SQL_VARIANT = 98
SIX_PLACES = decimal.Decimal("0.000001")
# Room for 38 digits and six decimals.
decimal.getcontext().prec = 50


def civil(value):
    return f"{value.year:04d}-{value.month:02d}-{value.day:02d}"


def clock(value):
    return f"{value.hour:02d}:{value.minute:02d}:{value.second:02d}"


def text_of(value, type_code, scale=0):
    if value is None:
        return "<NULL>"
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "%.6f" % value
    if isinstance(value, decimal.Decimal):
        # python3-tds drops a sql_variant decimal's scale: only its fraction shows it.
        fraction = type_code == SQL_VARIANT and value != value.to_integral_value()
        if type_code not in MONEY_TYPES and not (type_code in DECIMAL_TYPES and scale > 0) and not fraction:
            return str(int(value))
        return str(value.quantize(SIX_PLACES, rounding=decimal.ROUND_HALF_UP))
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return f"{civil(value)}T{clock(value)}Z"
        minutes = int(value.utcoffset().total_seconds()) // 60
        sign = "-" if minutes < 0 else "+"
        minutes = abs(minutes)
        return f"{civil(value)} {clock(value)}.{value.microsecond:06d}0 {sign}{minutes // 60:02d}:{minutes % 60:02d}"
    if isinstance(value, datetime.date):
        return f"{civil(value)}T00:00:00Z"
    if isinstance(value, datetime.time):
        return f"{clock(value)}.{value.microsecond:06d}0"
    if isinstance(value, (bytes, bytearray)):
        return value.hex().upper()
    if isinstance(value, uuid.UUID):
        return "{" + str(value).upper() + "}"
    if isinstance(value, str):
        return value
    raise TypeError(f"no text for {type(value).__name__}")


def main():
    host, port = sys.argv[1].split(",")
    with pytds.connect(server=host, port=int(port), database=sys.argv[2], user=sys.argv[3], password=sys.argv[4],
                       autocommit=True) as connection:
        cursor = connection.cursor()
        cursor.execute("SET NOCOUNT ON;\n" + sys.stdin.read())
        while cursor.description is None:
            if not cursor.nextset():
                raise RuntimeError("the query gave no result with columns")
        rows = cursor.fetchall() if "--all-rows" in sys.argv[5:] else [cursor.fetchone()]
        entities = {'"': "&quot;", "'": "&apos;"}
        for row in rows:
            for value, column in zip(row, cursor.description):
                sys.stdout.write(escape(text_of(value, column[1], column[5] or 0), entities) + "\0")


main()

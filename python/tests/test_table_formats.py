"""select and xmatch as VOTable and FITS: the values of the CSV output, row
for row, as astropy reads them; and the column types the manifest keeps."""

import json
import math
import subprocess

import numpy as np
import pytest
from astropy.io.votable import parse_single_table, validate
from astropy.table import Table

from conftest import program

HEADER = "id,ra,dec,name,mag,flag,code"


def run(*args, check=True):
    r = subprocess.run([program("molvard"), *map(str, args)], capture_output=True)
    if check:
        assert r.returncode == 0, r.stderr.decode()
    return r


@pytest.fixture(scope="module")
def catalogue(tmp_path_factory):
    """Rows around (10.3, 45.6) with an integer id, text with commas,
    quotes, markup and UTF-8, a magnitude with empty values and numbers
    in every form, a flag of integers with a null, and a code that starts
    with zeros (an integer unless --type says text)."""
    d = tmp_path_factory.mktemp("tables")
    rng = np.random.default_rng(34)
    lines = [HEADER]
    names = ['"a, b"', '"say ""hi"""', "<x&y>", "étoile", "", "plain"]
    mags = ["12.5", "", "1e3", "-0.0", "Inf", "7", "Nan", "0.1"]
    for i in range(400):
        ra = 10.3 + rng.uniform(-0.5, 0.5)
        dec = 45.6 + rng.uniform(-0.5, 0.5)
        flag = "" if i % 37 == 0 else str((i * 7919) % 11 - 5)
        code = f"{i % 50:03d}"
        lines.append(
            f"{i - 200},{ra!r},{dec!r},{names[i % len(names)]},{mags[i % len(mags)]},{flag},{code}"
        )
    lines.append(f"9223372036854775807,10.3,45.6,big,,-9223372036854775808,000")
    (d / "cat.csv").write_text("\n".join(lines) + "\n")
    left = [HEADER.replace("mag", "mag")] + lines[1:400:3]
    (d / "left.csv").write_text("\n".join(left) + "\n")
    store = d / "store"
    run("partition", store, d / "cat.csv")
    return d, store


def csv_table(text):
    """The CSV output as columns of Python values (None for an empty field),
    read with the csv module: the yardstick the other formats must meet."""
    import csv
    import io

    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], rows[1:]


def same(value, field, kind):
    if field == "":
        return value is None or value is np.ma.masked or (
            isinstance(value, float) and math.isnan(value)) or value == ""
    if kind == "int64":
        return int(value) == int(field)
    if kind == "double":
        x = float(field.strip())
        # NaN is a double column's null in VOTable and FITS: read as masked.
        v = math.nan if value is None else float(value)
        return (math.isnan(x) and math.isnan(v)) or (x == v and math.copysign(1, x) == math.copysign(1, v))
    return str(value) == field


def check_table(table, csv_text, types, fits=False):
    names, rows = csv_table(csv_text)
    assert table.colnames == names
    assert len(table) == len(rows) and len(rows) > 0
    for r, row in enumerate(rows):
        for k, name in enumerate(names):
            value = table[name][r]
            if np.ma.is_masked(value):
                value = None
            elif isinstance(value, bytes):
                value = value.decode()
            elif isinstance(value, np.generic):
                value = value.item()
            field = row[k]
            if fits and types[name] == "text":
                # FITS pads text with blanks, which are no part of a value.
                value, field = value.rstrip(" "), field.rstrip(" ")
            assert same(value, field, types[name]), (r, name, value, row[k])


def test_info_gives_each_column_its_type(catalogue):
    _, store = catalogue
    info = json.loads(run("info", "--json", store).stdout)
    types = {c["name"]: (c["type"], c["width"], c["nulls"]) for c in info["column_types"]}
    assert types["id"][0] == "int64"
    assert types["ra"][0] == "double" and types["dec"][0] == "double"
    assert types["name"] == ("text", len("say \"hi\""), 66)
    assert types["mag"][0] == "double" and types["mag"][2] == 51
    assert types["flag"][:1] == ("int64",) and types["flag"][2] == 11
    assert types["code"][0] == "int64"
    text = run("info", store).stdout.decode()
    assert "column: name text, longest 8 bytes, 66 empty" in text


@pytest.mark.parametrize("fmt", ["votable", "votable-binary2", "fits"])
def test_select_formats_give_the_csv_values(catalogue, fmt):
    d, store = catalogue
    cone = ["cone", "10.3", "45.6", "0.4", "--distance"]
    csv_text = run("select", store, *cone).stdout.decode()
    out = d / f"select.{fmt}"
    args = ["--format", "votable", "--binary2"] if fmt == "votable-binary2" else ["--format", fmt]
    run("select", store, *cone, *args, "--output", out)
    info = json.loads(run("info", "--json", store).stdout)
    types = {c["name"]: c["type"] for c in info["column_types"]}
    types["distance_deg"] = "double"
    table = Table.read(out, format="fits" if fmt == "fits" else "votable")
    check_table(table, csv_text, types, fmt == "fits")
    assert table["ra"].unit == "deg" and table["distance_deg"].unit == "deg"
    if fmt != "fits":
        assert validate(str(out), output=None)
        vot = parse_single_table(str(out))
        ucds = {f.name: f.ucd for f in vot.fields}
        assert ucds["ra"] == "pos.eq.ra;meta.main" and ucds["dec"] == "pos.eq.dec;meta.main"
    else:
        from astropy.io import fits

        header = fits.getheader(out, 1)
        assert header["TUCD2"] == "pos.eq.ra;meta.main"
        # The null is a value no row has: flag holds the least int64.
        assert header["TNULL1"] == -9223372036854775808
        assert header["TNULL6"] == 9223372036854775807


def test_votable_to_standard_output_matches_the_file(catalogue):
    d, store = catalogue
    cone = ["cone", "10.3", "45.6", "0.2"]
    out = d / "same.vot"
    run("select", store, *cone, "--format", "votable", "--output", out)
    assert run("select", store, *cone, "--format", "votable").stdout == out.read_bytes()


@pytest.mark.parametrize("fmt", ["votable", "fits"])
def test_xmatch_formats_give_the_csv_values(catalogue, fmt):
    d, store = catalogue
    args = ["xmatch", store, d / "left.csv", "--radius", "2", "--left"]
    csv_text = run(*args).stdout.decode()
    out = d / f"xmatch.{fmt}"
    run(*args, "--format", fmt, "--output", out)
    info = json.loads(run("info", "--json", store).stdout)
    types = {c["name"]: c["type"] for c in info["column_types"]}
    types.update({c + "_store": t for c, t in types.items()})
    types["separation_arcsec"] = "double"
    table = Table.read(out, format="fits" if fmt == "fits" else "votable")
    check_table(table, csv_text, types, fmt == "fits")
    assert table["separation_arcsec"].unit == "arcsec"
    if fmt == "votable":
        assert validate(str(out), output=None)


def test_type_overrides_are_checked_against_every_value(catalogue, tmp_path):
    d, _ = catalogue
    store = tmp_path / "typed"
    run("partition", store, d / "cat.csv", "--type", "code=text", "--type", "flag=double")
    types = {c["name"]: c["type"] for c in json.loads(run("info", "--json", store).stdout)["column_types"]}
    assert types["code"] == "text" and types["flag"] == "double"
    # Leading zeros kept as text in the table.
    out = tmp_path / "codes.vot"
    run("select", store, "cone", "10.3", "45.6", "0.5", "--format", "votable", "--output", out)
    assert all(len(c) == 3 for c in Table.read(out)["code"])

    refused = tmp_path / "refused"
    r = run("partition", refused, d / "cat.csv", "--type", "mag=int64", check=False)
    assert r.returncode == 2
    err = r.stderr.decode()
    assert "--type mag=int64:" in err and "is not an integer" in err and ".RADX:" in err, err
    assert any(f"the value '{v}' is" in err for v in ["12.5", "1e3", "-0.0", "Inf", "Nan", "0.1"]), err
    assert not (refused / "molvard-store.json").exists()
    r = run("partition", refused, d / "cat.csv", "--type", "nosuch=text", check=False)
    assert r.returncode == 2 and "no column 'nosuch'" in r.stderr.decode()


def test_fits_needs_a_file_and_a_failed_run_leaves_no_table(catalogue, tmp_path):
    _, store = catalogue
    r = run("select", store, "cone", "10.3", "45.6", "0.2", "--format", "fits", check=False)
    assert r.returncode == 2 and "needs a file" in r.stderr.decode()
    out = tmp_path / "none.vot"
    r = run("select", tmp_path / "missing", "cone", "10.3", "45.6", "0.2", "--format", "votable",
            "--output", out, check=False)
    assert r.returncode != 0 and not out.exists() and list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("fmt", ["csv", "votable", "fits"])
def test_output_to_a_fifo_is_written_to_not_replaced(catalogue, tmp_path, fmt):
    """--output naming a FIFO or a device (/dev/null) writes into it, as a
    shell's > does: a file renamed over it would take its place (as root,
    /dev/null itself)."""
    import os
    import threading

    d, store = catalogue
    cone = ["cone", "10.3", "45.6", "0.2"]
    file_out = tmp_path / f"plain.{fmt}"
    run("select", store, *cone, "--format", fmt, "--output", file_out)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()), daemon=True)
    reader.start()
    run("select", store, *cone, "--format", fmt, "--output", fifo)
    reader.join(timeout=30)
    assert os.path.exists(fifo) and not os.path.isfile(fifo)
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith("fifo")] == ["fifo"]
    assert got == [file_out.read_bytes()]
